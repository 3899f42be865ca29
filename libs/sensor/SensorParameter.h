#ifndef VLO_SENSOR_PARAMETER_H
#define VLO_SENSOR_PARAMETER_H

#include <cstdint>
#include <string>

namespace vlo {

// The sensor's fixed parameters as its "PP" reply reports them.
struct SensorParameter {
    std::string model;              // first PP line; the name is the part before "("
    std::int32_t min_distance = 0;  // smallest valid distance [mm]
    std::int32_t max_distance = 0;  // largest valid distance [mm]
    std::int32_t steps_per_revolution = 0;
    std::int32_t first_step = 0;  // first step index carrying data
    std::int32_t last_step = 0;   // last step index carrying data
    std::int32_t front_step = 0;  // step pointing to the sensor's front (angle 0)
    std::int32_t scan_rpm = 600;  // motor speed [rev/min]
};

}  // namespace vlo

#endif
