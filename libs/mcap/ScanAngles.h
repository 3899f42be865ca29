#ifndef VLO_SCAN_ANGLES_H
#define VLO_SCAN_ANGLES_H

#include <cstddef>
#include <string>
#include <vector>

#include "scan/Scan.h"

namespace vlo {

// A scan as other tools' messages carry it: the bearing of the first value,
// the angle between two values, and the values at equal steps from there,
// distances in metres. Made into a Scan indexed by step with a geometry the
// viewer can draw.
//
// The geometry: steps_per_revolution = round(2 pi / |increment|); the step
// at angle 0 is front_step; the first value's step is front_step +
// round(angle_first / increment), the start angle taken modulo a
// revolution; front_step is chosen as small as it can be with first_step
// at 0 or above. A clockwise scan (increment < 0) is turned around so that
// steps count counterclockwise, as they do for the sensor.
//
// Distances: metres to millimetres, rounded. A value that is no
// measurement becomes the error code 0: NaN, an infinity, a negative value,
// one below range_min or above range_max [m] (where those are given: a
// limit of 0 or less or a non-finite one counts as none), one of 2^31 mm
// or more. Intensities: rounded to integers; non-finite and negative ones
// become 0.
struct ScanAngles {
    // Largest steps per revolution and values per scan that are taken:
    // larger ones are refused, so a hostile message costs bounded memory.
    static constexpr int kMaxSteps = 1 << 20;

    double angle_first = 0;  // [rad] counterclockwise from the front
    double increment = 0;    // [rad] between two values; not 0
    double range_min = 0;    // [m]; <= 0 or not finite: none
    double range_max = 0;    // [m]; <= 0 or not finite: none

    // Fills scan's geometry, settings, ranges and intensities (intensities
    // may be empty or as long as ranges; other lengths are refused). False
    // with the reason in *error when the angles cannot make a geometry.
    bool fill(const std::vector<float>& ranges_m, const std::vector<float>& intensities, Scan& scan,
              std::string* error) const;
    bool fill(const std::vector<double>& ranges_m, const std::vector<double>& intensities,
              Scan& scan, std::string* error) const;
};

}  // namespace vlo

#endif
