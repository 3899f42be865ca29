#ifndef PYX_RECORDING_CAPTURE_H
#define PYX_RECORDING_CAPTURE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sensor/ReplyCounters.h"
#include "sensor/SensorParameter.h"

namespace pyxcapture {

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
// Threads: one thread calls everything, except interrupt(), which any
// thread may call at any time.
class RecordingCapture {
public:
    struct Scan {
        long timestamp_ms = 0;  // [ms since the recording process started]
        int first = 0;          // the steps the request asked for
        int last = 0;
        const std::vector<long>* ranges = nullptr;       // by step [mm]; not null
        const std::vector<long>* intensities = nullptr;  // by step; null for none
    };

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
    vlo::SensorParameter parameter() const;
    // Tick 0 of the recording [ns since the Unix epoch], once open.
    std::uint64_t originNs() const;

    // Hands every scan of the recording to take, in order, until the
    // recording ends, take returns false, or interrupt(). Where the
    // recording cannot be read on (it was cut off, or is damaged), that is
    // a warning: the scans before it are what the recording holds.
    void run(const std::function<bool(const Scan&)>& take);

    // Any thread: run() returns within moments.
    void interrupt();

    vlo::ReplyCounters replyCounters() const;
    const char* what() const { return what_.c_str(); }

private:
    struct Request;
    void synchronise();
    // false: stop (take refused a scan, or interrupted).
    bool captureSingle(const Request& request, const std::function<bool(const Scan&)>& take);
    bool captureStream(const Request& request, const std::function<bool(const Scan&)>& take);
    void applySettings(const Request& request);

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
    std::string what_;
};

}  // namespace pyxcapture

#endif
