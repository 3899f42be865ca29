/*
 * Gives sensors a position and heading in the plane from the transform messages of a file.
 * Messages are taken in log time order, decoded into one common transform type and matched to
 * sensors by child frame, so the latest match wins. The sensors' frame ids must be filled in
 * beforehand. A message that cannot be read is skipped, and only the first such failure is
 * described.
 */
#include "mcap/McapSensorFrames.h"

#include <algorithm>
#include <cmath>

#include "mcap/FrameTransformJsonDecoder.h"
#include "rosmsg/TfMessageCdr.h"

namespace vlo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The transforms of one message of a channel of kind; false with *why.
bool transformsOf(McapSensorFrames::Kind kind, const McapReader::Message& m,
                  std::vector<TfMessageCdr::Transform>& out, std::string* why) {
    if (kind == McapSensorFrames::Ros2Cdr) {
        // The reason is extended in place, so why must not be null.
        if (!TfMessageCdr::decode(m.data.data(), m.data.size(), out, why)) {
            *why = "not a TFMessage in CDR: " + *why;
            return false;
        }
        return true;
    }
    // One fresh element, as this form carries a single transform; nothing from the previous
    // message stays in the reused vector.
    out.assign(1, TfMessageCdr::Transform());
    return FrameTransformJsonDecoder::decode(m.data.data(), m.data.size(), out[0], why);
}

// The rotation is a quaternion in x, y, z, w order, of which only the turn about z is kept; height
// and tilt are dropped. For (0, 0, 0.7071, 0.7071) this is atan2(1, 0), so 90 degrees. A
// translation of 0.25 becomes 250 mm.
void placeBy(const TfMessageCdr::Transform& t, McapSensorFrames::Sensor& s) {
    const double* q = t.rotation;
    const double yaw =
        std::atan2(2 * (q[3] * q[2] + q[0] * q[1]), 1 - 2 * (q[1] * q[1] + q[2] * q[2]));
    s.placed = true;
    s.parent_frame = t.frame_id;
    s.x_mm = t.translation[0] * 1000;
    s.y_mm = t.translation[1] * 1000;
    s.yaw_deg = yaw * 180 / kPi;
    // atan2 can give both ends of the circle; folding -180 to 180 leaves one value for that
    // heading.
    if (s.yaw_deg <= -180) {
        s.yaw_deg += 360;
    }
}

}  // namespace

McapSensorFrames::Kind McapSensorFrames::kindOf(const std::string& schema_name,
                                                const std::string& message_encoding) {
    if (schema_name == "foxglove.FrameTransform" && message_encoding == "json") {
        return FoxgloveJson;
    }
    if ((schema_name == "tf2_msgs/msg/TFMessage" || schema_name == "tf2_msgs/TFMessage") &&
        message_encoding == "cdr") {
        return Ros2Cdr;
    }
    return None;
}

void McapSensorFrames::place(McapReader& reader, const std::vector<McapReader::MessageRef>& refs,
                             std::vector<Sensor>& sensors, std::string* damage) {
    // Sorted in a copy, as refs is const. At equal times the message later in the file is applied
    // last and wins.
    std::vector<McapReader::MessageRef> by_time = refs;
    std::stable_sort(by_time.begin(), by_time.end(),
                     [](const McapReader::MessageRef& a, const McapReader::MessageRef& b) {
                         return a.log_time < b.log_time;
                     });
    McapReader::Message message;
    std::vector<TfMessageCdr::Transform> transforms;
    for (const McapReader::MessageRef& ref : by_time) {
        const McapReader::Channel* channel = reader.channel(ref.channel_id);
        const McapReader::Schema* schema = channel ? reader.schema(channel->schema_id) : nullptr;
        const Kind kind =
            channel && schema ? kindOf(schema->name, channel->message_encoding) : None;
        std::string why;
        const McapStatus read = reader.message(ref, message);
        // The order of the tests matters: decoding runs only on a known kind and a message that
        // was read.
        if (kind == None || !read.ok() || !transformsOf(kind, message, transforms, &why)) {
            if (damage && damage->empty()) {
                *damage = "a transform on " + (channel ? channel->topic : std::string("?")) +
                          " cannot be read: " + (read.ok() ? why : read.what);
            }
            continue;
        }
        for (const TfMessageCdr::Transform& t : transforms) {
            for (Sensor& s : sensors) {
                // A sensor without a frame id is left alone even if a child frame is empty too.
                // Sensors sharing a frame are all placed, relative to the direct parent;
                // transforms are not chained.
                if (!s.frame_id.empty() && s.frame_id == t.child_frame_id) {
                    placeBy(t, s);
                }
            }
        }
    }
}

}  // namespace vlo
