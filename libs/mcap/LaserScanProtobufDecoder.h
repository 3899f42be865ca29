#ifndef VLO_LASER_SCAN_PROTOBUF_DECODER_H
#define VLO_LASER_SCAN_PROTOBUF_DECODER_H

#include <cstddef>
#include <string>

#include "rosmsg/LaserScanMessage.h"

namespace vlo {

// Reads a "foxglove.LaserScan" message in protobuf encoding, as the Foxglove
// SDKs write it:
//
//   google.protobuf.Timestamp timestamp = 1;  (seconds = 1, nanos = 2)
//   string frame_id = 2;  foxglove.Pose pose = 3;
//   double start_angle = 4;  double end_angle = 5;
//   repeated double ranges = 6;  repeated double intensities = 7;
//
// into the fields of a LaserScanMessage, as LaserScanJsonDecoder does with
// the JSON form. Repeated fields may come packed or not;
// unknown fields are skipped; a field given twice takes its last value.
//
// Any input is safe: every length is checked against the bytes left.
//
// Threads: decode() keeps no state; any thread.
class LaserScanProtobufDecoder {
public:
    // Replaces out by the message's fields. False with *error.
    static bool decode(const char* data, std::size_t size, LaserScanMessage& out,
                       std::string* error);
};

}  // namespace vlo

#endif
