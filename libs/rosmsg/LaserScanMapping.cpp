/*
 * Maps a sensor's scan, in millimetres by step number, to a laser scan message, in metres by
 * angle, and back. toMessage() picks the steps with messageSteps() and converts each distance,
 * with infinity for no echo and NaN for no valid measurement. toScan() first checks the message,
 * then rebuilds a geometry from its angles, since step numbers are not carried. The result starts
 * at step 0 and runs with rising angles, so a round trip keeps the angles to within rounding but
 * not the original step numbers.
 */
#include "rosmsg/LaserScanMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vlo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr std::int64_t kSecondNs = 1000000000;
// The most steps per revolution a message's increment may give.
constexpr double kMostStepsPerRevolution = 1 << 24;

float inf() {
    return std::numeric_limits<float>::infinity();
}

float nan() {
    return std::numeric_limits<float>::quiet_NaN();
}

bool finite(float v) {
    return std::isfinite(v);
}

// The stamp of a time [ns since the Unix epoch], within what the message
// can carry.
void setStamp(std::int64_t ns, LaserScanMessage& m) {
    // The seconds are a signed 32-bit field, so later times are held at its maximum and negative
    // ones at 0.
    constexpr std::int64_t kMost =
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) * kSecondNs;
    ns = std::max<std::int64_t>(0, std::min(ns, kMost));
    m.stamp_sec = static_cast<std::int32_t>(ns / kSecondNs);
    m.stamp_nanosec = static_cast<std::uint32_t>(ns % kSecondNs);
}

// A measured distance becomes metres, 1234 giving 1.234. Otherwise max_distance and beyond or the
// no-echo code gives infinity, and whatever remains gives NaN. The measuring test comes first, so
// it decides where a value meets both.
float rangeMetres(const ScanGeometry& g, long mm) {
    if (g.measures(mm)) {
        return static_cast<float>(static_cast<double>(mm) / 1000.0);
    }
    if (mm >= g.max_distance || mm == LaserScanMapping::NoEchoCode) {
        return inf();
    }
    return nan();
}

// A whole number of millimetres for a value known to be finite and within
// the limits checked before.
long millimetres(double metres) {
    return static_cast<long>(std::llround(metres * 1000.0));
}

long intensityValue(float v) {
    constexpr double kMost = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (!finite(v)) {
        return 0;
    }
    // Held within 32 bits before rounding, because long has only 32 bits on some platforms and
    // llround() is undefined for results it cannot represent.
    return static_cast<long>(std::llround(std::max(-kMost, std::min(kMost, double{v}))));
}

bool refuse(std::string* why, const std::string& text) {
    if (why) {
        *why = text;
    }
    return false;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The checks of toScan() that need no arithmetic on the angles.
bool checkFields(const LaserScanMessage& m, std::string* why) {
    const std::size_t n = m.ranges.size();
    if (n == 0) {
        return refuse(why, "it carries no ranges");
    }
    if (n > LaserScanMapping::MostRanges) {
        return refuse(why, std::to_string(n) + " ranges are more than " +
                               std::to_string(LaserScanMapping::MostRanges));
    }
    if (!m.intensities.empty() && m.intensities.size() != n) {
        return refuse(why, std::to_string(n) + " ranges but " +
                               std::to_string(m.intensities.size()) + " intensities");
    }
    // Comes before the comparisons below, as a NaN makes every < and > false and would slip
    // through them.
    if (!finite(m.angle_min) || !finite(m.angle_max) || !finite(m.angle_increment) ||
        !finite(m.time_increment) || !finite(m.scan_time)) {
        return refuse(why, "an angle or a time is not a finite number");
    }
    // 2.0e6 m are 2000000000 mm, which still fits the 32-bit distances of the geometry; range_min
    // is bounded too, by the next check.
    if (!finite(m.range_min) || !finite(m.range_max) || m.range_min < 0 || m.range_max > 2.0e6f) {
        return refuse(why, "range_min " + number(m.range_min) + " or range_max " +
                               number(m.range_max) + " is no distance limit");
    }
    if (m.range_min > m.range_max) {
        return refuse(why, "range_min " + number(m.range_min) + " lies above range_max " +
                               number(m.range_max));
    }
    if (m.stamp_nanosec >= kSecondNs) {
        return refuse(why, "header.stamp has " + std::to_string(m.stamp_nanosec) + " nanoseconds");
    }
    // Together with the limit on steps per revolution this keeps front_step in toScan() within 2 *
    // 2^24 steps, well inside 32 bits.
    if (std::fabs(m.angle_min) > 2 * kTwoPi || std::fabs(m.angle_max) > 2 * kTwoPi) {
        return refuse(why, "angle_min " + number(m.angle_min) + " or angle_max " +
                               number(m.angle_max) + " lies beyond two revolutions");
    }
    return true;
}

}  // namespace

