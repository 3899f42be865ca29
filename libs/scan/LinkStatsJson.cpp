/*
 * Writes one link snapshot as a single-line JSON object and supplies the JSON schema that
 * describes it. The object is built by appending to one string: the helpers write values or
 * key-value pairs, and linkStatsJson itself places the commas and braces between them. Keys,
 * nesting and nullable values appear in both the writer and the schema text, so a change to one
 * has to be made in the other.
 */
#include "scan/LinkStatsJson.h"

#include <cmath>
#include <cstdio>

namespace vlo {

namespace {

// JSON has no NaN or infinity, so these become null. Negative values do too, because LinkStats
// uses -1 for a latency that was not measured; 12.5 is written as 12.500.
void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v) || v < 0) {
        out += "null";
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    out += buf;
}

// The key is written without escaping, so it must be a plain literal as in the calls below. No
// comma is added; the caller puts it before or after.
void appendCount(std::string& out, const char* key, std::uint64_t v) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(v);
}

// Sensor names are ours ("pyx_1"), but a name from a file may hold anything.
void appendString(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        // Where char is signed, the bytes of a UTF-8 character are negative and would pass for
        // control characters; as unsigned they are 0x80 or more and are copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string linkStatsJson(const LinkStats& s, double t) {
    std::string out;
    // Only saves regrowth; a longer result still fits, since the string grows as needed.
    out.reserve(320);
    out += "{\"t\":";
    // A negative time is clamped here because appendNumber would make it null, while the schema
    // wants a number for t.
    appendNumber(out, t < 0 ? 0 : t);
    // The key is left out for an unnamed sensor, which is why the schema does not list it as
    // required.
    if (!s.sensor_id.empty()) {
        out += ",\"sensor\":";
        appendString(out, s.sensor_id);
    }
    out += ',';
    appendCount(out, "bytes_in", s.bytes_in);
    out += ',';
    appendCount(out, "bytes_out", s.bytes_out);
    out += ',';
    appendCount(out, "replies", s.replies);
    out += ',';
    appendCount(out, "scans", s.scans);
    // Opens a nested object, so its first key follows without a comma; the closing brace below
    // brings the comma for the next key.
    out += ",\"rejected\":{";
    appendCount(out, "checksum", s.rejected.checksum);
    out += ',';
    appendCount(out, "echo", s.rejected.echo);
    out += ',';
    appendCount(out, "status", s.rejected.status);
    out += ',';
    appendCount(out, "alphabet", s.rejected.alphabet);
    out += ',';
    appendCount(out, "length", s.rejected.length);
    out += "},";
    appendCount(out, "dropped", s.dropped);
    // These three may come out as null before any reply was timed, and the schema allows number or
    // null for each of them.
    out += ",\"latency_ms\":{\"p50\":";
    appendNumber(out, s.reply_ms_p50);
    out += ",\"p99\":";
    appendNumber(out, s.reply_ms_p99);
    out += ",\"max\":";
    appendNumber(out, s.reply_ms_max);
    out += "},\"longest_silence_ms\":";
    // Written as an integer, not through appendNumber, to match the schema's type; a negative
    // value becomes 0.
    out += std::to_string(s.longest_silence_ms < 0 ? 0 : s.longest_silence_ms);
    out += '}';
    return out;
}

const std::string& linkStatsJsonSchema() {
    // The raw string begins right at its opening brace, so the text has no leading newline, and
    // its quotes need no escapes. It is built once and shared by all callers.
    static const std::string schema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "pyx.LinkStats",
  "description": "What one sensor's link carried and lost since the run started",
  "type": "object",
  "properties": {
    "t": {"type": "number", "description": "Seconds since the run started"},
    "sensor": {"type": "string", "description": "The sensor's name in the session"},
    "bytes_in": {"type": "integer"},
    "bytes_out": {"type": "integer"},
    "replies": {"type": "integer", "description": "Replies read, rejected ones included"},
    "scans": {"type": "integer", "description": "Good scans"},
    "rejected": {
      "type": "object",
      "properties": {
        "checksum": {"type": "integer"},
        "echo": {"type": "integer"},
        "status": {"type": "integer"},
        "alphabet": {"type": "integer"},
        "length": {"type": "integer"}
      },
      "required": ["checksum", "echo", "status", "alphabet", "length"]
    },
    "dropped": {"type": "integer", "description": "Good scans dropped because a reader fell behind"},
    "latency_ms": {
      "type": "object",
      "description": "From a request to its whole reply over the run so far [ms]",
      "properties": {
        "p50": {"type": ["number", "null"]},
        "p99": {"type": ["number", "null"]},
        "max": {"type": ["number", "null"]}
      },
      "required": ["p50", "p99", "max"]
    },
    "longest_silence_ms": {"type": "integer"}
  },
  "required": ["t", "bytes_in", "bytes_out", "replies", "scans", "rejected", "dropped",
               "latency_ms", "longest_silence_ms"]
})";
    return schema;
}

}  // namespace vlo
