#ifndef VLO_SCAN_H
#define VLO_SCAN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/ScanGeometry.h"
#include "scan/ScanSettings.h"

namespace vlo {

// One scan of one sensor, as a value that flows from a source to its sinks.
//
// Sources hand scans out as std::shared_ptr<const Scan>: once published a
// scan never changes, so any number of sinks on any threads may read it at
// once without a copy and without a lock.
struct Scan {
    // Which sensor: the session's name of it ("pyx_1", "pyx_2", ...), or
    // empty where a process holds one sensor only.
    std::string sensor_id;
    // 1, 2, ... counting every scan the sensor sent since its stream began,
    // also those that were damaged or dropped: a gap means scans were lost.
    std::uint64_t sequence = 0;
    // When the host received the scan's last byte [ns since the Unix epoch];
    // for a scan from a file, the time it was received when recorded. Scans
    // of several sensors are ordered by it.
    std::int64_t host_time_ns = 0;
    // The sensor's own time stamp of the scan [ms], as the controller
    // delivers it (host milliseconds once the time stamps were synchronised).
    std::int64_t sensor_time_ms = 0;

    ScanGeometry geometry;
    ScanSettings settings;

    // Indexed by step, geometry.stepCount() long where the source knows the
    // geometry: 0 below the requested first step and beyond its last; each
    // value of a cluster repeated over its steps [mm]. Values at or below
    // geometry.min_distance are the sensor's error codes.
    std::vector<long> ranges;
    // Laid out as ranges; empty when the scan was captured without them.
    std::vector<long> intensities;

    bool hasIntensities() const { return !intensities.empty(); }
};

using ScanPtr = std::shared_ptr<const Scan>;

}  // namespace vlo

#endif
