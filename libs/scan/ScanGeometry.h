#ifndef VLO_SCAN_GEOMETRY_H
#define VLO_SCAN_GEOMETRY_H

#include <cstdint>
#include <string>

namespace vlo {

// What a sensor model's scans look like: the one place for the arithmetic
// between a step and its angle, the steps that carry data, the distance
// limits and the blind sector. A value; copy it freely.
//
// Angles are radians, counterclockwise about the sensor's z axis from its
// front (step front_step is angle 0). Distances are millimetres.
//
// The numbers are taken as the sensor reports them, also when they are
// nonsense (0 steps per revolution, first step after the last): every
// function is defined for every value, and usable() says whether scans can
// be drawn and requested at all.
struct ScanGeometry {
    std::string model;              // the sensor's model line; may be empty
    std::int32_t min_distance = 0;  // smallest valid distance [mm]
    std::int32_t max_distance = 0;  // largest valid distance [mm]
    std::int32_t steps_per_revolution = 0;
    std::int32_t first_step = 0;  // first step carrying data
    std::int32_t last_step = 0;   // last step carrying data
    std::int32_t front_step = 0;  // the step at angle 0
    std::int32_t scan_rpm = 600;  // motor speed [rev/min]

    // (step - front_step) * 2 pi / steps_per_revolution. Not finite when
    // steps_per_revolution is 0.
    double stepToRadian(int step) const;
    // The inverse, truncated toward zero and clamped to [0, last_step].
    // Defined for every input, NaN and infinities included.
    int radianToStep(double radian) const;
    // 2 pi / steps_per_revolution; 0 when steps_per_revolution <= 0.
    double angleIncrement() const;

    // last_step + 1 (at least 0, at most the largest int): the length of a
    // full range array.
    int stepCount() const;
    // first_step <= step <= last_step.
    bool carriesData(int step) const;
    // min_distance < range < max_distance: a range that is a measurement,
    // not an error code or a reading beyond the limit.
    bool measures(long range_mm) const;

    // 60000 / scan_rpm [ms]: the time between two scans; 1 when scan_rpm <= 0.
    int scanPeriodMsec() const;
    // The time between two adjacent steps [s]: scan period / steps per
    // revolution; 0 when either is not positive.
    double stepTimeSec() const;

    // The sector without data, from the last step's angle counterclockwise
    // to the first step's angle plus one revolution [rad]. Both 0 when the
    // geometry is not usable.
    double blindSectorStart() const;
    double blindSectorEnd() const;

    // Scans can be requested and drawn: steps per revolution > 0 and
    // 0 <= first_step <= last_step < steps_per_revolution.
    bool usable() const;

    bool operator==(const ScanGeometry& rhs) const;
    bool operator!=(const ScanGeometry& rhs) const { return !(*this == rhs); }
};

}  // namespace vlo

#endif
