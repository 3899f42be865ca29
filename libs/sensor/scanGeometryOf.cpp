/*
 * Copies sensor parameters field by field into a scan geometry, without range checks.
 */
#include "sensor/scanGeometryOf.h"

namespace vlo {

ScanGeometry scanGeometryOf(const SensorParameter& parameter) {
    ScanGeometry g;
    g.model = parameter.model;
    // The RangeSensor form of rangesToPoints() replaces both limits with minDistance() and
    // maxDistance().
    g.min_distance = parameter.min_distance;
    g.max_distance = parameter.max_distance;
    g.steps_per_revolution = parameter.steps_per_revolution;
    g.first_step = parameter.first_step;
    g.last_step = parameter.last_step;
    g.front_step = parameter.front_step;
    g.scan_rpm = parameter.scan_rpm;
    return g;
}

}  // namespace vlo
