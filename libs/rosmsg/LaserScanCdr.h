#ifndef VLO_LASER_SCAN_CDR_H
#define VLO_LASER_SCAN_CDR_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "rosmsg/LaserScanMessage.h"

namespace vlo {

// A LaserScan in the serialized form ROS 2 puts on DDS and into bags
// (message encoding "cdr"): a 4-byte encapsulation header, then the fields
// in plain CDR (XCDR version 1), each aligned to its size counted from the
// end of the header. A string is its length with the final NUL, its bytes
// and the NUL; a sequence is its length and its elements.
//
// Threads: no state; call from any thread.
class LaserScanCdr {
public:
    // The message in little-endian CDR (encapsulation 00 01 00 00), the form
    // ROS 2 writes on the usual machines. Replaces out. Sequences longer
    // than 2^32 - 1 elements cannot be written: false then, out empty.
    static bool encode(const LaserScanMessage& message, std::string& out);

    // Reads a serialized message in either byte order (encapsulation
    // 00 00: big-endian, 00 01: little-endian). False for an unknown
    // encapsulation, a length that runs past the end and a string without
    // its NUL; what the values mean (intensities as many as the ranges, sane
    // angles) is the mapping's check, not this one. Bytes after the last
    // field (padding) are allowed. On false, *why (may be null) names the
    // fault and message is left in an unspecified state. data may be null
    // only when size is 0.
    static bool decode(const void* data, std::size_t size, LaserScanMessage& message,
                       std::string* why = nullptr);
};

}  // namespace vlo

#endif
