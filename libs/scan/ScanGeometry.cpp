/*
 * Converts between steps and angles and derives timing and the blind sector from the numbers a
 * sensor reports. Those numbers may be nonsense, so the functions that divide to an integer or
 * promise a finite result test the divisor or saturate first. usable() is the stricter test of the
 * step layout, and the blind sector relies on it.
 */
#include "scan/ScanGeometry.h"

#include <cmath>
#include <limits>

namespace vlo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Truncates toward zero into the int range; NaN gives 0.
long long truncateSaturating(double v) {
    // NaN must go first: both comparisons below are false for it, and casting it to an integer is
    // undefined.
    if (!(v == v)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    if (v <= lo) {
        return std::numeric_limits<int>::min();
    }
    if (v >= hi) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<long long>(v);
}

}  // namespace

double ScanGeometry::stepToRadian(int step) const {
    return (static_cast<double>(step) - front_step) * 2.0 * kPi / steps_per_revolution;
}

int ScanGeometry::radianToStep(double radian) const {
    // The sum is taken in 64 bits after saturating, so no angle overflows.
    long long step = truncateSaturating(steps_per_revolution * radian / (2.0 * kPi));
    // With 1440 steps and front_step 720, 1 rad is 229.18 steps, cut to 229, so step 949; -1 rad
    // gives 491.
    step += front_step;
    if (step > last_step) {
        step = last_step;
    }
    // Comes after the upper clamp, so a negative last_step still gives 0.
    if (step < 0) {
        step = 0;
    }
    return static_cast<int>(step);
}

double ScanGeometry::angleIncrement() const {
    return steps_per_revolution > 0 ? 2.0 * kPi / steps_per_revolution : 0.0;
}

int ScanGeometry::stepCount() const {
    if (last_step < 0) {
        return 0;
    }
    // The largest step there is: one step fewer than the count, not past it.
    return last_step == std::numeric_limits<std::int32_t>::max() ? last_step : last_step + 1;
}

bool ScanGeometry::carriesData(int step) const {
    return first_step <= step && step <= last_step;
}

bool ScanGeometry::measures(long range_mm) const {
    return min_distance < range_mm && range_mm < max_distance;
}

int ScanGeometry::scanPeriodMsec() const {
    return scan_rpm > 0 ? 60000 / scan_rpm : 1;
}

double ScanGeometry::stepTimeSec() const {
    if (scan_rpm <= 0 || steps_per_revolution <= 0) {
        return 0.0;
    }
    // Divided as doubles: 600 rev/min and 1440 steps give 0.1 s / 1440, about 69 microseconds.
    return 60.0 / scan_rpm / steps_per_revolution;
}

double ScanGeometry::blindSectorStart() const {
    return usable() ? stepToRadian(last_step) : 0.0;
}

double ScanGeometry::blindSectorEnd() const {
    // The added revolution keeps the end past the start: with 360 steps, front 180, first 45 and
    // last 315, the sector runs from 135 to 225 degrees.
    return usable() ? stepToRadian(first_step) + 2.0 * kPi : 0.0;
}

bool ScanGeometry::usable() const {
    return steps_per_revolution > 0 && 0 <= first_step && first_step <= last_step &&
           last_step < steps_per_revolution;
}

bool ScanGeometry::operator==(const ScanGeometry& rhs) const {
    return model == rhs.model && min_distance == rhs.min_distance &&
           max_distance == rhs.max_distance && steps_per_revolution == rhs.steps_per_revolution &&
           first_step == rhs.first_step && last_step == rhs.last_step &&
           front_step == rhs.front_step && scan_rpm == rhs.scan_rpm;
}

}  // namespace vlo
