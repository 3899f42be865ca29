/*
 * Hands each scan, stats snapshot, discontinuity and end to the attached sinks, in the order they
 * were added, on the thread that publishes. sinks_lock_ is held for the whole round, so addSink()
 * and removeSink() wait until it is over. The failure has a lock of its own, so failure() does not
 * wait for a slow sink.
 */
#include "scan/ScanSource.h"

#include <algorithm>

#include "scan/ScanSink.h"

namespace vlo {

ScanSource::ScanSource() = default;

ScanSource::~ScanSource() = default;

void ScanSource::addSink(ScanSink* sink) {
    if (sink == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sinks_lock_);
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
        sinks_.push_back(sink);
    }
}

void ScanSource::removeSink(ScanSink* sink) {
    std::lock_guard<std::mutex> lock(sinks_lock_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

bool ScanSource::seekable() const {
    return false;
}

bool ScanSource::setPaused(bool) {
    return false;
}

bool ScanSource::seek(std::int64_t) {
    return false;
}

bool ScanSource::setRate(double) {
    return false;
}

ScanFailure ScanSource::failure() const {
    std::lock_guard<std::mutex> lock(failure_lock_);
    return failure_;
}

void ScanSource::publish(const ScanPtr& scan) {
    if (!scan) {
        return;
    }
    // std::mutex is not recursive: a sink that called addSink() or removeSink() from onScan()
    // would lock it a second time on the same thread.
    std::lock_guard<std::mutex> lock(sinks_lock_);
    for (ScanSink* sink : sinks_) {
        sink->onScan(scan);
    }
}

void ScanSource::publishLinkStats(const LinkStats& stats) {
    std::lock_guard<std::mutex> lock(sinks_lock_);
    for (ScanSink* sink : sinks_) {
        sink->onLinkStats(stats);
    }
}

void ScanSource::publishDiscontinuity(const std::string& sensor_id) {
    std::lock_guard<std::mutex> lock(sinks_lock_);
    for (ScanSink* sink : sinks_) {
        sink->onDiscontinuity(sensor_id);
    }
}

void ScanSource::publishEnd(const ScanFailure& failure) {
    // Stored first, so that a sink asking failure() inside onEnd() already gets this run's reason.
    setFailure(failure);
    std::lock_guard<std::mutex> lock(sinks_lock_);
    for (ScanSink* sink : sinks_) {
        sink->onEnd(failure);
    }
}

void ScanSource::setFailure(const ScanFailure& failure) {
    std::lock_guard<std::mutex> lock(failure_lock_);
    failure_ = failure;
}

}  // namespace vlo
