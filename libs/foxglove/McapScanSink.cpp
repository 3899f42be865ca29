#include "foxglove/McapScanSink.h"

#include <utility>

#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"

namespace vlo {

McapScanSink::McapScanSink(LaserScanEncoder::TimeOf time_of) : time_of_(std::move(time_of)) {}

bool McapScanSink::open(const std::string& path, McapScanFile::Profile profile,
                        ChunkCompression::Method compression, const std::string& frame_id) {
    profile_ = profile;
    frame_id_ = frame_id;
    open_ = file_.open(path, profile, compression);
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
    if (profile_ == McapScanFile::Ros2) {
        LaserScanMapping::toMessage(*scan, frame_id_, ros_message_);
        LaserScanCdr::encode(ros_message_, message_);
    } else {
        encoder_.encode(message_, *scan, time_ns);
    }
    if (!file_.write(static_cast<std::uint32_t>(scan->sequence), time_ns, message_)) {
        failed_.store(true);
    }
}

void McapScanSink::onLinkStats(const LinkStats&) {
    if (open_ && !failed_.load() && !file_.idle()) {
        failed_.store(true);
    }
}

}  // namespace vlo
