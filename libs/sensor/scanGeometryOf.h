#ifndef VLO_SCAN_GEOMETRY_OF_H
#define VLO_SCAN_GEOMETRY_OF_H

#include "scan/ScanGeometry.h"
#include "sensor/SensorParameter.h"

namespace vlo {

// The geometry of the scans of a sensor with these parameters: every field
// as the "PP" reply gave it (the whole model line, nonsense values too).
ScanGeometry scanGeometryOf(const SensorParameter& parameter);

}  // namespace vlo

#endif
