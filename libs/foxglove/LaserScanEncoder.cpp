/*
 * Writes a scan as one JSON object, front to back into a single string. The public encode() forms
 * all end in the private one, which takes the geometry as a parameter: the Scan form passes the
 * scan's own, the array forms the stored geometry_. That private form clips the steps to the data,
 * then writes the time, frame, angles and the two arrays. The arrays dominate the size, so their
 * numbers are formatted directly in the string's storage. The frame name is escaped once, in the
 * constructor, and pasted into each message.
 */
#include "foxglove/LaserScanEncoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foxglove/JsonText.h"

namespace vlo {

namespace {

void appendUnsigned(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Shortest text that reads back as the same double, in the C locale
// whatever the process's locale is; never NaN or infinity (JSON has
// neither).
void appendDouble(std::string& out, double value) {
    // to_chars would write a word such as nan or inf here, and the whole message would no longer
    // parse.
    if (!std::isfinite(value)) {
        value = 0.0;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Millimetres as metres, exactly: 1234 -> 1.234, 1200 -> 1.2, 2000 -> 2.
// Writes at p, which has room for kNumberRoom characters; returns the end.
constexpr std::size_t kNumberRoom = 24;  // a long's digits and sign, '.', three decimals
// mm must not be negative: the digits are made by adding the remainder to '0', and a negative
// remainder would give other characters. The caller passes 0 in place of negative values.
char* putMetres(char* p, long mm) {
    p = std::to_chars(p, p + kNumberRoom, mm / 1000).ptr;
    const long frac = mm % 1000;
    if (frac == 0) {
        return p;
    }
    *p++ = '.';
    *p++ = static_cast<char>('0' + frac / 100);
    // Trailing zeros are dropped while zeros inside the fraction stay. 1050 has the remainder 50:
    // '0' is written for the hundreds, 5 for the tens, and the units are skipped, giving 1.05.
    // 1205 gives 1.205.
    if (frac % 100 != 0) {
        *p++ = static_cast<char>('0' + frac / 10 % 10);
        if (frac % 10 != 0) {
            *p++ = static_cast<char>('0' + frac % 10);
        }
    }
    return p;
}

// Appends count numbers, comma-separated, each written by put(p, i) into
// room of kNumberRoom characters. Written straight into out's storage: an
// append per number costs as much as the formatting itself.
template <typename Put>
void appendNumbers(std::string& out, long count, Put put) {
    // Without a number there is no last comma, and the final resize would cut off the character
    // before the array instead.
    if (count <= 0) {
        return;
    }
    const std::size_t start = out.size();
    // Grows out to the worst case first, each number with its comma, so that the storage does not
    // move while p points into it. For the same reason put must not touch out itself.
    out.resize(start + static_cast<std::size_t>(count) * (kNumberRoom + 1));
    char* const begin = &out[start];
    char* p = begin;
    for (long i = 0; i < count; ++i) {
        p = put(p, i);
        *p++ = ',';
    }
    // Cuts the unused room and the last comma in one step: "1.2,0,3," has 8 characters written, of
    // which 7 are kept.
    out.resize(start + static_cast<std::size_t>(p - begin) - 1);  // no comma after the last
}

// Every property is listed as required, so encode() has to write them all, even when an array is
// empty.
const char* const kSchema = R"({
  "title": "foxglove.LaserScan",
  "description": "One sweep of a planar laser range sensor",
  "type": "object",
  "properties": {
    "timestamp": {
      "title": "time",
      "description": "When the scan was taken",
      "type": "object",
      "properties": {
        "sec": {"type": "integer", "minimum": 0},
        "nsec": {"type": "integer", "minimum": 0, "maximum": 999999999}
      }
    },
    "frame_id": {"type": "string", "description": "Frame the scan is given in"},
    "pose": {
      "title": "foxglove.Pose",
      "description": "Where the scan's origin sits in that frame; the points lie in its x-y plane, angles turn counterclockwise about z from +x",
      "type": "object",
      "properties": {
        "position": {
          "title": "foxglove.Vector3",
          "description": "Position in 3-D space",
          "type": "object",
          "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}},
          "required": ["x", "y", "z"]
        },
        "orientation": {
          "title": "foxglove.Quaternion",
          "description": "Orientation in 3-D space",
          "type": "object",
          "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"},
                         "w": {"type": "number"}},
          "required": ["x", "y", "z", "w"]
        }
      },
      "required": ["position", "orientation"]
    },
    "start_angle": {"type": "number", "description": "Bearing of the first range [rad]"},
    "end_angle": {"type": "number", "description": "Bearing of the last range [rad]"},
    "ranges": {
      "type": "array",
      "items": {"type": "number"},
      "description": "Distances [m] at equal steps from start_angle to end_angle"
    },
    "intensities": {
      "type": "array",
      "items": {"type": "number"},
      "description": "Echo strength of each range; empty when the scan has none"
    }
  },
  "required": ["timestamp", "frame_id", "pose", "start_angle", "end_angle", "ranges", "intensities"]
}
)";

}  // namespace

