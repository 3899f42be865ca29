#include "mcap/ScanMessageDecoder.h"

#include "mcap/LaserScanJsonDecoder.h"
#include "mcap/LaserScanProtobufDecoder.h"
#include "mcap/Ros2LaserScanDecoder.h"

namespace vlo {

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
    switch (kind_) {
        case FoxgloveJson:
            return LaserScanJsonDecoder::decode(data, size, scan, error);
        case FoxgloveProtobuf:
            return LaserScanProtobufDecoder::decode(data, size, scan, error);
        case Ros2Cdr:
            return Ros2LaserScanDecoder::decode(data, size, scan, error);
        case None:
            break;
    }
    *error = "the channel carries no scans";
    return false;
}

}  // namespace vlo
