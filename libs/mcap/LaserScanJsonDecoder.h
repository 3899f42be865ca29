#ifndef VLO_LASER_SCAN_JSON_DECODER_H
#define VLO_LASER_SCAN_JSON_DECODER_H

#include <string>
#include <vector>

#include "scan/Scan.h"

namespace vlo {

// Reads a "foxglove.LaserScan" message in JSON encoding, as this project's
// tools and other tools write it:
//
//   {"timestamp":{"sec":S,"nsec":N},"frame_id":"...","pose":{...},
//    "start_angle":A0,"end_angle":A1,"ranges":[...],"intensities":[...]}
//
// into a Scan: timestamp to sensor_time_ms, the angles to the geometry and
// the ranges [m] to millimetres by step, as ScanAngles says. A null in
// ranges (how JSON writers put NaN) is the error code 0. Members may come
// in any order; unknown members are skipped. The pose is not used: the
// scan is drawn in its own frame.
//
// Any input is safe: nesting is bounded, every number is checked, and a
// message that is no LaserScan is refused with a reason.
//
// Threads: decode() keeps no state; any thread.
class LaserScanJsonDecoder {
public:
    // Fills scan's time stamp, geometry, settings, ranges and intensities
    // (the other fields are left alone). False with *error.
    static bool decode(const char* data, std::size_t size, Scan& scan, std::string* error);
};

}  // namespace vlo

#endif
