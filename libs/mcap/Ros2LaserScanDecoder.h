#ifndef VLO_ROS2_LASER_SCAN_DECODER_H
#define VLO_ROS2_LASER_SCAN_DECODER_H

#include <cstddef>
#include <string>

#include "scan/Scan.h"

namespace vlo {

// Reads a ROS 2 "sensor_msgs/msg/LaserScan" message in CDR, as ROS 2 bags
// store it (message encoding "cdr"): a 4-byte encapsulation header (CDR
// little- or big-endian), then, aligned to their size from after that
// header:
//
//   header.stamp.sec (int32), header.stamp.nanosec (uint32),
//   header.frame_id (uint32 length with its NUL, the bytes),
//   angle_min, angle_max, angle_increment, time_increment, scan_time,
//   range_min, range_max (float32 each),
//   ranges, intensities (uint32 count, then float32 each).
//
// into a Scan: the stamp to sensor_time_ms, angle_min and angle_increment
// to the geometry, ranges [m] to millimetres by step with range_min and
// range_max as the valid range (ScanAngles says how), scan_time to the
// motor speed. frame_id is not used.
//
// Any input is safe: every count is checked against the bytes left before
// anything is allocated for it.
//
// Threads: decode() keeps no state; any thread.
class Ros2LaserScanDecoder {
public:
    // Fills scan's time stamp, geometry, settings, ranges and intensities
    // (the other fields are left alone). False with *error.
    static bool decode(const char* data, std::size_t size, Scan& scan, std::string* error);
};

}  // namespace vlo

#endif
