/*
 * Passes scans, link stats and the end from the source's thread to handlers on the receiver's
 * thread. Scans and stats are stored under the lock, and a queued call stamped with the current
 * run fetches them; the end travels inside its call. A call whose stamp is outdated does nothing.
 * All state sits in a shared block that the queued calls co-own, so one still waiting when the
 * sink is destroyed finds valid memory and a newer run.
 */
#include "session/GuiScanSink.h"

#include <QMetaObject>
#include <QObject>
#include <mutex>

struct GuiScanSink::Shared {
    QObject* receiver = nullptr;
    Handlers handlers;  // GUI thread only
    // Guards every member below.
    std::mutex lock;
    bool attached = true;
    // Bumped by attach() and detach(): a queued call of an earlier run
    // finds another run and delivers nothing.
    std::uint64_t run = 0;
    vlo::ScanPtr scan;  // the newest scan not yet taken; null: none
    bool scan_queued = false;
    vlo::LinkStats stats;
    bool stats_queued = false;
    std::uint64_t dropped = 0;
    std::uint64_t delivered = 0;

    // On the GUI thread, from the queued calls.
    void deliverScan(std::uint64_t of_run) {
        vlo::ScanPtr taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (of_run != run) {
                return;
            }
            // Cleared together with taking the scan, so a scan that arrives while the handler runs
            // queues a call of its own.
            scan_queued = false;
            taken.swap(scan);
            if (taken) {
                ++delivered;
            }
        }
        // The handler runs with the lock released: it may call detach() or read the counters,
        // which lock the same non-recursive mutex, and onScan() need not wait for it.
        if (taken && handlers.scan) {
            handlers.scan(taken);
        }
    }

    void deliverStats(std::uint64_t of_run) {
        vlo::LinkStats taken;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (of_run != run) {
                return;
            }
            stats_queued = false;
            taken = stats;
        }
        if (handlers.link_stats) {
            handlers.link_stats(taken);
        }
    }

    void deliverEnd(std::uint64_t of_run, const vlo::ScanFailure& failure) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (of_run != run) {
                return;
            }
        }
        if (handlers.end) {
            handlers.end(failure);
        }
    }
};

namespace {

// Queues fn to receiver's thread; dropped with the receiver.
template <typename Fn>
void queueTo(QObject* receiver, Fn fn) {
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

GuiScanSink::GuiScanSink(QObject* receiver, Handlers handlers)
    : shared_(std::make_shared<Shared>()) {
    shared_->receiver = receiver;
    shared_->handlers = std::move(handlers);
}

GuiScanSink::~GuiScanSink() {
    detach();
}

void GuiScanSink::onScan(const vlo::ScanPtr& scan) {
    std::uint64_t run = 0;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (!shared_->attached) {
            return;
        }
        // With three scans before the GUI thread runs, the first queues the call and the next two
        // only replace the waiting scan: dropped grows by 2, and the one call delivers the third.
        if (shared_->scan) {
            ++shared_->dropped;
        }
        shared_->scan = scan;
        if (shared_->scan_queued) {
            return;
        }
        shared_->scan_queued = true;
        run = shared_->run;
    }
    std::shared_ptr<Shared> shared = shared_;
    queueTo(shared_->receiver, [shared, run] { shared->deliverScan(run); });
}

void GuiScanSink::onLinkStats(const vlo::LinkStats& stats) {
    std::uint64_t run = 0;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (!shared_->attached) {
            return;
        }
        shared_->stats = stats;
        if (shared_->stats_queued) {
            return;
        }
        shared_->stats_queued = true;
        run = shared_->run;
    }
    std::shared_ptr<Shared> shared = shared_;
    queueTo(shared_->receiver, [shared, run] { shared->deliverStats(run); });
}

void GuiScanSink::onEnd(const vlo::ScanFailure& failure) {
    std::uint64_t run = 0;
    {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (!shared_->attached) {
            return;
        }
        run = shared_->run;
    }
    std::shared_ptr<Shared> shared = shared_;
    // Each end has its own call and copy of the failure. Qt runs queued calls to one receiver in
    // posting order, so a scan waiting now is delivered first.
    queueTo(shared_->receiver, [shared, run, failure] { shared->deliverEnd(run, failure); });
}

std::uint64_t GuiScanSink::droppedScans() const {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->dropped;
}

std::uint64_t GuiScanSink::deliveredScans() const {
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->delivered;
}

void GuiScanSink::attach() {
    std::lock_guard<std::mutex> guard(shared_->lock);
    // Attaching twice changes nothing, so the counters of the current run are kept.
    if (shared_->attached) {
        return;
    }
    shared_->attached = true;
    ++shared_->run;
    shared_->dropped = 0;
    shared_->delivered = 0;
}

void GuiScanSink::detach() {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->attached = false;
    ++shared_->run;
    shared_->scan.reset();
    // The outdated calls return before they clear these flags. Left set, they would keep onScan()
    // and onLinkStats() from queuing anything after the next attach().
    shared_->scan_queued = false;
    shared_->stats_queued = false;
}
