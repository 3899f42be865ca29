#ifndef VLO_CAPTURE_LOOP_H
#define VLO_CAPTURE_LOOP_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scan/ScanSettings.h"
#include "scan/ScanSource.h"
#include "sensor/CaptureControl.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

// The one capture loop: drives a controller's capture calls and publishes
// each scan to its sinks the moment the controller has it, as an immutable
// Scan. The settings are the owner's to make on the controller first (mode,
// range, cluster, skips, count, buffer depth); the loop starts the capture,
// takes the scans and ends it with the reason why.
//
// The rules, the same for every program:
//  - Streams (AutoCapture, IntensityCapture): the first capture call starts
//    the stream; then waitForScan() wakes the loop as the capture thread
//    stores a scan, which is taken at once (no timer, no polling).
//  - Single scans (ManualCapture): one capture call per scan. A rejected
//    reply costs a retry, until most_rejected_in_a_row come in a row.
//  - Whatever comes meanwhile, no good scan for the silence limit
//    (silenceLimitMsec(), measured from the start or from the last good
//    scan) ends the capture with SensorSilent: also when every reply is
//    damaged, and also across the top-ups of a counted stream. As a last
//    resort a stream with no scan for stale_msec (by default twice the
//    silence limit, at least 5 s) ends too.
//  - A counted stream (settings.scan_count > 0) ends when the sensor's
//    count ends; with top_up, a stream that ended by its count short of
//    scans_wanted good scans is asked for the rest.
//  - scans_wanted > 0 ends the capture (reason None) once that many scans
//    were published.
//  - A stream that ends otherwise ends the capture with the controller's
//    reason, or LinkLost when the line went away.
//  - A replaying controller (CaptureControl::replays()) is driven by its
//    recorded calls: one capture call after the other, each waiting for its
//    recorded moment, so a replay makes the calls its recording made, in
//    their order, whatever program recorded them; no silence limit applies
//    (the recorded replies decide), and the end of the recording ends the
//    capture with reason None.
//
// Scans: sensor_id and settings as given; sequence counts the sensor's
// scans, the good ones and those the controller counted as lost before the
// scan was taken (rejected replies, scans dropped from its queue), so a
// loss leaves a gap; host_time_ns is the moment the scan was taken [ns since
// the Unix epoch], sensor_time_ms the controller's time stamp; the geometry
// is the controller's at start().
//
// Link stats (the controller's linkStats(), with the sensor_id and the
// scans published) go to the sinks about once a second while the capture
// runs, and once at its end, before onEnd().
//
// Threads. The loop makes every call on the controller from one thread: the
// caller's for step() and run(), its own for start(). Meanwhile the owner
// makes no call on the controller, except the any-thread ones
// (replyCounters(), interrupt()). requestStop() and the getters are for any
// thread. Sinks are called on the loop's thread; a sink may call
// requestStop().
//
// A program whose thread must also run other work (the viewer's sensor
// worker) calls step() from its event loop, one step after the other: each
// returns after one scan or after at most its wait, so other requests (a
// setting, a disconnect) run in between, on the same thread. A program with
// nothing else to do calls run(), or start() for a thread of its own.
class CaptureLoop : public ScanSource {
public:
    struct Options {
        std::string sensor_id;  // for Scan::sensor_id and the link stats
        // As made on the controller; settings.mode must match its mode.
        ScanSettings settings;
        // Scans to publish before the capture ends; 0: no limit.
        long scans_wanted = 0;
        // A counted stream that ended short of scans_wanted good scans is
        // asked for the rest (at most 99 at a time).
        bool top_up = false;
        // Single scans: rejected replies in a row that end the capture.
        int most_rejected_in_a_row = 3;
        // A stream with no scan at all for this long [ms] ends, whatever
        // the controller says; 0: twice the silence limit, at least 5 s.
        long stale_msec = 0;
        // Asked on the loop's thread before and after each capture call
        // (may be empty): true ends the capture as requestStop() does, also
        // when the call it follows found no scan (an interrupt, a reader
        // that went away).
        std::function<bool()> stop_if;
        // The host time of a scan [ns since the Unix epoch] from its time
        // stamp [ms] (a recording decoded long after it was made); empty:
        // the moment the scan was taken.
        std::function<std::int64_t(long sensor_time_ms)> host_time;
        // Added to every sequence number: a source that runs several
        // captures one after the other continues its count.
        std::uint64_t sequence_base = 0;
    };

    // How the last capture ended, for owners that word it their own way.
    enum class End {
        Running,        // not ended yet (or never started)
        Stopped,        // requestStop() or stop(): reason None
        Complete,       // scans_wanted scans, a counted stream's end, a replay's end
        CaptureFailed,  // a capture call failed (the controller's failure)
        StreamEnded,    // the stream ended short of its scans: the controller's reason
        Silent,         // no good scan within the limits: SensorSilent
        Interrupted,    // the controller was interrupted: reason Interrupted
    };

    // control: borrowed, must outlive the loop.
    CaptureLoop(CaptureControl& control, Options options);
    // Stops a run of its own (as stop()).
    ~CaptureLoop() override;

    // ScanSource: runs the capture on a thread of the loop's own, until it
    // ends or stop(); start() returns at once (true; false when one runs).
    bool start() override;
    // Ends a run of start() within a stop of the controller's capture
    // (waits for the thread), after the sinks' onEnd(). From the thread that
    // called start(); not from a sink.
    void stop() override;

    // The capture on the caller's thread, until it ends or requestStop():
    // what the sinks' onEnd() got.
    ScanFailure run();

    // One step on the caller's thread: starts the capture on the first, then
    // takes and publishes the next scan, waiting at most wait_ms [ms] for it
    // (0: not at all). False once the capture has ended (onEnd() was
    // published in the step that ended it).
    bool step(int wait_ms);

    // The capture ends (reason None) at the next step; any thread, sinks too.
    void requestStop();
    bool stopRequested() const;

    End end() const;
    // Scans published so far.
    long published() const;

private:
    // The steps of one capture.
    bool begin();
    void stepSingle();
    void stepStream(int wait_ms);
    void stepReplay();
    void streamEnded();
    int take();
    void deliver(long timestamp);
    void finish(End end, ScanFailure failure);
    void publishStatsEvery(long interval_ms);
    bool silentTooLong() const;
    bool stopWanted() const;
    std::string endReason() const;
    std::string lastReplyText() const;

    CaptureControl& control_;
    const Options options_;

    // The loop's thread only (the caller's or its own).
    ScanGeometry geometry_;
    std::vector<long> ranges_;
    std::vector<long> intensities_;
    bool begun_ = false;
    bool started_ = false;  // a stream runs (or was asked for)
    long last_good_ = 0;    // [ticks] of the last good scan, or of the start
    long last_stats_ = 0;   // [ticks] of the last stats snapshot
    int rejected_in_a_row_ = 0;
    ReplyCounters counters_at_begin_;
    std::string text_at_begin_;

    std::atomic<bool> stop_{false};
    std::atomic<End> end_{End::Running};
    std::atomic<long> published_{0};
    std::thread thread_;  // the run of start(); joined by stop()
};

}  // namespace vlo

#endif