// The requested steps count if they are in order and start inside the data, else the geometry's
// are taken. An end beyond the data is only clipped: steps 44 to 725 with 700 ranges give 44 to
// 699. For an empty scan last becomes -1, below first, which callers must take as no steps.
void LaserScanMapping::messageSteps(const Scan& scan, int& first, int& last) {
    first = scan.settings.first_step;
    last = scan.settings.last_step;
    const long size = static_cast<long>(scan.ranges.size());
    if (first < 0 || first > last || first >= size) {
        first = scan.geometry.first_step;
        last = scan.geometry.last_step;
    }
    first = std::max(first, 0);
    last = static_cast<int>(std::min(static_cast<long>(last), size - 1));
}

void LaserScanMapping::toMessage(const Scan& scan, const std::string& frame_id,
                                 LaserScanMessage& m) {
    const ScanGeometry& g = scan.geometry;
    int first = 0;
    int last = 0;
    messageSteps(scan, first, last);
    const bool has_steps = g.steps_per_revolution > 0;

    setStamp(scan.host_time_ns, m);
    m.frame_id = frame_id;
    m.angle_min = has_steps ? static_cast<float>(g.stepToRadian(first)) : 0.0f;
    // With no steps to send, last lies below first; the maximum then keeps angle_max at angle_min.
    m.angle_max = has_steps ? static_cast<float>(g.stepToRadian(std::max(first, last))) : 0.0f;
    m.angle_increment = static_cast<float>(g.angleIncrement());
    m.time_increment = static_cast<float>(g.stepTimeSec());
    // The time from one delivered scan to the next: at 600 rpm with one frame skipped, 60 / 600 *
    // 2 = 0.2 s.
    m.scan_time =
        g.scan_rpm > 0
            ? static_cast<float>(60.0 / g.scan_rpm * (1.0 + std::max(0, scan.settings.frame_skips)))
            : 0.0f;
    m.range_min = static_cast<float>(g.min_distance / 1000.0);
    m.range_max = static_cast<float>(g.max_distance / 1000.0);

    const std::size_t count = first <= last ? static_cast<std::size_t>(last - first + 1) : 0;
    m.ranges.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // scan.ranges is indexed by step number, so step first lands in element 0; messageSteps()
        // has kept both ends inside the array.
        m.ranges[i] = rangeMetres(g, scan.ranges[first + i]);
    }
    m.intensities.clear();
    if (scan.hasIntensities()) {
        m.intensities.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The intensities may be fewer than the ranges; steps without one get 0.
            const std::size_t step = first + i;
            m.intensities[i] =
                step < scan.intensities.size() ? static_cast<float>(scan.intensities[step]) : 0.0f;
        }
    }
}

