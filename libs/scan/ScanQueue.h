#ifndef VLO_SCAN_QUEUE_H
#define VLO_SCAN_QUEUE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "scan/ScanSink.h"

namespace vlo {

// A sink that hands scans over to a consumer thread of its own: a file
// writer, a network sender. The source's call only queues; when the
// consumer falls behind by capacity scans, the oldest is dropped and
// counted, so the source is never held up and memory stays bounded.
//
// The end of the run and the latest link stats are kept for the consumer
// as well: take() returns false once the queue is empty after onEnd() or
// close().
//
// Threads: the sink calls come from the source; take(), close() and the
// getters from any thread.
class ScanQueue : public ScanSink {
public:
    // capacity: scans kept waiting; 0 counts as 1.
    explicit ScanQueue(std::size_t capacity);
    ~ScanQueue() override;

    void onScan(const ScanPtr& scan) override;
    void onLinkStats(const LinkStats& stats) override;
    void onEnd(const ScanFailure& failure) override;
    std::uint64_t droppedScans() const override;

    // Waits up to timeout_ms [ms] (negative: without limit, 0: not at all)
    // for a scan and moves the oldest into scan. False when none came in
    // time, or when the queue is empty and ended (ended() tells which).
    bool take(ScanPtr& scan, int timeout_ms);
    // Ends the queue from the consumer's side: take() returns what is left,
    // then false; later scans are dropped uncounted.
    void close();

    bool ended() const;
    // The failure onEnd() brought; reason None before it or without one.
    ScanFailure endFailure() const;
    // The latest stats snapshot; all zero before the first.
    LinkStats linkStats() const;
    std::size_t size() const;

private:
    const std::size_t capacity_;
    // Guards every member below; wake_ signals a new scan or the end.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<ScanPtr> scans_;
    std::uint64_t dropped_ = 0;
    bool ended_ = false;
    ScanFailure failure_;
    LinkStats stats_;
};

}  // namespace vlo

#endif
