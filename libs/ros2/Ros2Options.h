#ifndef VLO_ROS2_OPTIONS_H
#define VLO_ROS2_OPTIONS_H

#include <string>

namespace vlo {

// Which LaserScan topic, where, and how: for Ros2ScanSink and
// Ros2ScanSource.
struct Ros2Options {
    // The ROS 2 topic name: "/scan", or relative ("scan", taken as "/scan").
    // On DDS it is "rt" followed by the name ("rt/scan").
    std::string topic = "/scan";
    // The ROS 2 domain (0 .. Ros2Domain::Most); negative: ROS_DOMAIN_ID,
    // or 0 where it is not set.
    int domain = -1;
    // The sensor-data QoS of ROS 2 (best effort, volatile, keep last 5)
    // unless true: reliable, volatile, keep last 5. A reliable subscriber
    // receives nothing from a best-effort publisher.
    bool reliable = false;
    // header.frame_id of the messages a sink publishes.
    std::string frame_id = "laser";
};

}  // namespace vlo

#endif
