#ifndef VLO_SENSOR_TRANSFORMS_H
#define VLO_SENSOR_TRANSFORMS_H

#include <cstdint>
#include <vector>

#include "foxglove/SensorFrame.h"
#include "rosmsg/TfMessageCdr.h"

namespace vlo {

// The sensors' poses as the transforms of a tf2_msgs/msg/TFMessage: from
// the robot's frame (SensorFrame::kRobotFrame) to each sensor's frame, the
// translation in metres and the yaw as a rotation about z. What the ROS 2
// profile's "/tf_static" channel and the ROS 2 topic "/tf_static" carry.
// Stateless.
class SensorTransforms {
public:
    // One transform for each sensor, in their order, stamped time_ns [ns
    // since the Unix epoch].
    static std::vector<TfMessageCdr::Transform> of(const std::vector<SensorFrame>& sensors,
                                                   std::uint64_t time_ns);
};

}  // namespace vlo

#endif
