#ifndef VLO_PARAMETER_PROBLEM_H
#define VLO_PARAMETER_PROBLEM_H

#include <string>

#include "sensor/SensorParameter.h"

namespace vlo {

// Why no scan can be requested from a sensor with these parameters, in the
// words every program gives ("the sensor's first step (800) lies after its
// last step (725): no scan can be requested"); empty when scans can be
// requested: steps per revolution > 0 and 0 <= first step <= last step <
// steps per revolution, last step at most 9999 (the largest a request names).
std::string parameterProblem(const SensorParameter& parameter);

}  // namespace vlo

#endif
