#ifndef VLO_LASER_SCAN_ENCODER_H
#define VLO_LASER_SCAN_ENCODER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan/Scan.h"
#include "scan/ScanGeometry.h"

namespace vlo {

// Turns a scan into a "foxglove.LaserScan" message in JSON encoding, the
// form that Foxglove and the other readers of MCAP files and of the
// Foxglove WebSocket protocol show without a plugin:
//
//   {"timestamp":{"sec":S,"nsec":N},"frame_id":"pyx",
//    "pose":{"position":{"x":0,"y":0,"z":0},
//            "orientation":{"x":0,"y":0,"z":0,"w":1}},
//    "start_angle":A0,"end_angle":A1,"ranges":[...],"intensities":[...]}
//
// Angles are radians, counterclockwise seen from above with 0 at the
// sensor's front step, as the viewer draws them: the geometry's
// stepToRadian() (0 when steps_per_revolution <= 0). Ranges are
// metres, one per step from the first to the last step, exact to the
// millimetre. A value below the sensor's min_distance is one of its error
// codes (no echo, too close, ...); it becomes 0, which lies outside the
// valid range of every LaserScan reader. JSON has no NaN, and Foxglove
// reads a null in a number array as 0 as well. Intensities are the
// sensor's own units, one per range, or an empty array when the scan has
// none.
//
// The pose is the identity: the frame_id names the sensor's own frame.
//
// Threads: encode() may run concurrently on one object; nothing changes it
// after construction.
class LaserScanEncoder {
public:
    // Schema name, its encoding and the message encoding, as channels and
    // advertisements carry them.
    static const char* const SchemaName;       // "foxglove.LaserScan"
    static const char* const SchemaEncoding;   // "jsonschema"
    static const char* const MessageEncoding;  // "json"
    // The JSON Schema of the message.
    static const std::string& schema();

    // geometry: the sensor's, for the angles and the error codes of the
    // scans given as arrays (the Scan form uses the scan's own).
    // frame_id: any text (it is escaped as JSON needs).
    explicit LaserScanEncoder(const ScanGeometry& geometry = ScanGeometry(),
                              std::string frame_id = "pyx");

    // Which time a scan's message carries [ns since the Unix epoch]: the
    // scan's host time unless a program maps the sensor's synchronised time
    // stamp onto the epoch instead (what pyx-capture documents).
    using TimeOf = std::function<std::uint64_t(const Scan&)>;
    // Scan::host_time_ns, 0 for a time before the epoch.
    static std::uint64_t hostTimeOf(const Scan& scan);

    // Replaces out by the message of scan, in its own geometry, at time_ns
    // [ns since the Unix epoch]: its ranges and intensities over the steps
    // its settings asked for (settings.first_step to settings.last_step).
    void encode(std::string& out, const Scan& scan, std::uint64_t time_ns) const;

    // Replaces out by the message of one scan.
    // time_ns: the scan's time, nanoseconds since the Unix epoch.
    // ranges [mm]: indexed by step, as a capture delivers them. Steps first
    // to last are taken, no further than ranges goes (a last cluster may run
    // past the requested range); first below 0 counts as 0. When nothing is
    // left, ranges is empty and both angles are first's.
    // intensities: indexed like ranges, or null / empty for none; a step
    // beyond its end reads 0.
    void encode(std::string& out, std::uint64_t time_ns, const std::vector<long>& ranges, int first,
                int last, const std::vector<long>* intensities = nullptr) const;
    std::string encode(std::uint64_t time_ns, const std::vector<long>& ranges, int first, int last,
                       const std::vector<long>* intensities = nullptr) const;

    // The angle of a step [rad], as the message carries it.
    double stepAngle(int step) const;

private:
    void encode(std::string& out, const ScanGeometry& geometry, std::uint64_t time_ns,
                const std::vector<long>& ranges, int first, int last,
                const std::vector<long>* intensities) const;
    static double stepAngle(const ScanGeometry& geometry, int step);

    ScanGeometry geometry_;
    std::string frame_json_;  // frame_id as a JSON string, quotes included
};

}  // namespace vlo

#endif
