#ifndef PYX_VIEWER_GUI_SCAN_SINK_H
#define PYX_VIEWER_GUI_SCAN_SINK_H

#include <cstdint>
#include <functional>
#include <memory>

#include "scan/ScanSink.h"

class QObject;

// The window's sink: hands each scan to the GUI thread as it comes, with a
// queued call that carries the shared pointer, so the ranges are never
// copied on the way.
//
// Bounded: one scan waits for the GUI thread at most. A scan that comes
// while the last one still waits replaces it (the newest is what the view
// should show) and the replaced one counts as dropped, so a GUI thread that
// falls behind never makes a backlog. Link stats coalesce the same way
// (uncounted: a snapshot supersedes the one before); the end is always
// delivered, after the scans before it.
//
// detach() ends a run for the GUI side: what waits is not delivered, and
// nothing is until attach(). The caller removes the sink from its source
// first, so that no call of the old run comes after it.
//
// Threads: the sink calls come from the source's delivery thread; the
// handlers run on receiver's thread (the GUI thread); attach(), detach()
// and the destructor on that thread; the counters from any thread. Once the
// sink is gone, nothing is delivered; the receiver must outlive the sink's
// place at its source (a queued call to a receiver that is gone is dropped).
class GuiScanSink : public vlo::ScanSink {
public:
    struct Handlers {
        std::function<void(const vlo::ScanPtr&)> scan;  // never null
        std::function<void(const vlo::LinkStats&)> link_stats;
        std::function<void(const vlo::ScanFailure&)> end;
    };

    // receiver must not be null. Attached.
    GuiScanSink(QObject* receiver, Handlers handlers);
    ~GuiScanSink() override;
    GuiScanSink(const GuiScanSink&) = delete;
    GuiScanSink& operator=(const GuiScanSink&) = delete;

    void onScan(const vlo::ScanPtr& scan) override;
    void onLinkStats(const vlo::LinkStats& stats) override;
    void onEnd(const vlo::ScanFailure& failure) override;
    // Replaced before the GUI thread took them, since the last attach().
    std::uint64_t droppedScans() const override;
    // Handed to the scan handler since the last attach().
    std::uint64_t deliveredScans() const;

    void attach();
    void detach();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

#endif
