/*
 * Converts link statistics to a diagnostic message and back, and that message to CDR bytes and
 * back. On the way out ofLinkStats() turns the counters into key/value strings and encode()
 * serializes them; on the way in decode() rebuilds the message and linkStatsOf() parses the
 * strings of one status. The two directions share no table, so the field order in encode() and
 * decode(), and the keys in ofLinkStats() and linkStatsOf(), must be changed together.
 */
#include "rosmsg/DiagnosticArrayMessage.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "rosmsg/CdrReader.h"
#include "rosmsg/CdrWriter.h"

namespace vlo {

namespace {

// The message itself comes first, then each type it uses behind a row of '=' and a "MSG:" line.
// The fields stand in the order in which encode() writes them, so a change there belongs here too.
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

// Three decimals are all that survives a round trip: 12.3456 is written as "12.346".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// A negative latency means not measured and becomes an empty string, which numberIn() turns back
// into linkStatsOf()'s fallback of -1.
std::string latency(double ms) {
    return ms < 0 ? std::string() : number(ms);
}

// The least a status and a key/value pair take in CDR: a bound for the
// counts from the wire before anything is allocated for them.
constexpr std::size_t kLeastStatus = 1 + 3 * 5 + 4;
// An empty string takes 5 bytes, a 4-byte length and the NUL, so a status needs at least 1 + 15 +
// 4 = 20 and a pair 10. Padding is not counted, so the bound never refuses a count that would fit.
constexpr std::size_t kLeastValue = 2 * 5;

// A value ofLinkStats() wrote: a whole number, or a decimal; fallback for
// an empty or foreign one.
double numberIn(const std::string& text, double fallback) {
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod must have consumed the whole text, so "12ms" gives the fallback; v == v is false only
    // for NaN.
    return end != nullptr && *end == '\0' && v == v ? v : fallback;
}

std::uint64_t countIn(const std::string& text) {
    const double v = numberIn(text, 0);
    // The limits keep the cast defined: 1.8e19 lies just below 2^64, and a negative or larger
    // value counts as 0. Going through a double, counts above 2^53 can lose their lowest digits.
    return v > 0 && v < 1.8e19 ? static_cast<std::uint64_t>(v) : 0;
}

}  // namespace

const char* const DiagnosticArrayMessage::RosTypeName = "diagnostic_msgs/msg/DiagnosticArray";

const std::string& DiagnosticArrayMessage::definition() {
    static const std::string text = kDefinition;
    return text;
}

void DiagnosticArrayMessage::encode(std::string& out) const {
    // The length is passed explicitly because the header contains zero bytes, at the first of
    // which a plain C string would end.
    out.assign("\x00\x01\x00\x00", CdrWriter::kHeader);
    CdrWriter w(out);
    w.u32(static_cast<std::uint32_t>(stamp_sec));
    w.u32(stamp_nanosec);
    w.text(frame_id);
    w.u32(static_cast<std::uint32_t>(status.size()));
    for (const Status& s : status) {
        // The single byte leaves the position unaligned; the length written by the next text()
        // pads it again.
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

bool DiagnosticArrayMessage::decode(const void* data, std::size_t size, DiagnosticArrayMessage& out,
                                    std::string* why) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto refuse = [why](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    bool little = false;
    std::string header_fault;
    if (!CdrReader::byteOrder(bytes, size, little, &header_fault)) {
        return refuse(header_fault);
    }
    // Reset only once the header is accepted: a bad header leaves out untouched, while a later
    // failure leaves it partly filled.
    out = DiagnosticArrayMessage();
    CdrReader r(bytes, size, little);
    std::uint32_t statuses = 0;
    if (!r.i32(out.stamp_sec) || !r.u32(out.stamp_nanosec) || !r.text(out.frame_id, "frame_id") ||
        !r.u32(statuses)) {
        return refuse(r.why());
    }
    // The count is checked before resize() so that a few bytes cannot demand a huge allocation:
    // with 100 bytes left, at most 100 / 20 = 5 statuses pass.
    if (statuses > r.left() / kLeastStatus) {
        return refuse(std::to_string(statuses) + " statuses do not fit the rest of the message");
    }
    out.status.resize(statuses);
    for (Status& s : out.status) {
        std::uint32_t values = 0;
        if (!r.u8(s.level) || !r.text(s.name, "name") || !r.text(s.message, "message") ||
            !r.text(s.hardware_id, "hardware_id") || !r.u32(values)) {
            return refuse(r.why());
        }
        if (values > r.left() / kLeastValue) {
            return refuse(std::to_string(values) + " values do not fit the rest of the message");
        }
        s.values.resize(values);
        for (auto& kv : s.values) {
            if (!r.text(kv.first, "key") || !r.text(kv.second, "value")) {
                return refuse(r.why());
            }
        }
    }
    return true;
}

bool DiagnosticArrayMessage::linkStatsOf(const Status& status, LinkStats& out) const {
    static const std::string suffix = ": link";
    // The size is compared first, since the subtraction for the suffix's position would wrap
    // around on a shorter name.
    if (status.name.size() < suffix.size() ||
        status.name.compare(status.name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    // Of duplicate keys the map keeps the first. A key that is absent reads as an empty string
    // through operator[] below, so it ends up as 0 or, for a latency, as -1.
    std::map<std::string, std::string> kv(status.values.begin(), status.values.end());
    if (kv.find("replies") == kv.end()) {
        return false;
    }
    out = LinkStats();
    out.sensor_id = status.hardware_id;
    // Widened before the multiplication, which would overflow 32 bits from 3 seconds on.
    out.host_time_ns = static_cast<std::int64_t>(stamp_sec) * 1000000000 + stamp_nanosec;
    out.bytes_in = countIn(kv["bytes_in"]);
    out.bytes_out = countIn(kv["bytes_out"]);
    out.replies = countIn(kv["replies"]);
    out.scans = countIn(kv["scans"]);
    out.rejected.checksum = countIn(kv["rejected.checksum"]);
    out.rejected.echo = countIn(kv["rejected.echo"]);
    out.rejected.status = countIn(kv["rejected.status"]);
    out.rejected.alphabet = countIn(kv["rejected.alphabet"]);
    out.rejected.length = countIn(kv["rejected.length"]);
    out.dropped = countIn(kv["dropped"]);
    out.reply_ms_p50 = numberIn(kv["latency_ms.p50"], -1);
    out.reply_ms_p99 = numberIn(kv["latency_ms.p99"], -1);
    out.reply_ms_max = numberIn(kv["latency_ms.max"], -1);
    out.longest_silence_ms = static_cast<std::int64_t>(countIn(kv["longest_silence_ms"]));
    return true;
}

DiagnosticArrayMessage DiagnosticArrayMessage::ofLinkStats(const LinkStats& stats, double t,
                                                           const std::string& frame_id) {
    DiagnosticArrayMessage m;
    // A negative time would give a negative remainder and so a nanosecond part out of range; it
    // becomes 0. 1500000000 ns splits into 1 s and 500000000 ns.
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
    // These keys are the ones linkStatsOf() looks up, and "replies" is the one it insists on. "t"
    // is written for readers of the message and not read back.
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
