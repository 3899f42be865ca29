#ifndef VLO_SENSOR_FRAME_H
#define VLO_SENSOR_FRAME_H

#include <string>

#include "coordinates/SensorPose.h"

namespace vlo {

// One sensor of a run with several: the scans whose Scan::sensor_id is
// sensor_id go to topic, in the frame frame_id, which sits at pose in the
// robot's frame (kRobotFrame).
struct SensorFrame {
    // The parent of every sensor's frame.
    static constexpr const char* kRobotFrame = "base_link";

    std::string sensor_id;  // "pyx_1"
    std::string topic;      // "/pyx_1/scan"
    std::string frame_id;   // "pyx_1"
    SensorPose pose;
};

}  // namespace vlo

#endif
