/*
 * Turns one message into link snapshots, by the kind that kindOf() found for its channel. A JSON
 * object gives one snapshot, read member by member in decodeJson(); a diagnostic array is decoded
 * whole and gives one for each status that linkStatsOf() accepts. In both cases a snapshot is
 * built in a local and moved to the caller's list only when complete, so a refused message adds
 * nothing. The time comes from the log time passed in, not from the message.
 */
#include "mcap/LinkStatsDecoder.h"

#include <cmath>

#include "mcap/JsonReader.h"
#include "rosmsg/DiagnosticArrayMessage.h"

namespace vlo {

namespace {

// A count as JSON gives it: a number; anything negative, fractional or
// beyond 64 bits is refused rather than wrapped.
bool count(JsonReader& json, std::uint64_t& out) {
    double v = 0;
    if (!json.number(v)) {
        return false;
    }
    // Written as a negated range so that NaN, which is what null reads as, fails it too. 1.8e19
    // lies below 2^64 (about 1.845e19), so the cast is defined; 2.5 fails the floor test. out is
    // written only on success.
    if (!(v >= 0 && v < 1.8e19) || std::floor(v) != v) {
        return json.fail("a count expected");
    }
    out = static_cast<std::uint64_t>(v);
    return true;
}

// A latency: null (or any value that is no finite number of 0 or more) is
// "not measured yet".
bool latency(JsonReader& json, double& out) {
    double v = 0;
    if (!json.number(v)) {
        return false;
    }
    // -1 marks "not measured": null, -3 and 1e999 all end there, and only text that is no number
    // fails the message.
    out = std::isfinite(v) && v >= 0 ? v : -1;
    return true;
}

bool decodeJson(const char* data, std::size_t size, std::uint64_t log_time_ns, LinkStats& s,
                std::string* error) {
    JsonReader json(data, size);
    bool counted = false;  // "replies" was there: a link snapshot, not any object
    const bool ok = json.object([&](const std::string& key) {
        if (key == "sensor") {
            return json.string(s.sensor_id);
        }
        if (key == "replies") {
            counted = true;
            return count(json, s.replies);
        }
        // The two tables are paired by index: a new counter needs its entry at the same place in
        // both, and a higher loop bound.
        std::uint64_t* const counts[] = {&s.bytes_in, &s.bytes_out, &s.scans, &s.dropped};
        const char* const names[] = {"bytes_in", "bytes_out", "scans", "dropped"};
        for (std::size_t i = 0; i < 4; ++i) {
            if (key == names[i]) {
                return count(json, *counts[i]);
            }
        }
        if (key == "longest_silence_ms") {
            std::uint64_t ms = 0;
            const bool read = count(json, ms);
            // The bound keeps the cast within a signed 64-bit value; from 2^62 on the silence
            // becomes 0. ms is also 0 when count() failed, and returning its result still refuses
            // the message.
            s.longest_silence_ms = static_cast<std::int64_t>(ms < (1ull << 62) ? ms : 0);
            return read;
        }
        if (key == "rejected") {
            // The value must itself be an object; reasons not listed here are skipped, so a writer
            // may add some.
            return json.object([&](const std::string& reason) {
                LinkStats::Rejected& r = s.rejected;
                return reason == "checksum"   ? count(json, r.checksum)
                       : reason == "echo"     ? count(json, r.echo)
                       : reason == "status"   ? count(json, r.status)
                       : reason == "alphabet" ? count(json, r.alphabet)
                       : reason == "length"   ? count(json, r.length)
                                              : json.skip(1);
            });
        }
        if (key == "latency_ms") {
            return json.object([&](const std::string& which) {
                return which == "p50"   ? latency(json, s.reply_ms_p50)
                       : which == "p99" ? latency(json, s.reply_ms_p99)
                       : which == "max" ? latency(json, s.reply_ms_max)
                                        : json.skip(1);
            });
        }
        // Starts at 1 because the value already lies inside the outer object.
        return json.skip(1);
    }) && json.atEnd();
    if (!ok || !counted) {
        // The order matters: a failed reader has its own reason, a false ok without one can only
        // be trailing text, and what remains is the absent "replies".
        if (error) {
            *error = json.failed() ? json.error()
                     : !ok         ? std::string("text after the end of the object")
                                   : std::string("no \"replies\": not a link snapshot");
        }
        return false;
    }
    // Clears the top bit, so the time fits a signed 64-bit value and is never negative.
    s.host_time_ns = static_cast<std::int64_t>(log_time_ns & 0x7fffffffffffffffull);
    return true;
}

}  // namespace

LinkStatsDecoder::Kind LinkStatsDecoder::kindOf(const std::string& schema_name,
                                                const std::string& message_encoding) {
    // Schema and encoding must both match: "pyx.LinkStats" in "cdr" is None.
    if (schema_name == "pyx.LinkStats" && message_encoding == "json") {
        return Json;
    }
    if (schema_name == DiagnosticArrayMessage::RosTypeName && message_encoding == "cdr") {
        return Ros2Cdr;
    }
    return None;
}

bool LinkStatsDecoder::decode(const char* data, std::size_t size, std::uint64_t log_time_ns,
                              std::vector<LinkStats>& out, std::string* error) const {
    if (kind_ == Json) {
        LinkStats s;
        if (!decodeJson(data, size, log_time_ns, s, error)) {
            return false;
        }
        out.push_back(std::move(s));
        return true;
    }
    if (kind_ == Ros2Cdr) {
        DiagnosticArrayMessage m;
        // The whole array is decoded before the first snapshot is appended, so a failure leaves
        // out as it was.
        if (!DiagnosticArrayMessage::decode(data, size, m, error)) {
            return false;
        }
        for (const DiagnosticArrayMessage::Status& status : m.status) {
            LinkStats s;
            if (m.linkStatsOf(status, s)) {
                s.host_time_ns = static_cast<std::int64_t>(log_time_ns & 0x7fffffffffffffffull);
                out.push_back(std::move(s));
            }
        }
        return true;
    }
    if (error) {
        *error = "not a channel of link statistics";
    }
    return false;
}

}  // namespace vlo
