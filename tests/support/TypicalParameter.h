#ifndef PYX_TESTS_TYPICAL_PARAMETER_H
#define PYX_TESTS_TYPICAL_PARAMETER_H

#include "sensor/SensorParameter.h"

namespace pyxtest {

// The parameters of the common short-range model, as its "PP" reply gives
// them: 20..5600 mm, 1024 steps a turn, data at steps 44..725 with the front
// at 384, 600 rev/min. The model text is left empty.
inline vlo::SensorParameter typicalParameter() {
    vlo::SensorParameter p;
    p.min_distance = 20;
    p.max_distance = 5600;
    p.steps_per_revolution = 1024;
    p.first_step = 44;
    p.last_step = 725;
    p.front_step = 384;
    p.scan_rpm = 600;
    return p;
}

}  // namespace pyxtest

#endif
