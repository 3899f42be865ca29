/*
 * Picks a decoder by a channel's schema name and encoding and turns message bytes into a Scan.
 * kindOf() gives the kind that the object is built with, and the private message() switches on it
 * to fill a LaserScanMessage. decode() passes that on to the common mapping, while frameId() takes
 * only the frame name from it.
 */
#include "mcap/ScanMessageDecoder.h"

#include "mcap/LaserScanJsonDecoder.h"
#include "mcap/LaserScanProtobufDecoder.h"
#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"

namespace vlo {

// Both names must match exactly, case included; a known schema in another encoding gives None.
ScanMessageDecoder::Kind ScanMessageDecoder::kindOf(const std::string& schema_name,
                                                    const std::string& message_encoding) {
    if (schema_name == "foxglove.LaserScan" && message_encoding == "json") {
        return FoxgloveJson;
    }
    if (schema_name == "foxglove.LaserScan" && message_encoding == "protobuf") {
        return FoxgloveProtobuf;
    }
    // ROS 2 names the type with and without its "msg" part.
    if ((schema_name == "sensor_msgs/msg/LaserScan" || schema_name == "sensor_msgs/LaserScan") &&
        message_encoding == "cdr") {
        return Ros2Cdr;
    }
    return None;
}

const char* ScanMessageDecoder::kindName(Kind kind) {
    switch (kind) {
        case FoxgloveJson:
            return "foxglove.LaserScan (json)";
        case FoxgloveProtobuf:
            return "foxglove.LaserScan (protobuf)";
        case Ros2Cdr:
            return "sensor_msgs/msg/LaserScan (cdr)";
        case None:
            break;
    }
    return "no scans";
}

bool ScanMessageDecoder::decode(const char* data, std::size_t size, Scan& scan,
                                std::string* error) const {
    LaserScanMessage m;
    // The mapping runs only on a message that was read, so *error comes from whichever of the two
    // steps failed.
    return message(data, size, m, error) && LaserScanMapping::toScan(m, scan, error);
}

bool ScanMessageDecoder::frameId(const char* data, std::size_t size, std::string& frame_id,
                                 std::string* error) const {
    // The whole message is decoded to get this one field, at the cost of its arrays too; frame_id
    // is left unchanged on failure.
    LaserScanMessage m;
    if (!message(data, size, m, error)) {
        return false;
    }
    frame_id = m.frame_id;
    return true;
}

bool ScanMessageDecoder::message(const char* data, std::size_t size, LaserScanMessage& message,
                                 std::string* error) const {
    bool read = false;
    switch (kind_) {
        case FoxgloveJson:
            read = LaserScanJsonDecoder::decode(data, size, message, error);
            break;
        case FoxgloveProtobuf:
            read = LaserScanProtobufDecoder::decode(data, size, message, error);
            break;
        case Ros2Cdr:
            read = LaserScanCdr::decode(data, size, message, error);
            // The prefix is put before the text the decoder left, so error must point to a string
            // here.
            if (!read) {
                *error = "not a LaserScan in CDR: " + *error;
            }
            break;
        case None:
            *error = "the channel carries no scans";
            break;
    }
    return read;
}

}  // namespace vlo
