#include "foxglove/McapScanSink.h"

#include <chrono>
#include <utility>

#include "rosmsg/DiagnosticArrayMessage.h"
#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"
#include "scan/LinkStatsJson.h"

namespace vlo {

McapScanSink::McapScanSink(LaserScanEncoder::TimeOf time_of) : time_of_(std::move(time_of)) {}

bool McapScanSink::open(const std::string& path, McapScanFile::Profile profile,
                        ChunkCompression::Method compression, const std::string& frame_id,
                        bool diagnostics) {
    profile_ = profile;
    frame_id_ = frame_id;
    diagnostics_ = diagnostics;
    diagnostics_seq_ = 0;
    opened_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    open_ = file_.open(path, profile, compression, diagnostics);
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

void McapScanSink::onLinkStats(const LinkStats& stats) {
    if (!open_ || failed_.load()) {
        return;
    }
    if (diagnostics_) {
        const double t = static_cast<double>(stats.host_time_ns - opened_ns_) / 1e9;
        if (profile_ == McapScanFile::Ros2) {
            DiagnosticArrayMessage::ofLinkStats(stats, t < 0 ? 0 : t, frame_id_)
                .encode(stats_message_);
        } else {
            stats_message_ = linkStatsJson(stats, t < 0 ? 0 : t);
        }
        const std::uint64_t time_ns =
            static_cast<std::uint64_t>(stats.host_time_ns < 0 ? 0 : stats.host_time_ns);
        if (!file_.writeDiagnostics(++diagnostics_seq_, time_ns, stats_message_)) {
            failed_.store(true);
            return;
        }
    }
    if (!file_.idle()) {
        failed_.store(true);
    }
}

}  // namespace vlo
