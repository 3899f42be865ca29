#ifndef PYX_VIEWER_PLAYBACK_SINK_H
#define PYX_VIEWER_PLAYBACK_SINK_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "scan/ScanSink.h"

class QObject;

// The window's sink for a file or recording that plays: hands the scans,
// the discontinuities and the end to the GUI thread in the order they came.
//
// Unlike the live sink it keeps every scan of a burst: a seek delivers the
// scans before the new position (the history a view's persistence shows)
// all at once, and the view needs each of them, after the discontinuity
// that precedes them. Bounded all the same: past Capacity waiting events
// the oldest scan is dropped (and counted), never a discontinuity or the
// end.
//
// Threads: the sink calls on the source's delivery thread; the handlers on
// receiver's thread; detach() and the destructor on that thread. After
// detach() nothing waiting is delivered and nothing more is.
class PlaybackSink : public vlo::ScanSink {
public:
    // A seek's history of four sensors (PlaybackSession's, each sensor's
    // own) and more.
    static constexpr std::size_t Capacity = 1024;
    struct Handlers {
        std::function<void(const vlo::ScanPtr&)> scan;  // never null
        std::function<void(const std::string&)> discontinuity;
        std::function<void(const vlo::ScanFailure&)> end;
    };
    // receiver must not be null.
    PlaybackSink(QObject* receiver, Handlers handlers);
    ~PlaybackSink() override;
    PlaybackSink(const PlaybackSink&) = delete;
    PlaybackSink& operator=(const PlaybackSink&) = delete;

    void onScan(const vlo::ScanPtr& scan) override;
    void onDiscontinuity(const std::string& sensor_id) override;
    void onEnd(const vlo::ScanFailure& failure) override;
    std::uint64_t droppedScans() const override;
    void detach();
    // Delivers again (attached when made).
    void attach();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

#endif
