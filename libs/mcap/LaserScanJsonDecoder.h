#ifndef VLO_LASER_SCAN_JSON_DECODER_H
#define VLO_LASER_SCAN_JSON_DECODER_H

#include <cstddef>
#include <string>
#include <vector>

#include "rosmsg/LaserScanMessage.h"

namespace vlo {

// Reads a "foxglove.LaserScan" message in JSON encoding, as this project's
// tools and other tools write it:
//
//   {"timestamp":{"sec":S,"nsec":N},"frame_id":"...","pose":{...},
//    "start_angle":A0,"end_angle":A1,"ranges":[...],"intensities":[...]}
//
// into the fields of a LaserScanMessage, for LaserScanMapping to make a
// Scan of: timestamp to header.stamp, frame_id to header.frame_id,
// start_angle to angle_min, end_angle to angle_max, the increment between
// them, range_min 0 and range_max FoxgloveRangeMax (the message has no
// limits), ranges and intensities as float32. A null in ranges (how JSON
// writers put NaN) stays NaN: no measurement. Members may come in any order; unknown members are
// skipped. The pose is not used: the scan is drawn in its own frame.
//
// Any input is safe: nesting is bounded, every number is checked, and a
// message that is no LaserScan is refused with a reason.
//
// Threads: decode() keeps no state; any thread.
class LaserScanJsonDecoder {
public:
    // The range_max given to a message without limits [m]: every distance
    // a millimetre count of 32 bits holds.
    static constexpr float FoxgloveRangeMax = 2.0e6f;

    // Replaces out by the message's fields. False with *error.
    static bool decode(const char* data, std::size_t size, LaserScanMessage& out,
                       std::string* error);

    // The fields of a foxglove.LaserScan as a LaserScanMessage (both
    // decoders' last step). False with *error when the ranges are fewer
    // than two (the increment is unknown then) or intensities are neither
    // none nor one per range.
    static bool toMessage(double sec, double nsec, double start_angle, double end_angle,
                          const std::vector<double>& ranges, const std::vector<double>& intensities,
                          LaserScanMessage& out, std::string* error);
};

}  // namespace vlo

#endif