const char* const LaserScanEncoder::SchemaName = "foxglove.LaserScan";
const char* const LaserScanEncoder::SchemaEncoding = "jsonschema";
const char* const LaserScanEncoder::MessageEncoding = "json";

const std::string& LaserScanEncoder::schema() {
    static const std::string text = kSchema;
    return text;
}

LaserScanEncoder::LaserScanEncoder(const ScanGeometry& geometry, std::string frame_id)
    : geometry_(geometry), frame_json_(jsonString(frame_id)) {}

double LaserScanEncoder::stepAngle(int step) const {
    return stepAngle(geometry_, step);
}

// Checks the step count before asking the geometry, so a geometry without a valid resolution gives
// angle 0 for each step.
double LaserScanEncoder::stepAngle(const ScanGeometry& geometry, int step) {
    return geometry.steps_per_revolution <= 0 ? 0.0 : geometry.stepToRadian(step);
}

// A negative time cast directly would wrap to a huge one: -1 would become 18446744073709551615, a
// date centuries ahead.
std::uint64_t LaserScanEncoder::hostTimeOf(const Scan& scan) {
    return scan.host_time_ns < 0 ? 0 : static_cast<std::uint64_t>(scan.host_time_ns);
}

void LaserScanEncoder::encode(std::string& out, const Scan& scan, std::uint64_t time_ns) const {
    // Intensities are handed on as a pointer so that a scan without them takes the same path, with
    // null.
    encode(out, scan.geometry, time_ns, scan.ranges, scan.settings.first_step,
           scan.settings.last_step, scan.hasIntensities() ? &scan.intensities : nullptr);
}

void LaserScanEncoder::encode(std::string& out, std::uint64_t time_ns,
                              const std::vector<long>& ranges, int first, int last,
                              const std::vector<long>* intensities) const {
    encode(out, geometry_, time_ns, ranges, first, last, intensities);
}

void LaserScanEncoder::encode(std::string& out, const ScanGeometry& geometry, std::uint64_t time_ns,
                              const std::vector<long>& ranges, int first, int last,
                              const std::vector<long>* intensities) const {
    // Clips the requested steps to those that ranges holds. With first -3, last 10 and 8 ranges,
    // from is 0, to is 7 and count is 8. The size is made signed before 1 is taken off, so empty
    // ranges give to = -1 and count 0 rather than a wrapped, huge number.
    const long from = std::max(first, 0);
    const long to = std::min(static_cast<long>(last), static_cast<long>(ranges.size()) - 1);
    const long count = std::max(0L, to - from + 1);
    const bool with_intensity = intensities != nullptr && !intensities->empty();

    // clear() normally keeps the string's storage, so a caller that passes the same string for
    // scan after scan is spared most allocations.
    out.clear();
    // The header, the ranges as written (7 characters for 12.345,) and the
    // room that appendNumbers() takes for the array being written.
    out.reserve(static_cast<std::size_t>(200 + count * (7 + kNumberRoom + 1)));
    out += "{\"timestamp\":{\"sec\":";
    appendUnsigned(out, time_ns / 1000000000u);
    out += ",\"nsec\":";
    appendUnsigned(out, time_ns % 1000000000u);
    out += "},\"frame_id\":";
    out += frame_json_;
    out +=
        ",\"pose\":{\"position\":{\"x\":0,\"y\":0,\"z\":0},"
        "\"orientation\":{\"x\":0,\"y\":0,\"z\":0,\"w\":1}},\"start_angle\":";
    appendDouble(out, stepAngle(geometry, static_cast<int>(from)));
    out += ",\"end_angle\":";
    // With nothing to write, to can lie before from: first 5 with 3 ranges gives to = 2. Using
    // from then keeps the end angle equal to the start angle.
    appendDouble(out, stepAngle(geometry, static_cast<int>(count > 0 ? to : from)));
    out += ",\"ranges\":[";
    const long min = geometry.min_distance;
    appendNumbers(out, count, [&](char* p, long i) {
        // Index i counts from the first step written, not from step 0, so from is added back. The
        // separate test for negative values holds even if min_distance is zero or negative, and
        // keeps putMetres() within its precondition.
        const long mm = ranges[static_cast<std::size_t>(from + i)];
        return putMetres(p, mm < min || mm < 0 ? 0 : mm);
    });
    out += "],\"intensities\":[";
    if (with_intensity) {
        appendNumbers(out, count, [&](char* p, long i) {
            // The intensities may be shorter than the ranges. Filling up with 0 keeps both arrays
            // the same length, so that entry i of one belongs to entry i of the other.
            const std::size_t step = static_cast<std::size_t>(from + i);
            const long level = step < intensities->size() ? (*intensities)[step] : 0;
            return std::to_chars(p, p + kNumberRoom, level).ptr;
        });
    }
    out += "]}";
}

std::string LaserScanEncoder::encode(std::uint64_t time_ns, const std::vector<long>& ranges,
                                     int first, int last,
                                     const std::vector<long>* intensities) const {
    std::string out;
    encode(out, time_ns, ranges, first, last, intensities);
    return out;
}

}  // namespace vlo
