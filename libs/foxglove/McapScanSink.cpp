#include "foxglove/McapScanSink.h"

#include <utility>

#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"

namespace vlo {

McapScanSink::McapScanSink(LaserScanEncoder::TimeOf time_of) : time_of_(std::move(time_of)) {}

bool McapScanSink::open(const std::string& path, McapScanFile::Profile profile,
                        ChunkCompression::Method compression, const std::string& frame_id,
                        const std::vector<SensorFrame>& sensors) {
    std::lock_guard<std::mutex> guard(lock_);
    profile_ = profile;
    frame_id_ = frame_id;
    channels_.clear();
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        Channel& c = channels_[sensors[i].sensor_id];
        c.index = i;
        c.frame_id = sensors[i].frame_id;
        c.encoder = LaserScanEncoder(ScanGeometry(), sensors[i].frame_id);
    }
    open_ = file_.open(path, profile, compression, sensors);
    return open_;
}

std::uint64_t McapScanSink::bytesWritten() const {
    std::lock_guard<std::mutex> guard(lock_);
    return file_.bytesWritten();
}

bool McapScanSink::close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) {
        return true;
    }
    open_ = false;
    return file_.close();
}

void McapScanSink::onScan(const ScanPtr& scan) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_ || failed_.load()) {
        return;
    }
    const Channel* channel = nullptr;
    if (!channels_.empty()) {
        const auto it = channels_.find(scan->sensor_id);
        if (it == channels_.end()) {
            return;
        }
        channel = &it->second;
    }
    const std::uint64_t time_ns = time_of_(*scan);
    if (profile_ == McapScanFile::Ros2) {
        LaserScanMapping::toMessage(*scan, channel ? channel->frame_id : frame_id_, ros_message_);
        LaserScanCdr::encode(ros_message_, message_);
    } else {
        (channel ? channel->encoder : encoder_).encode(message_, *scan, time_ns);
    }
    if (!file_.write(static_cast<std::uint32_t>(scan->sequence), time_ns, message_,
                     channel ? channel->index : 0)) {
        fail();
    }
}

void McapScanSink::onLinkStats(const LinkStats&) {
    std::lock_guard<std::mutex> guard(lock_);
    if (open_ && !failed_.load() && !file_.idle()) {
        fail();
    }
}

void McapScanSink::fail() {
    gone_.store(file_.readerGone());
    failed_.store(true);
}

}  // namespace vlo
