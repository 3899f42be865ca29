#ifndef VLO_ROS2_TRANSFORM_PUBLISHER_H
#define VLO_ROS2_TRANSFORM_PUBLISHER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rosmsg/TfMessageCdr.h"

namespace vlo {

class DdsParticipant;

// The sensors' poses on the robot for ROS 2 nodes: one
// tf2_msgs/msg/TFMessage holding every transform, on "/tf_static", as
// ROS 2's static transform broadcaster puts it there. Its writer is
// reliable and transient local and keeps the last message, so that a node
// that subscribes later (tf2's listener, RViz) still gets the poses: they
// stay available as long as the publisher is open, and go with close().
//
// Threads: one thread for every call; DDS answers late subscribers on
// threads of its own.
class Ros2TransformPublisher {
public:
    // "/tf_static", on DDS "rt/tf_static".
    static const char* const Topic;

    Ros2TransformPublisher();
    ~Ros2TransformPublisher();
    Ros2TransformPublisher(const Ros2TransformPublisher&) = delete;
    Ros2TransformPublisher& operator=(const Ros2TransformPublisher&) = delete;

    // Joins domain (0 .. Ros2Domain::Most; negative: ROS_DOMAIN_ID, else
    // 0), creates the topic and its writer and writes transforms as one
    // message. False with what(): a bad domain or ROS_DOMAIN_ID, DDS
    // refusing (a bad CYCLONEDDS_URI), the write refused. Again while open:
    // the new message replaces the last one for later subscribers.
    bool publish(const std::vector<TfMessageCdr::Transform>& transforms, int domain = -1);
    // Leaves the domain; the transforms are no longer offered. Safe when
    // not open, and more than once.
    void close();
    bool isOpen() const { return participant_ != nullptr; }

    // The domain once publish() succeeded.
    int domain() const { return domain_; }
    // Subscribers matched now; 0 when not open.
    int subscribers() const;
    // Why publish() failed ("" when it did not).
    const std::string& what() const { return what_; }

private:
    std::unique_ptr<DdsParticipant> participant_;
    std::int32_t writer_ = 0;  // the DDS writer, under participant_
    int domain_ = 0;
    std::string what_;
};

}  // namespace vlo

#endif
