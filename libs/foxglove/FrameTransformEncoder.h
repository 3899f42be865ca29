#ifndef VLO_FRAME_TRANSFORM_ENCODER_H
#define VLO_FRAME_TRANSFORM_ENCODER_H

#include <cstdint>
#include <string>

#include "foxglove/SensorFrame.h"

namespace vlo {

// A sensor's place on the robot as a "foxglove.FrameTransform" message in
// JSON, from the robot's frame (SensorFrame::kRobotFrame) to the sensor's:
//
//   {"timestamp":{"sec":S,"nsec":N},"parent_frame_id":"base_link",
//    "child_frame_id":"pyx_1","translation":{"x":0.2,"y":-0.15,"z":0},
//    "rotation":{"x":0,"y":0,"z":0.7071...,"w":0.7071...}}
//
// The translation in metres, the rotation the pose's yaw about z. Stateless.
class FrameTransformEncoder {
public:
    static const char* const SchemaName;  // "foxglove.FrameTransform"
    // The topic the transforms go on: "/tf".
    static const char* const Topic;
    // The JSON Schema of the message.
    static const std::string& schema();

    // The message of frame at time_ns [ns since the Unix epoch].
    static std::string encode(const SensorFrame& frame, std::uint64_t time_ns);
};

}  // namespace vlo

#endif