// Nothing is written to out until the last check has passed, so a refused message leaves it as it
// was.
bool LaserScanMapping::toScan(const LaserScanMessage& m, Scan& out, std::string* why) {
    if (!checkFields(m, why)) {
        return false;
    }
    const std::size_t n = m.ranges.size();
    // A negative increment means the ranges run towards falling angles. The ends are swapped here
    // and the values read from the back below, so the scan comes out with rising angles.
    const bool reversed = m.angle_increment < 0;
    const double increment = std::fabs(double{m.angle_increment});
    const double first_angle = reversed ? m.angle_max : m.angle_min;
    const double last_angle = reversed ? m.angle_min : m.angle_max;
    // Zero is tested first, before it can be a divisor.
    if (increment == 0 || kTwoPi / increment > kMostStepsPerRevolution) {
        return refuse(why, "angle_increment " + number(m.angle_increment) + " is no step");
    }
    // A float increment seldom divides the circle exactly, hence the rounding: 0.00613592 gives
    // 1024 steps.
    const long long steps = std::llround(kTwoPi / increment);
    if (static_cast<long long>(n) > steps) {
        return refuse(why, std::to_string(n) + " ranges span more than a revolution of " +
                               std::to_string(steps) + " steps");
    }
    // Drivers differ in whether angle_max is the last range's angle or one
    // step beyond it; anything further off is no scan.
    const double span = last_angle - first_angle;
    // 681 ranges span 680 increments; with the tolerance of 1.5, both 680 and 681 are accepted and
    // 682 is not.
    const double expected = static_cast<double>(n - 1) * increment;
    if (std::fabs(span - expected) > 1.5 * increment) {
        return refuse(why, "angle_max " + number(m.angle_max) + " does not follow from angle_min " +
                               number(m.angle_min) + ", angle_increment " +
                               number(m.angle_increment) + " and " + std::to_string(n) + " ranges");
    }

    ScanGeometry& g = out.geometry;
    g = ScanGeometry();
    g.steps_per_revolution = static_cast<std::int32_t>(steps);
    g.first_step = 0;
    g.last_step = static_cast<std::int32_t>(n - 1);
    // The steps from the first range to angle 0: starting at -pi/2 with 1024 steps per revolution
    // gives 256. It is negative when the scan starts beyond angle 0.
    g.front_step = static_cast<std::int32_t>(-std::llround(first_angle / increment));
    g.min_distance = static_cast<std::int32_t>(std::max(NoEchoCode, millimetres(m.range_min)));
    g.max_distance = static_cast<std::int32_t>(millimetres(m.range_max));
    // A scan_time of 0.1 s gives 600 rpm. Limiting the value keeps a tiny scan_time from
    // overflowing the cast. Skipped frames cannot be told from a slower motor: 600 rpm with one
    // skip comes back as 300 rpm and no skips.
    g.scan_rpm = m.scan_time > 0 ? static_cast<std::int32_t>(std::llround(
                                       std::max(1.0, std::min(1e6, 60.0 / m.scan_time))))
                                 : 0;

    out.ranges.resize(n);
    out.intensities.resize(m.intensities.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = reversed ? n - 1 - i : i;
        const float v = m.ranges[from];
        // Compared in metres, before rounding. Infinity fails here and becomes the no-echo code,
        // while NaN and values below range_min become 0.
        if (v >= m.range_min && v <= m.range_max) {
            out.ranges[i] = millimetres(v);
        } else {
            out.ranges[i] = v > m.range_max ? NoEchoCode : 0;  // false for NaN
        }
        if (!m.intensities.empty()) {
            out.intensities[i] = intensityValue(m.intensities[from]);
        }
    }

    // Widened first, as the product does not fit 32 bits.
    out.host_time_ns = static_cast<std::int64_t>(m.stamp_sec) * kSecondNs + m.stamp_nanosec;
    out.sensor_time_ms = out.host_time_ns / 1000000;
    out.settings.mode = m.intensities.empty() ? ScanSettings::Stream : ScanSettings::Intensity;
    // The steps are numbered anew from 0 to match the geometry above, so messageSteps() selects
    // the whole scan again.
    out.settings.first_step = 0;
    out.settings.last_step = g.last_step;
    out.settings.cluster = 1;
    out.settings.frame_skips = 0;
    out.settings.scan_count = 0;
    return true;
}

}  // namespace vlo
