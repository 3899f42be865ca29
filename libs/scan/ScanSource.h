#ifndef VLO_SCAN_SOURCE_H
#define VLO_SCAN_SOURCE_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "scan/LinkStats.h"
#include "scan/Scan.h"
#include "scan/ScanFailure.h"

namespace vlo {

class ScanSink;

// Where scans come from: a live sensor, a recording, a file, a topic. A
// source pushes each scan, as soon as it has it, to every sink attached;
// nothing polls it.
//
// Threads: addSink() and removeSink() may be called from any thread at any
// time, also while the source delivers. start() and stop() and the
// playback controls are called from one thread (the owner's). Sinks are
// called on the source's delivery thread (which one, each source says),
// one call at a time for all its sinks.
class ScanSource {
public:
    ScanSource();
    virtual ~ScanSource();
    ScanSource(const ScanSource&) = delete;
    ScanSource& operator=(const ScanSource&) = delete;

    // sink is not owned and must not be null; it must stay alive until it is
    // removed or the source is destroyed. Adding it twice adds it once.
    void addSink(ScanSink* sink);
    // Once this returns, the source never calls sink again: a call under way
    // on the delivery thread has finished. Unknown sinks are ignored.
    void removeSink(ScanSink* sink);

    // Starts delivering. False when the source cannot start; failure() says
    // why. A source may deliver on the caller's thread before returning
    // (then it says so) or on a thread of its own.
    virtual bool start() = 0;
    // Ends delivery: returns once no sink is called again for this run,
    // after onEnd(). Safe to call when not started, and more than once.
    virtual void stop() = 0;

    // Playback controls, for sources that can move in time (files,
    // recordings). Each returns false, changing nothing, where the source
    // cannot do it.
    virtual bool seekable() const;
    // Paused: no scans are delivered and the source's clock stands still.
    virtual bool setPaused(bool paused);
    // Moves to the scan at or just before host_time_ns [ns since the Unix
    // epoch]: sinks get onDiscontinuity(), then the scans that lead up to it
    // (as much history as a view's persistence needs), then it.
    virtual bool seek(std::int64_t host_time_ns);
    // Playback speed: 1 = as recorded; > 0. Values outside 0.1-10 are
    // clamped.
    virtual bool setRate(double factor);

    // Why the last start() failed or the run ended; reason None otherwise.
    // Any thread.
    ScanFailure failure() const;

protected:
    // For the source's delivery thread only: hand a scan, a stats snapshot,
    // a discontinuity or the end to every sink.
    void publish(const ScanPtr& scan);
    void publishLinkStats(const LinkStats& stats);
    void publishDiscontinuity(const std::string& sensor_id);
    // Stores failure (as failure() returns it), then calls onEnd() on
    // every sink.
    void publishEnd(const ScanFailure& failure);
    // Stores failure without telling the sinks (a start() that failed).
    void setFailure(const ScanFailure& failure);

private:
    // Guards sinks_ and is held across every call into a sink, so that
    // removeSink() waits for a call under way and sinks never overlap.
    mutable std::mutex sinks_lock_;
    std::vector<ScanSink*> sinks_;
    // Guards failure_.
    mutable std::mutex failure_lock_;
    ScanFailure failure_;
};

}  // namespace vlo

#endif
