#ifndef VLO_RECORDING_CAPTURE_H
#define VLO_RECORDING_CAPTURE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scan/ScanSink.h"
#include "scan/ScanSource.h"
#include "sensor/ReplyCounters.h"
#include "sensor/SensorParameter.h"

namespace vlo {

// The scans of a recording made with `pyxviewer -r`, decoded without a
// sensor and without waiting for the recorded times.
//
// The folder's "mConnection_0.log" holds every byte the recorded sensor
// sent; the controller decodes them from a RecordedConnection, request after
// request as the recorded run made them: the link setup and the parameters
// at open(), then, for each command the recording sent, the same call
// (a time-stamp synchronisation for "TM0", a single scan for "GD", a stream
// with the recorded settings for "MD" and "ME"); other commands (stops,
// version requests, a reconnect's link setup) are passed over with their
// answers. Damaged replies cost their own scans, as in a live capture.
//
// Times: "mPyxCtrl_0.log" holds the host ticks and delay of each time-stamp
// synchronisation, so the scans' timestamps are on the recording host's
// clock [ms since the recording process started], as a replay shows them.
// Without that log (or a synchronisation in it) the host ticks are those of
// the "TM0" in the connection log, with no delay. The logs hold no wall
// clock: originNs() puts tick 0 at the connection log's modification time
// minus the tick of its last record (the recording process wrote the file
// last when it closed it, shortly after that record).
//
// As a scan source: start() delivers every scan of the recording to the
// sinks, on the caller's thread, before it returns, as fast as the sinks
// take them (a sink that writes inline paces the decoding: no scan is
// dropped). The streams run through CaptureLoop, as a live capture's do. A
// scan's sensor_time_ms is its timestamp, its host_time_ns originNs() plus
// that; its settings those of the recorded request; its sequence counts the
// recorded scans, rejected ones included, across every request.
//
// Threads: one thread calls everything, except interrupt(), which any
// thread may call at any time.
class RecordingCapture : public ScanSource, private ScanSink {
public:
    // folder: the recording's folder. warn: gets each warning (a stream of
    // the recording that ended before the recording did, a missing
    // synchronisation), as a line of text without its end; may be empty.
    RecordingCapture(std::string folder, std::function<void(const std::string&)> warn);
    ~RecordingCapture();
    RecordingCapture(const RecordingCapture&) = delete;
    RecordingCapture& operator=(const RecordingCapture&) = delete;

    // Reads where the recording ends and its synchronisations, then brings
    // the recorded link up (link setup and parameters). False with what().
    bool open();
    // The recorded sensor's parameters, once open.
    SensorParameter parameter() const;
    // Tick 0 of the recording [ns since the Unix epoch], once open.
    std::uint64_t originNs() const;

    // The delivery ends after scans scans (0: no limit), or once stop_if
    // (asked on the delivering thread after each scan; may be empty) says
    // so. Before start().
    void setLimit(long scans, std::function<bool()> stop_if);
    // Only the scans from start_s to end_s [s] after the recording's first
    // scan are delivered (end_s negative: to the end); the first scan past
    // end_s ends the delivery. The scans before start_s still count in the
    // sequence numbers. Before start().
    void setWindow(double start_s, double end_s);

    // ScanSource: hands every scan of the recording to the sinks, in order,
    // until the recording ends, the limit, or interrupt(); link stats about
    // once a second and a final snapshot (the controller's, stopped); then onEnd(),
    // with reason None, or Interrupted. Where the recording cannot be read
    // on (it was cut off, or is damaged), that is a warning: the scans
    // before it are what the recording holds. False when not open.
    bool start() override;
    // Nothing to wait for: start() has returned when the delivery ended.
    void stop() override;
    // Scans delivered.
    long published() const { return published_; }

    // Any thread: run() returns within moments.
    void interrupt();

    ReplyCounters replyCounters() const;
    const char* what() const { return what_.c_str(); }

private:
    struct Request;
    void synchronise();
    // false: stop (the limit, or interrupted).
    bool captureSingle(const Request& request);
    bool captureStream(const Request& request);
    void applySettings(const Request& request);
    bool limitReached() const;
    // Whether the scan lies in the window of setWindow(); false once past it.
    bool inWindow(const Scan& scan);
    // The scans of the streams' capture loops, passed on.
    void onScan(const ScanPtr& scan) override;
    // Their link stats, with the scans of the whole recording so far.
    void onLinkStats(const LinkStats& stats) override;

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
    std::string what_;
    long published_ = 0;
    std::uint64_t sequence_ = 0;  // of the last scan delivered
    long limit_ = 0;
    std::function<bool()> stop_if_;
    double window_start_s_ = 0;
    double window_end_s_ = -1;
    bool first_seen_ = false;
    std::int64_t first_ms_ = 0;
    long skipped_ = 0;  // scans before the window
    bool past_window_ = false;
};

}  // namespace vlo

#endif
