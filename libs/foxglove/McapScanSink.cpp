#include "foxglove/McapScanSink.h"

#include <utility>

namespace vlo {

McapScanSink::McapScanSink(LaserScanEncoder::TimeOf time_of) : time_of_(std::move(time_of)) {}

bool McapScanSink::open(const std::string& path) {
    open_ = file_.open(path);
    return open_;
}

bool McapScanSink::close() {
    if (!open_) {
        return true;
    }
    open_ = false;
    return file_.close();
}

void McapScanSink::onScan(const ScanPtr& scan) {
    if (!open_ || failed_.load()) {
        return;
    }
    const std::uint64_t time_ns = time_of_(*scan);
    encoder_.encode(message_, *scan, time_ns);
    if (!file_.write(++written_, time_ns, message_)) {
        failed_.store(true);
    }
}

void McapScanSink::onLinkStats(const LinkStats&) {
    if (open_ && !failed_.load() && !file_.idle()) {
        failed_.store(true);
    }
}

}  // namespace vlo
