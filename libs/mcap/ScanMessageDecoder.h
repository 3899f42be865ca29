#ifndef VLO_SCAN_MESSAGE_DECODER_H
#define VLO_SCAN_MESSAGE_DECODER_H

#include <cstddef>
#include <string>

#include "rosmsg/LaserScanMessage.h"
#include "scan/Scan.h"

namespace vlo {

// Which scan messages a channel carries, from its schema and encodings, and
// their decoding into Scans: "foxglove.LaserScan" in "json"
// (LaserScanJsonDecoder) or "protobuf" (LaserScanProtobufDecoder), and
// "sensor_msgs/msg/LaserScan" in "cdr" (LaserScanCdr, with the schema in
// "ros2msg" or without one). Each becomes a LaserScanMessage first, and
// LaserScanMapping::toScan makes the Scan of it: one mapping of angles,
// limits and values for every kind (its header says how).
//
// Threads: a value; decode() keeps no state.
class ScanMessageDecoder {
public:
    enum Kind { None, FoxgloveJson, FoxgloveProtobuf, Ros2Cdr };

    ScanMessageDecoder() = default;
    explicit ScanMessageDecoder(Kind kind) : kind_(kind) {}

    // The kind of a channel's messages; None for anything else.
    static Kind kindOf(const std::string& schema_name, const std::string& message_encoding);
    // "foxglove.LaserScan (json)", "foxglove.LaserScan (protobuf)",
    // "sensor_msgs/msg/LaserScan (cdr)".
    static const char* kindName(Kind kind);

    Kind kind() const { return kind_; }
    // Fills scan's time stamps, geometry, settings, ranges and intensities.
    // False with *error (also for None).
    bool decode(const char* data, std::size_t size, Scan& scan, std::string* error) const;
    // The message's header.frame_id ("" where the kind carries none: the
    // protobuf decoder reads no frame). False with *error as decode().
    bool frameId(const char* data, std::size_t size, std::string& frame_id,
                 std::string* error) const;

private:
    bool message(const char* data, std::size_t size, LaserScanMessage& out,
                 std::string* error) const;
    Kind kind_ = None;
};

}  // namespace vlo

#endif
