/*
 * Passes the running scan count, the output size and the rejections to the progress line; only
 * onScan() raises the count.
 */
#include "ProgressSink.h"

#include <utility>

#include "ProgressLine.h"

namespace pyxcapture {

ProgressSink::ProgressSink(ProgressLine& line, std::function<std::uint64_t()> bytes,
                           std::function<std::int64_t()> rejected)
    : line_(line), bytes_(std::move(bytes)), rejected_(std::move(rejected)) {}

void ProgressSink::onScan(const vlo::ScanPtr&) {
    // The two callbacks run under this lock as well, so neither may call back into the sink.
    std::lock_guard<std::mutex> guard(lock_);
    ++scans_;
    line_.update(scans_, bytes_(), rejected_());
}

void ProgressSink::onLinkStats(const vlo::LinkStats&) {
    std::lock_guard<std::mutex> guard(lock_);
    line_.update(scans_, bytes_(), rejected_());
}

}  // namespace pyxcapture
