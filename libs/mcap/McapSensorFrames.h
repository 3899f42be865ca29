#ifndef VLO_MCAP_SENSOR_FRAMES_H
#define VLO_MCAP_SENSOR_FRAMES_H

#include <string>
#include <vector>

#include "mcap/McapReader.h"

namespace vlo {

// Where the sensors of a file's scan channels sit, from what the file
// holds: each sensor's frame (the frame_id of its scans) and the transform
// to that frame on the file's transform channels: "foxglove.FrameTransform"
// in JSON (FrameTransformJsonDecoder), "tf2_msgs/msg/TFMessage" in CDR
// (TfMessageCdr; "/tf_static" or "/tf"). Where several transforms name a
// frame, the last one in log time counts. Only a transform straight to the
// sensor's frame places it: chains of frames are not followed.
//
// Threads: no state; the reader is the caller's.
class McapSensorFrames {
public:
    enum Kind { None, FoxgloveJson, Ros2Cdr };

    struct Sensor {
        std::string sensor_id;     // the channel's topic, as its scans carry it
        std::string frame_id;      // of its scans; empty where they name none
        bool placed = false;       // the file holds a transform to frame_id
        std::string parent_frame;  // the frame it is placed in ("base_link")
        double x_mm = 0;           // its origin in parent_frame [mm]
        double y_mm = 0;
        double yaw_deg = 0;  // its heading about z, counter-clockwise, (-180, 180]
    };

    // The kind of a channel's transforms; None for anything else.
    static Kind kindOf(const std::string& schema_name, const std::string& message_encoding);

    // Places sensors (their sensor_id and frame_id filled) with the
    // transforms of refs, messages of channels whose kind is not None, in
    // reader (open). A transform that cannot be read is passed over: the
    // first such is said in *damage (may be null; left as it was when all
    // could be read).
    static void place(McapReader& reader, const std::vector<McapReader::MessageRef>& refs,
                      std::vector<Sensor>& sensors, std::string* damage);
};

}  // namespace vlo

#endif
