#ifndef VLO_TF_MESSAGE_CDR_H
#define VLO_TF_MESSAGE_CDR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlo {

// tf2_msgs/msg/TFMessage, the message of "/tf_static": a list of
// geometry_msgs/TransformStamped, each the pose of a child frame in its
// parent frame at a time. Written in little-endian CDR (encapsulation
// 00 01 00 00, each field aligned to its size from the end of the header,
// the float64 fields to 8), with its definition as ROS 2 bags store it
// (message encoding "cdr", schema encoding "ros2msg").
//
// Threads: no state; call from any thread.
class TfMessageCdr {
public:
    static const char* const RosTypeName;  // "tf2_msgs/msg/TFMessage"

    struct Transform {
        std::int32_t sec = 0;  // header.stamp
        std::uint32_t nanosec = 0;
        std::string frame_id;               // the parent frame
        std::string child_frame_id;         // the frame placed
        double translation[3] = {0, 0, 0};  // x, y, z [m]
        double rotation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    };

    // The message definition, with the definitions it uses.
    static const std::string& definition();
    // Replaces out by the serialized message of transforms.
    static void encode(const std::vector<Transform>& transforms, std::string& out);
    // Reads a serialized message in either byte order into transforms.
    // False with *why (may be null) for a message that is no TFMessage in
    // plain CDR (a length past the end, a string without its NUL).
    static bool decode(const void* data, std::size_t size, std::vector<Transform>& transforms,
                       std::string* why = nullptr);
};

}  // namespace vlo

#endif
