/*
 * Holds the constant names and definition text of the message, and an equality that compares
 * floats by their bit patterns. The text is kept as a plain literal and turned into one shared
 * string on the first request. Equality checks the stamp and frame first and the two arrays last,
 * so messages that differ early never reach the array comparison.
 */
#include "rosmsg/LaserScanMessage.h"

#include <cstring>

namespace vlo {

namespace {

// Bitwise, so that NaN ranges compare equal to themselves.
bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    // The size test comes first because memcmp reads a.size() floats from both arrays. The empty
    // test keeps memcmp from being handed the null pointer that data() may return for an empty
    // vector.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Differs from == in two cases: a NaN equals a NaN of the same bits, and 0.0f does not equal
// -0.0f.
bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* const kDefinition =
    "# One revolution of a planar laser range sensor.\n"
    "# header.stamp is the time of the scan; the angles turn counterclockwise\n"
    "# about the z axis of header.frame_id, 0 along its x axis.\n"
    "std_msgs/Header header\n"
    "float32 angle_min        # angle of the first range [rad]\n"
    "float32 angle_max        # angle of the last range [rad]\n"
    "float32 angle_increment  # angle between two ranges [rad]\n"
    "float32 time_increment   # time between two ranges [s]\n"
    "float32 scan_time        # time between two scans [s]\n"
    "float32 range_min        # smallest valid range [m]\n"
    "float32 range_max        # largest valid range [m]\n"
    "float32[] ranges         # [m]; outside [range_min, range_max]: no measurement\n"
    "float32[] intensities    # the sensor's units; empty when it has none\n"
    "\n"
    "================================================================================\n"
    "MSG: std_msgs/Header\n"
    "# When and in which frame the data was taken.\n"
    "builtin_interfaces/Time stamp\n"
    "string frame_id\n"
    "\n"
    "================================================================================\n"
    "MSG: builtin_interfaces/Time\n"
    "# A time since the Unix epoch.\n"
    "int32 sec\n"
    "uint32 nanosec\n";

}  // namespace

const char* const LaserScanMessage::RosTypeName = "sensor_msgs/msg/LaserScan";
const char* const LaserScanMessage::DdsTypeName = "sensor_msgs::msg::dds_::LaserScan_";

const std::string& LaserScanMessage::definition() {
    // Built once on the first call, which C++11 makes safe across threads; the reference stays
    // valid until the program's static objects are destroyed.
    static const std::string text = kDefinition;
    return text;
}

bool LaserScanMessage::operator==(const LaserScanMessage& rhs) const {
    return stamp_sec == rhs.stamp_sec && stamp_nanosec == rhs.stamp_nanosec &&
           frame_id == rhs.frame_id && sameFloat(angle_min, rhs.angle_min) &&
           sameFloat(angle_max, rhs.angle_max) && sameFloat(angle_increment, rhs.angle_increment) &&
           sameFloat(time_increment, rhs.time_increment) && sameFloat(scan_time, rhs.scan_time) &&
           sameFloat(range_min, rhs.range_min) && sameFloat(range_max, rhs.range_max) &&
           sameFloats(ranges, rhs.ranges) && sameFloats(intensities, rhs.intensities);
}

}  // namespace vlo
