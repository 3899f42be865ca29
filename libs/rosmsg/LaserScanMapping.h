#ifndef VLO_LASER_SCAN_MAPPING_H
#define VLO_LASER_SCAN_MAPPING_H

#include <string>

#include "rosmsg/LaserScanMessage.h"
#include "scan/Scan.h"

namespace vlo {

// Between a Scan and a sensor_msgs/msg/LaserScan, both ways.
//
// A scan becomes a message (toMessage):
//   header.stamp      the scan's host time
//   header.frame_id   as given
//   angle_min/max     the angles of the requested first and last step
//                     (ScanSettings; the geometry's where the settings name
//                     no steps of the range array), 0 at the front step
//   angle_increment   one step: 2 pi / steps per revolution
//   time_increment    the scan period / steps per revolution
//   scan_time         the time between two sent scans: the scan period
//                     times (1 + frame skips)
//   range_min/max     the geometry's distance limits [m]
//   ranges            one per step [m]; a value the geometry calls a
//                     measurement as it is; at or beyond the maximum
//                     distance, and the no-echo code, +inf; every other
//                     error code (at or below the minimum distance) NaN
//   intensities       one per range when the scan has them, else empty
// Every float is the double result rounded once to float32.
//
// A message becomes a scan (toScan) when it makes sense as one: steps of
// angle_increment (negative: the arrays are reversed so that the angles
// grow), as many steps per revolution as 2 pi / |angle_increment| rounds
// to, the first range at step 0 with the front step where angle 0 falls
// (so the steps' angles match the message's to within half a step),
// distances in whole millimetres, a no-measurement reading beyond
// range_max or +inf as the no-echo code, any other (NaN, -inf, below
// range_min) as 0; the minimum distance is at least the no-echo code, so
// that neither ever counts as a measurement. host_time_ns and
// sensor_time_ms come from header.stamp.
//
// Threads: no state; call from any thread.
class LaserScanMapping {
public:
    // What the sensor sends for a step without an echo.
    static constexpr long NoEchoCode = 1;
    // The most ranges a message may carry to be taken as a scan.
    static constexpr std::size_t MostRanges = 1u << 20;

    // Replaces out by the message of scan.
    static void toMessage(const Scan& scan, const std::string& frame_id, LaserScanMessage& out);

    // Replaces out by the scan of message. False, out unspecified and *why
    // (may be null) saying what is wrong, for a message that is no scan: no
    // ranges or too many, intensities neither empty nor one per range, an
    // angle, a time or a limit that is not finite, an increment of 0, more
    // ranges than a revolution has steps, an angle_max that does not follow
    // from angle_min, the increment and the number of ranges, range_min
    // above range_max, a nanosecond count of a second or more.
    // sensor_id, sequence and settings.mode are the caller's (they are not
    // in the message); settings.mode is set to Stream or Intensity.
    static bool toScan(const LaserScanMessage& message, Scan& out, std::string* why = nullptr);

    // The steps toMessage() takes from scan: first..last (first > last when
    // none).
    static void messageSteps(const Scan& scan, int& first, int& last);
};

}  // namespace vlo

#endif
