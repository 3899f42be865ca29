#ifndef PYX_TESTS_TYPICAL_PARAMETER_H
#define PYX_TESTS_TYPICAL_PARAMETER_H

#include "scan/ScanGeometry.h"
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

// The same model as a scan's geometry, with its model line.
inline vlo::ScanGeometry typicalGeometry() {
    const vlo::SensorParameter p = typicalParameter();
    vlo::ScanGeometry g;
    g.model = "PYX-K7QB";
    g.min_distance = p.min_distance;
    g.max_distance = p.max_distance;
    g.steps_per_revolution = p.steps_per_revolution;
    g.first_step = p.first_step;
    g.last_step = p.last_step;
    g.front_step = p.front_step;
    g.scan_rpm = p.scan_rpm;
    return g;
}

}  // namespace pyxtest

#endif
