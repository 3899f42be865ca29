/*
 * Collects the members of a JSON scan in locals and then lets toMessage() check the counts and
 * fill the message. LaserScanProtobufDecoder ends in the same toMessage(), so the rules for
 * counts, stamp and increment hold for both encodings. toMessage() resets out, which is why
 * decode() sets the frame only after it.
 */
#include "mcap/LaserScanJsonDecoder.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "mcap/JsonReader.h"
#include "rosmsg/LaserScanMapping.h"

namespace vlo {

bool LaserScanJsonDecoder::toMessage(double sec, double nsec, double start_angle, double end_angle,
                                     const std::vector<double>& ranges,
                                     const std::vector<double>& intensities, LaserScanMessage& out,
                                     std::string* error) {
    // The increment divides by size() - 1: one range would divide by zero, and with none the
    // unsigned subtraction would wrap.
    if (ranges.size() < 2) {
        *error = "a LaserScan of " + std::to_string(ranges.size()) +
                 " ranges: its angle increment is unknown";
        return false;
    }
    if (!intensities.empty() && intensities.size() != ranges.size()) {
        *error = std::to_string(intensities.size()) + " intensities for " +
                 std::to_string(ranges.size()) + " ranges";
        return false;
    }
    out = LaserScanMessage();
    // A stamp that the integer fields cannot hold is left as reset instead of refusing the scan;
    // the tests must precede the casts, which are undefined out of range.
    if (std::isfinite(sec) && std::isfinite(nsec) && sec >= 0 && sec <= 2147483647.0 && nsec >= 0 &&
        nsec < 1e9) {
        out.stamp_sec = static_cast<std::int32_t>(sec);
        out.stamp_nanosec = static_cast<std::uint32_t>(nsec);
    }
    out.angle_min = static_cast<float>(start_angle);
    out.angle_max = static_cast<float>(end_angle);
    // n ranges have n - 1 gaps, as the first and last lie on the two angles: 0 to 3 over 4 ranges
    // gives 1. Computed in double, then narrowed.
    out.angle_increment =
        static_cast<float>((end_angle - start_angle) / static_cast<double>(ranges.size() - 1));
    out.range_min = 0;
    out.range_max = FoxgloveRangeMax;
    out.ranges.assign(ranges.begin(), ranges.end());
    out.intensities.assign(intensities.begin(), intensities.end());
    return true;
}

bool LaserScanJsonDecoder::decode(const char* data, std::size_t size, LaserScanMessage& out,
                                  std::string* error) {
    JsonReader json(data, size);
    double sec = 0;
    double nsec = 0;
    // NaN stands for "not read". A null angle arrives as NaN too, so one isfinite() test refuses
    // both.
    double start = NAN;
    double end = NAN;
    std::string frame_id;
    bool has_ranges = false;
    std::vector<double> ranges;
    std::vector<double> intensities;
    const bool ok = json.object([&](const std::string& key) {
        if (key == "timestamp") {
            return json.stamp(sec, nsec);
        }
        if (key == "frame_id") {
            return json.string(frame_id);
        }
        if (key == "start_angle") {
            return json.number(start);
        }
        if (key == "end_angle") {
            return json.number(end);
        }
        if (key == "ranges") {
            // Tells a missing array from an empty one, which passes the test below and is refused
            // by toMessage() with its count.
            has_ranges = true;
            return json.numbers(ranges);
        }
        if (key == "intensities") {
            return json.numbers(intensities);
        }
        return json.skip();
    });
    if (!ok || !json.atEnd()) {
        *error =
            "not a LaserScan in JSON: " + (json.failed() ? json.error() : "text after the end");
        return false;
    }
    if (!has_ranges || !std::isfinite(start) || !std::isfinite(end)) {
        *error = "not a LaserScan in JSON: no ranges or angles";
        return false;
    }
    if (!toMessage(sec, nsec, start, end, ranges, intensities, out, error)) {
        return false;
    }
    out.frame_id = frame_id;
    return true;
}

}  // namespace vlo
