/*
 * Tests a sensor's step numbers one rule at a time and words only the first one broken;
 * PyxCtrl::capture() calls it before requesting a scan and adds the final full stop itself.
 */
#include "sensor/ParameterProblem.h"

namespace vlo {

namespace {

// The largest step a scan request can name (four digits).
constexpr int kLargestRequestStep = 9999;

}  // namespace

std::string parameterProblem(const SensorParameter& p) {
    if (p.steps_per_revolution <= 0) {
        return "the sensor reports " + std::to_string(p.steps_per_revolution) +
               " steps per revolution: its scans cannot be drawn";
    }
    // Once this has passed, first <= last holds, so the next test needs only the lower bound of
    // first and the upper bounds of last.
    if (p.first_step > p.last_step) {
        return "the sensor's first step (" + std::to_string(p.first_step) +
               ") lies after its last step (" + std::to_string(p.last_step) +
               "): no scan can be requested";
    }
    // Steps count from 0: with 1024 per revolution, last step 1023 passes and 1024 fails.
    if (p.first_step < 0 || p.last_step >= p.steps_per_revolution ||
        p.last_step > kLargestRequestStep) {
        return "the sensor's steps " + std::to_string(p.first_step) + "-" +
               std::to_string(p.last_step) + " lie outside its " +
               std::to_string(p.steps_per_revolution) +
               " steps per revolution: no scan can be requested";
    }
    return std::string();
}

}  // namespace vlo
