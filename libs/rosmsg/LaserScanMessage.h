#ifndef VLO_LASER_SCAN_MESSAGE_H
#define VLO_LASER_SCAN_MESSAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vlo {

// One sensor_msgs/msg/LaserScan, field for field as ROS 2 defines it (with
// its std_msgs/msg/Header and builtin_interfaces/msg/Time), in the units
// the definition gives: angles in radians counterclockwise about z, times in
// seconds, ranges in metres. A value; copy it freely.
struct LaserScanMessage {
    // header.stamp: seconds and nanoseconds since the Unix epoch.
    std::int32_t stamp_sec = 0;
    std::uint32_t stamp_nanosec = 0;  // 0 .. 999999999
    std::string frame_id;             // header.frame_id

    float angle_min = 0;             // angle of the first range [rad]
    float angle_max = 0;             // angle of the last range [rad]
    float angle_increment = 0;       // between two ranges [rad]
    float time_increment = 0;        // between two ranges [s]
    float scan_time = 0;             // between two scans [s]
    float range_min = 0;             // [m]
    float range_max = 0;             // [m]
    std::vector<float> ranges;       // [m]; +inf, -inf and NaN are no measurement
    std::vector<float> intensities;  // the sensor's units; empty, or one per range

    // The names ROS 2 gives the type: "sensor_msgs/msg/LaserScan" in bags,
    // schemas and tools; "sensor_msgs::msg::dds_::LaserScan_" on DDS.
    static const char* const RosTypeName;
    static const char* const DdsTypeName;
    // The definition in the "ros2msg" form of ROS 2 bags: the LaserScan
    // definition followed by those of the types it uses (std_msgs/Header,
    // builtin_interfaces/Time), each after a line of 80 '=' and a line
    // "MSG: package/Type".
    static const std::string& definition();

    bool operator==(const LaserScanMessage& rhs) const;
    bool operator!=(const LaserScanMessage& rhs) const { return !(*this == rhs); }
};

}  // namespace vlo

#endif
