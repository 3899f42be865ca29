/*
 * Builds the transform message by appending JSON pieces in a fixed order: time, the two frame
 * names, translation, rotation. The fixed parts are literals, names go through jsonString() and
 * the pose's numbers through appendNumber(), so the text stays valid JSON whatever the frame
 * holds. The schema is a separate constant that encode() does not consult, so a field changed in
 * one has to be changed in the other.
 */
#include "foxglove/FrameTransformEncoder.h"

#include <charconv>
#include <cmath>

#include "foxglove/JsonText.h"

namespace vlo {

namespace {

const char* const kSchema = R"({
  "title": "foxglove.FrameTransform",
  "description": "A transform between two reference frames in 3D space",
  "type": "object",
  "properties": {
    "timestamp": {
      "type": "object",
      "title": "time",
      "properties": {
        "sec": {"type": "integer", "minimum": 0},
        "nsec": {"type": "integer", "minimum": 0, "maximum": 999999999}
      },
      "description": "Timestamp of transform"
    },
    "parent_frame_id": {"type": "string", "description": "Name of the parent frame"},
    "child_frame_id": {"type": "string", "description": "Name of the child frame"},
    "translation": {
      "title": "foxglove.Vector3",
      "description": "Translation component of the transform",
      "type": "object",
      "properties": {
        "x": {"type": "number", "description": "x coordinate length"},
        "y": {"type": "number", "description": "y coordinate length"},
        "z": {"type": "number", "description": "z coordinate length"}
      }
    },
    "rotation": {
      "title": "foxglove.Quaternion",
      "description": "Rotation component of the transform",
      "type": "object",
      "properties": {
        "x": {"type": "number", "description": "x value"},
        "y": {"type": "number", "description": "y value"},
        "z": {"type": "number", "description": "z value"},
        "w": {"type": "number", "description": "w value"}
      }
    }
  }
})";

// A NaN or an infinity is written as 0, because to_chars would spell it out as a word that JSON
// does not accept. Unlike std::to_string, which fixes six decimals, this writes the shortest text
// that reads back as the same double.
void appendNumber(std::string& out, double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(value) ? value : 0.0);
    // to_chars writes no terminating zero, so the end comes from r.ptr.
    out.append(buf, r.ptr);
}

}  // namespace

const char* const FrameTransformEncoder::SchemaName = "foxglove.FrameTransform";
const char* const FrameTransformEncoder::Topic = "/tf";

const std::string& FrameTransformEncoder::schema() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::string text = kSchema;
    return text;
}

std::string FrameTransformEncoder::encode(const SensorFrame& frame, std::uint64_t time_ns) {
    const SensorPose::Quaternion q = frame.pose.rotation();
    // Both parts of the time are plain integers, so nsec needs no leading zeros: 1000000005 ns
    // gives sec 1 and nsec 5.
    std::string out = "{\"timestamp\":{\"sec\":" + std::to_string(time_ns / 1000000000u) +
                      ",\"nsec\":" + std::to_string(time_ns % 1000000000u) +
                      "},\"parent_frame_id\":" + jsonString(SensorFrame::kRobotFrame) +
                      ",\"child_frame_id\":" + jsonString(frame.frame_id) +
                      ",\"translation\":{\"x\":";
    appendNumber(out, frame.pose.xMm() / 1000.0);
    out += ",\"y\":";
    appendNumber(out, frame.pose.yMm() / 1000.0);
    // The sensor is placed in the plane: z of the translation and x and y of the rotation are
    // literal zeros, and only z and w are read from q.
    out += ",\"z\":0},\"rotation\":{\"x\":0,\"y\":0,\"z\":";
    appendNumber(out, q.z);
    out += ",\"w\":";
    appendNumber(out, q.w);
    out += "}}";
    return out;
}

}  // namespace vlo
