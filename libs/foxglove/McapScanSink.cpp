/*
 * Turns the scans and link stats of one or more sources into messages of a single MCAP file. A
 * scan passes from channel lookup through time stamping and encoding to file_, while link stats
 * may add a diagnostics message and then let the file do its idle work. One mutex covers this
 * path, because the encoders and message buffers are reused from call to call. A failed write
 * latches failed_, after which scans and stats are dropped until open() resets it.
 */
#include "foxglove/McapScanSink.h"

#include <chrono>
#include <map>
#include <utility>

#include "mcap/ScanChannelMetadata.h"
#include "rosmsg/DiagnosticArrayMessage.h"
#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"
#include "scan/LinkStatsJson.h"

namespace vlo {

McapScanSink::McapScanSink(LaserScanEncoder::TimeOf time_of) : time_of_(std::move(time_of)) {}

bool McapScanSink::open(const std::string& path, McapScanFile::Profile profile,
                        ChunkCompression::Method compression, const std::string& frame_id,
                        const std::vector<SensorFrame>& sensors, bool diagnostics) {
    std::lock_guard<std::mutex> guard(lock_);
    profile_ = profile;
    frame_id_ = frame_id;
    diagnostics_ = diagnostics;
    diagnostics_seq_ = 0;
    opened_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    channels_.clear();
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        Channel& c = channels_[sensors[i].sensor_id];
        // The index is the position in sensors, the list file_ gets too, and not the map's order:
        // for sensors "b", "a" the map starts with "a", yet "b" has index 0.
        c.index = i;
        c.frame_id = sensors[i].frame_id;
        c.encoder = LaserScanEncoder(ScanGeometry(), sensors[i].frame_id);
    }
    failed_.store(false);
    gone_.store(false);
    open_ = file_.open(path, profile, compression, sensors, diagnostics);
    if (!open_ && file_.readerGone()) {
        // Standard output's reader left before the file's start went out:
        // no fault of the file. The sink takes nothing; gone() tells.
        failed_.store(true);
        gone_.store(true);
        // open_ stays false here, so onScan() and onLinkStats() return at once and close() reports
        // success without touching file_.
        return true;
    }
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
    // Cleared before the result is known: a second close() returns true and does not finish the
    // file twice.
    open_ = false;
    // The reader of standard output may leave while the file is finished,
    // as while it is written: that ends the run quietly as well.
    const bool ok = file_.close();
    if (!ok && file_.readerGone()) {
        gone_.store(true);
    }
    return ok;
}

void McapScanSink::onScan(const ScanPtr& scan) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_ || failed_.load()) {
        return;
    }
    const Channel* channel = nullptr;
    // With no sensors configured, channel stays null and the scan takes index 0, frame_id_ and
    // encoder_, whatever its sensor_id.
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
    const std::size_t index = channel ? channel->index : 0;
    // The sensor's first scan describes its channel.
    const std::map<std::string, std::string> metadata = file_.hasChannel(index)
                                                            ? std::map<std::string, std::string>()
                                                            : ScanChannelMetadata::of(*scan);
    if (!file_.write(static_cast<std::uint32_t>(scan->sequence), time_ns, message_, index,
                     metadata)) {
        fail();
    }
}

void McapScanSink::onLinkStats(const LinkStats& stats) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_ || failed_.load()) {
        return;
    }
    // Diagnostics go first; if that write fails, idle() is not called on the failed file.
    if (diagnostics_) {
        writeDiagnostics(stats);
        if (failed_.load()) {
            return;
        }
    }
    if (!file_.idle()) {
        fail();
    }
}

void McapScanSink::writeDiagnostics(const LinkStats& stats) {
    // Subtracted as integers, so that no nanoseconds are lost to rounding before the division:
    // opened at 5000000000 and stats at 7500000000 give 2.5 s. Stats from before open() count as
    // 0.
    const double since = static_cast<double>(stats.host_time_ns - opened_ns_) / 1e9;
    const double t = since < 0 ? 0 : since;
    // The fallback for stats of an unlisted sensor: the frame of the smallest sensor_id, as the
    // map is sorted.
    const std::string& frame = channels_.empty() ? frame_id_ : channels_.begin()->second.frame_id;
    if (profile_ == McapScanFile::Ros2) {
        auto it = channels_.find(stats.sensor_id);
        DiagnosticArrayMessage::ofLinkStats(stats, t,
                                            it != channels_.end() ? it->second.frame_id : frame)
            .encode(stats_message_);
    } else {
        stats_message_ = linkStatsJson(stats, t);
    }
    // A negative time must not reach the cast, which would turn -1 into 18446744073709551615.
    const std::uint64_t time_ns =
        static_cast<std::uint64_t>(stats.host_time_ns < 0 ? 0 : stats.host_time_ns);
    if (!file_.writeDiagnostics(++diagnostics_seq_, time_ns, stats_message_)) {
        fail();
    }
}

void McapScanSink::fail() {
    // gone_ is stored before failed_, so a thread that sees failed() turn true here already reads
    // the matching gone().
    gone_.store(file_.readerGone());
    failed_.store(true);
}

}  // namespace vlo
