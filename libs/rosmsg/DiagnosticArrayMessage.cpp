#include "rosmsg/DiagnosticArrayMessage.h"

#include <cstdio>

#include "rosmsg/CdrWriter.h"

namespace vlo {

namespace {

const char* const kDefinition =
    "# The state of the components of a system, each reported on by one status.\n"
    "std_msgs/Header header\n"
    "DiagnosticStatus[] status\n"
    "\n"
    "================================================================================\n"
    "MSG: diagnostic_msgs/DiagnosticStatus\n"
    "byte OK=0\n"
    "byte WARN=1\n"
    "byte ERROR=2\n"
    "byte STALE=3\n"
    "byte level\n"
    "string name\n"
    "string message\n"
    "string hardware_id\n"
    "KeyValue[] values\n"
    "\n"
    "================================================================================\n"
    "MSG: diagnostic_msgs/KeyValue\n"
    "string key\n"
    "string value\n"
    "\n"
    "================================================================================\n"
    "MSG: std_msgs/Header\n"
    "builtin_interfaces/Time stamp\n"
    "string frame_id\n"
    "\n"
    "================================================================================\n"
    "MSG: builtin_interfaces/Time\n"
    "int32 sec\n"
    "uint32 nanosec\n";

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

std::string latency(double ms) {
    return ms < 0 ? std::string() : number(ms);
}

}  // namespace

const char* const DiagnosticArrayMessage::RosTypeName = "diagnostic_msgs/msg/DiagnosticArray";

const std::string& DiagnosticArrayMessage::definition() {
    static const std::string text = kDefinition;
    return text;
}

void DiagnosticArrayMessage::encode(std::string& out) const {
    out.assign("\x00\x01\x00\x00", CdrWriter::kHeader);
    CdrWriter w(out);
    w.u32(static_cast<std::uint32_t>(stamp_sec));
    w.u32(stamp_nanosec);
    w.text(frame_id);
    w.u32(static_cast<std::uint32_t>(status.size()));
    for (const Status& s : status) {
        w.u8(s.level);
        w.text(s.name);
        w.text(s.message);
        w.text(s.hardware_id);
        w.u32(static_cast<std::uint32_t>(s.values.size()));
        for (const auto& kv : s.values) {
            w.text(kv.first);
            w.text(kv.second);
        }
    }
}

DiagnosticArrayMessage DiagnosticArrayMessage::ofLinkStats(const LinkStats& stats, double t,
                                                           const std::string& frame_id) {
    DiagnosticArrayMessage m;
    const std::int64_t ns = stats.host_time_ns < 0 ? 0 : stats.host_time_ns;
    m.stamp_sec = static_cast<std::int32_t>(ns / 1000000000);
    m.stamp_nanosec = static_cast<std::uint32_t>(ns % 1000000000);
    m.frame_id = frame_id;
    Status s;
    const bool lossy = stats.rejected.total() > 0 || stats.dropped > 0;
    s.level = lossy ? Status::Warn : Status::Ok;
    s.name = (stats.sensor_id.empty() ? std::string("pyx") : stats.sensor_id) + ": link";
    s.message = lossy ? "replies rejected or scans dropped" : "ok";
    s.hardware_id = stats.sensor_id;
    auto count = [](std::uint64_t v) { return std::to_string(v); };
    s.values = {
        {"t", number(t)},
        {"bytes_in", count(stats.bytes_in)},
        {"bytes_out", count(stats.bytes_out)},
        {"replies", count(stats.replies)},
        {"scans", count(stats.scans)},
        {"rejected.checksum", count(stats.rejected.checksum)},
        {"rejected.echo", count(stats.rejected.echo)},
        {"rejected.status", count(stats.rejected.status)},
        {"rejected.alphabet", count(stats.rejected.alphabet)},
        {"rejected.length", count(stats.rejected.length)},
        {"dropped", count(stats.dropped)},
        {"latency_ms.p50", latency(stats.reply_ms_p50)},
        {"latency_ms.p99", latency(stats.reply_ms_p99)},
        {"latency_ms.max", latency(stats.reply_ms_max)},
        {"longest_silence_ms", std::to_string(stats.longest_silence_ms)},
    };
    m.status.push_back(std::move(s));
    return m;
}

}  // namespace vlo
