/*
 * Passes scans from a source to a consumer through a bounded deque, with one mutex over the
 * changing state. onScan() adds at the back and take() removes from the front, so order is kept.
 * Once set, ended_ is not cleared, so a queue serves a single run.
 */
#include "scan/ScanQueue.h"

#include <chrono>

namespace vlo {

ScanQueue::ScanQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

ScanQueue::~ScanQueue() = default;

void ScanQueue::onScan(const ScanPtr& scan) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (ended_) {
            return;
        }
        if (scans_.size() >= capacity_) {
            // With capacity 3 holding scans 1, 2, 3, scan 4 leaves 2, 3, 4 and one drop counted.
            scans_.pop_front();
            ++dropped_;
        }
        scans_.push_back(scan);
    }
    wake_.notify_one();
}

void ScanQueue::onLinkStats(const LinkStats& stats) {
    std::lock_guard<std::mutex> lock(lock_);
    stats_ = stats;
}

void ScanQueue::onEnd(const ScanFailure& failure) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        failure_ = failure;
    }
    // Wakes every waiting consumer, since the end concerns them all; a new scan can serve only
    // one.
    wake_.notify_all();
}

std::uint64_t ScanQueue::droppedScans() const {
    std::lock_guard<std::mutex> lock(lock_);
    return dropped_;
}

bool ScanQueue::take(ScanPtr& scan, int timeout_ms) {
    std::unique_lock<std::mutex> lock(lock_);
    const auto ready = [this] { return !scans_.empty() || ended_; };
    if (timeout_ms < 0) {
        wake_.wait(lock, ready);
    } else if (!wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return false;
    }
    // Empty here means ended: scans still queued at the end are handed out first.
    if (scans_.empty()) {
        return false;
    }
    scan = std::move(scans_.front());
    scans_.pop_front();
    return true;
}

void ScanQueue::close() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // failure_ stays untouched, so closing does not hide a reason onEnd() brought.
        ended_ = true;
    }
    wake_.notify_all();
}

bool ScanQueue::ended() const {
    std::lock_guard<std::mutex> lock(lock_);
    return ended_;
}

ScanFailure ScanQueue::endFailure() const {
    std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

LinkStats ScanQueue::linkStats() const {
    std::lock_guard<std::mutex> lock(lock_);
    return stats_;
}

std::size_t ScanQueue::size() const {
    std::lock_guard<std::mutex> lock(lock_);
    return scans_.size();
}

}  // namespace vlo
