/*
 * Lets a test compare two whole parameter sets in one assertion. The model string is compared by
 * itself, the integer fields through a table of member pointers, and the differences gather in one
 * string that becomes the failure message.
 */
#ifndef PYX_TESTS_PARAMETER_CHECK_H
#define PYX_TESTS_PARAMETER_CHECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sensor/SensorParameter.h"

namespace pyxtest {

// Success when every field of `actual` equals that of `expected`; otherwise
// a failure that names each field that differs with both values.
inline ::testing::AssertionResult sameParameter(const vlo::SensorParameter& actual,
                                                const vlo::SensorParameter& expected) {
    struct Field {
        const char* name;
        std::int32_t vlo::SensorParameter::*member;
    };
    // A field is compared only if it has a row here, so a new integer member of SensorParameter
    // needs one too.
    static const Field fields[] = {
        {"min_distance", &vlo::SensorParameter::min_distance},
        {"max_distance", &vlo::SensorParameter::max_distance},
        {"steps_per_revolution", &vlo::SensorParameter::steps_per_revolution},
        {"first_step", &vlo::SensorParameter::first_step},
        {"last_step", &vlo::SensorParameter::last_step},
        {"front_step", &vlo::SensorParameter::front_step},
        {"scan_rpm", &vlo::SensorParameter::scan_rpm},
    };
    bool same = actual.model == expected.model;
    std::string differences =
        same ? std::string() : "model \"" + actual.model + "\" != \"" + expected.model + "\"; ";
    for (const Field& f : fields) {
        if (actual.*f.member != expected.*f.member) {
            same = false;
            // For 600 against an expected 2400 this adds "scan_rpm 600 != 2400; ".
            differences += std::string(f.name) + " " + std::to_string(actual.*f.member) +
                           " != " + std::to_string(expected.*f.member) + "; ";
        }
    }
    // << binds tighter than ?:, so the text goes to the failure alone.
    return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << differences;
}

}  // namespace pyxtest

#endif
