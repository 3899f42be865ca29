/*
 * Decodes one JSON object into a transform in a single pass: the reader hands over each key, and
 * the lambda reads that key's value straight into out or skips it. Only when the text is used up
 * are the results judged as a whole, for trailing text, for numbers that are not finite and for an
 * empty child frame. After a false return out can therefore hold part of a message.
 */
#include "mcap/FrameTransformJsonDecoder.h"

#include <cmath>

#include "mcap/JsonReader.h"

namespace vlo {

bool FrameTransformJsonDecoder::decode(const char* data, std::size_t size,
                                       TfMessageCdr::Transform& out, std::string* error) {
    JsonReader json(data, size);
    // Clears what an earlier message left in a reused out; a member absent from the text keeps
    // this default.
    out = TfMessageCdr::Transform();
    double sec = 0;
    double nsec = 0;
    // Members x, y, z (and w) of an object into v.
    const auto vector = [&json](double* v, bool with_w) {
        return json.object([&](const std::string& k) {
            return k == "x"               ? json.number(v[0])
                   : k == "y"             ? json.number(v[1])
                   : k == "z"             ? json.number(v[2])
                   : (k == "w" && with_w) ? json.number(v[3])
                                          : json.skip();
        });
    };
    const bool ok = json.object([&](const std::string& key) {
        if (key == "timestamp") {
            return json.stamp(sec, nsec);
        }
        if (key == "parent_frame_id") {
            return json.string(out.frame_id);
        }
        if (key == "child_frame_id") {
            return json.string(out.child_frame_id);
        }
        if (key == "translation") {
            return vector(out.translation, false);
        }
        if (key == "rotation") {
            return vector(out.rotation, true);
        }
        return json.skip();
    });
    // object() stops at its closing brace, so a second value after it shows only in atEnd().
    if (!ok || !json.atEnd()) {
        *error = "not a FrameTransform in JSON: " +
                 (json.failed() ? json.error() : std::string("text after the end"));
        return false;
    }
    // null reads as NaN and 1e999 as infinity, both without a parse error, so they are caught
    // here.
    for (const double v : {out.translation[0], out.translation[1], out.translation[2],
                           out.rotation[0], out.rotation[1], out.rotation[2], out.rotation[3]}) {
        if (!std::isfinite(v)) {
            *error =
                "a FrameTransform to " + out.child_frame_id + " with a value that is no number";
            return false;
        }
    }
    if (out.child_frame_id.empty()) {
        *error = "a FrameTransform without its child frame";
        return false;
    }
    // The range is tested before the casts because converting a double that the integer cannot
    // hold is undefined. A stamp outside it does not refuse the message; the fields stay as reset.
    if (std::isfinite(sec) && std::isfinite(nsec) && sec >= 0 && sec <= 2147483647.0 && nsec >= 0 &&
        nsec < 1e9) {
        out.sec = static_cast<std::int32_t>(sec);
        out.nanosec = static_cast<std::uint32_t>(nsec);
    }
    return true;
}

}  // namespace vlo
