#ifndef VLO_SCAN_CHANNEL_METADATA_H
#define VLO_SCAN_CHANNEL_METADATA_H

#include <cstddef>
#include <map>
#include <string>

#include "scan/Scan.h"

namespace vlo {

// What a scan channel's metadata (the MCAP channel record's string map)
// tells about its scans beyond what a LaserScan message carries: the
// sensor's geometry and the settings the scans were captured with. A
// LaserScan holds only the angles of the steps it carries, so without this
// a scan read back starts at step 0, with none of the sensor's first step,
// front step, step count, distance limits or cluster.
//
// The keys are this project's own, "pyx." followed by the field's name:
//   pyx.model, pyx.min_distance, pyx.max_distance [mm],
//   pyx.steps_per_revolution, pyx.first_step, pyx.last_step,
//   pyx.front_step, pyx.scan_rpm [rev/min]   (ScanGeometry)
//   pyx.mode ("single", "stream", "intensity"), pyx.range_first,
//   pyx.range_last, pyx.cluster, pyx.frame_skips, pyx.scan_count
//                                            (ScanSettings)
// every number in decimal. Other tools ignore them; files of other tools
// do not have them and read as before.
//
// Besides, pyx.place: the channel's place among the file's scan channels
// (0, 1, ...: the order of the sensors the writer was given). The records
// come in the order of the sensors' first scans; a reader lists the
// channels by their places (McapScanIndex).
//
// The channel is described by the scans it starts with: a later change of
// the settings shows in each message's steps (its first and last step
// follow from its angles) but not in its cluster.
//
// Threads: a value; no state shared between objects.
class ScanChannelMetadata {
public:
    // The metadata describing scan's channel.
    static std::map<std::string, std::string> of(const Scan& scan);
    // Sets the channel's place (pyx.place) in metadata.
    static void setPlace(std::map<std::string, std::string>& metadata, std::size_t place);
    // The place a channel's metadata gives; -1 when it gives none.
    static long long placeOf(const std::map<std::string, std::string>& metadata);

    // Reads a channel's metadata: true when it holds a whole description
    // (every key above, each a number where one is due, a usable
    // geometry); else false and described() stays false.
    bool read(const std::map<std::string, std::string>& metadata);
    bool described() const { return described_; }
    const ScanGeometry& geometry() const { return geometry_; }
    const ScanSettings& settings() const { return settings_; }

    // Puts a scan decoded from one of the channel's messages
    // (LaserScanMapping::toScan: its first range at step 0) onto the
    // described geometry: its ranges and intensities at their steps in
    // arrays of geometry().stepCount() (Scan), 0 elsewhere; the
    // geometry and the settings as described, the first and last step as
    // the message's angles say. A scan whose angles do not fit the
    // geometry (another step size, steps outside it), or a channel not
    // described, is left as it is. Returns whether it was put.
    bool apply(Scan& scan) const;

private:
    bool described_ = false;
    ScanGeometry geometry_;
    ScanSettings settings_;
};

}  // namespace vlo

#endif
