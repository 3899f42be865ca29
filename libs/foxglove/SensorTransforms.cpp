/*
 * Converts each sensor's planar pose into a stamped transform from the robot's frame.
 */
#include "foxglove/SensorTransforms.h"

namespace vlo {

std::vector<TfMessageCdr::Transform> SensorTransforms::of(const std::vector<SensorFrame>& sensors,
                                                          std::uint64_t time_ns) {
    std::vector<TfMessageCdr::Transform> transforms;
    for (const SensorFrame& sensor : sensors) {
        TfMessageCdr::Transform t;
        // Splits the stamp: 1500000000 ns becomes sec 1 and nanosec 500000000.
        t.sec = static_cast<std::int32_t>(time_ns / 1000000000u);
        t.nanosec = static_cast<std::uint32_t>(time_ns % 1000000000u);
        t.frame_id = SensorFrame::kRobotFrame;
        t.child_frame_id = sensor.frame_id;
        t.translation[0] = sensor.pose.xMm() / 1000.0;
        t.translation[1] = sensor.pose.yMm() / 1000.0;
        const SensorPose::Quaternion q = sensor.pose.rotation();
        // A yaw needs only z and w; the remaining components keep the Transform's initial values.
        t.rotation[2] = q.z;
        t.rotation[3] = q.w;
        transforms.push_back(t);
    }
    return transforms;
}

}  // namespace vlo
