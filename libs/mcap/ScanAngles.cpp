/*
 * Turns values at equal angles into arrays indexed by a non-negative step that grows
 * counterclockwise. Both fill() overloads run the same template, which checks the array lengths,
 * the value count and the increment before it touches the scan, so a refused call leaves the scan
 * unchanged. It then derives the steps per revolution, the front step and the first step from the
 * angles, and last copies the values, converting and filtering each one on the way.
 */
#include "mcap/ScanAngles.h"

#include <cmath>

namespace vlo {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kMaxMm = 2147483647.0;

bool limit(double value) {
    return std::isfinite(value) && value > 0;
}

template <typename T>
long rangeMm(T metres, double range_min, double range_max) {
    const double m = static_cast<double>(metres);
    if (!std::isfinite(m) || m < 0 || (limit(range_min) && m < range_min) ||
        (limit(range_max) && m > range_max)) {
        return 0;
    }
    // The limits were compared in metres, before this rounding: 1.2346 m gives 1234.6 and is
    // stored as 1235.
    const double mm = std::round(m * 1000.0);
    return mm >= kMaxMm ? 0 : static_cast<long>(mm);
}

template <typename T>
long intensity(T value) {
    const double v = static_cast<double>(value);
    if (!std::isfinite(v) || v < 0) {
        return 0;
    }
    // Too large a level is capped at 2147483647, where too large a range becomes 0; the cap also
    // keeps the result within a 32-bit long.
    return v >= kMaxMm ? static_cast<long>(kMaxMm) : static_cast<long>(std::lround(v));
}

template <typename T>
bool fillScan(const ScanAngles& a, const std::vector<T>& ranges, const std::vector<T>& levels,
              Scan& scan, std::string* error) {
    const std::size_t n = ranges.size();
    if (!levels.empty() && levels.size() != n) {
        *error =
            std::to_string(levels.size()) + " intensities for " + std::to_string(n) + " ranges";
        return false;
    }
    if (n > static_cast<std::size_t>(ScanAngles::kMaxSteps)) {
        *error = std::to_string(n) + " ranges in one scan: more than the limit";
        return false;
    }
    const double inc = std::fabs(a.increment);
    // The lower bound keeps the rounded step count at or below kMaxSteps; the upper one keeps it
    // at 1 or more, so the modulo below cannot divide by 0.
    if (!std::isfinite(inc) || !std::isfinite(a.angle_first) ||
        inc < kTwoPi / ScanAngles::kMaxSteps || inc > kTwoPi) {
        *error = "no usable angle increment (" + std::to_string(a.increment) + " rad)";
        return false;
    }
    int spr = static_cast<int>(std::lround(kTwoPi / inc));
    // An increment of -90 degrees from 90 degrees with 3 values gives spr 4 and a start of 90 -
    // 180 = -90 degrees. That is step -1, so front becomes 1, first 0 and last 2, and the values
    // are copied in reverse.
    const bool clockwise = a.increment < 0;
    // The counterclockwise-most value last, the other first.
    double start =
        clockwise ? a.angle_first + a.increment * (n == 0 ? 0.0 : n - 1.0) : a.angle_first;
    start = std::fmod(start, kTwoPi);  // within one revolution either way
    long first_rel = std::lround(start / inc);
    if (static_cast<long>(n) > spr) {
        spr = static_cast<int>(n);  // more than a revolution: each value its own step
    }
    first_rel %= spr;
    const long front = first_rel < 0 ? -first_rel : 0;
    const long first = first_rel < 0 ? 0 : first_rel;
    const long last = n == 0 ? first : first + static_cast<long>(n) - 1;
    if (last >= spr) {
        spr = static_cast<int>(last + 1);
    }

    scan.geometry.steps_per_revolution = spr;
    scan.geometry.front_step = static_cast<std::int32_t>(front);
    scan.geometry.first_step = static_cast<std::int32_t>(first);
    scan.geometry.last_step = static_cast<std::int32_t>(last);
    scan.geometry.min_distance = 0;
    scan.geometry.max_distance = limit(a.range_max) && a.range_max * 1000.0 < kMaxMm
                                     ? static_cast<std::int32_t>(std::lround(a.range_max * 1000.0))
                                     : static_cast<std::int32_t>(kMaxMm);
    scan.settings.first_step = scan.geometry.first_step;
    scan.settings.last_step = scan.geometry.last_step;
    scan.settings.mode = levels.empty() ? ScanSettings::Stream : ScanSettings::Intensity;
    // The index is the absolute step, so entries before first stay 0; a scan without values still
    // gets first + 1 zeros.
    scan.ranges.assign(static_cast<std::size_t>(last + 1), 0);
    scan.intensities.assign(levels.empty() ? 0 : static_cast<std::size_t>(last + 1), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = clockwise ? n - 1 - i : i;
        const std::size_t step = static_cast<std::size_t>(first) + i;
        scan.ranges[step] = rangeMm(ranges[from], a.range_min, a.range_max);
        if (!levels.empty()) {
            scan.intensities[step] = intensity(levels[from]);
        }
    }
    return true;
}

}  // namespace

bool ScanAngles::fill(const std::vector<float>& ranges_m, const std::vector<float>& intensities,
                      Scan& scan, std::string* error) const {
    return fillScan(*this, ranges_m, intensities, scan, error);
}

bool ScanAngles::fill(const std::vector<double>& ranges_m, const std::vector<double>& intensities,
                      Scan& scan, std::string* error) const {
    return fillScan(*this, ranges_m, intensities, scan, error);
}

}  // namespace vlo
