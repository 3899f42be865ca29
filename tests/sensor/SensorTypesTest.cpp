/*
 * Pins the defaults of a freshly built SensorParameter and CaptureSettings and the numbers behind
 * the capture mode and capture type enumerators, so that a changed initialiser or a reordered enum
 * fails here.
 */
#include <gtest/gtest.h>

#include "sensor/CaptureMode.h"
#include "sensor/CaptureSettings.h"
#include "sensor/SensorParameter.h"

namespace {

TEST(SensorTypes, DefaultsAndEnumeratorValues) {
    const vlo::SensorParameter p;
    EXPECT_TRUE(p.model.empty());
    EXPECT_EQ(p.min_distance, 0);
    EXPECT_EQ(p.max_distance, 0);
    EXPECT_EQ(p.steps_per_revolution, 0);
    EXPECT_EQ(p.first_step, 0);
    EXPECT_EQ(p.last_step, 0);
    EXPECT_EQ(p.front_step, 0);
    EXPECT_EQ(p.scan_rpm, 600);

    // The type starts at 0, the number of TypeUnknown, while the fields in the loop start at -1,
    // so an unset one differs from 0.
    const vlo::CaptureSettings s;
    EXPECT_EQ(s.type, 0);
    for (int v : {s.status, s.timestamp, s.range_first, s.range_last, s.line_group, s.frame_skips,
                  s.capture_times, s.data_bytes}) {
        EXPECT_EQ(v, -1);
    }

    // The dialog's mode buttons and recorded logs use these numbers.
    EXPECT_EQ(vlo::ManualCapture, 0);
    EXPECT_EQ(vlo::AutoCapture, 1);
    EXPECT_EQ(vlo::IntensityCapture, 2);
    EXPECT_EQ(vlo::TypeUnknown, 0);
    EXPECT_EQ(vlo::TypeGD, 2);
    EXPECT_EQ(vlo::TypeMD, 4);
    EXPECT_EQ(vlo::TypeME, 6);
    EXPECT_EQ(vlo::TypeMxAck, 7);
    EXPECT_EQ(vlo::TypeInvalid, 8);
}

}  // namespace
