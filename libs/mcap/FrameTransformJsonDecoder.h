#ifndef VLO_FRAME_TRANSFORM_JSON_DECODER_H
#define VLO_FRAME_TRANSFORM_JSON_DECODER_H

#include <cstddef>
#include <string>

#include "rosmsg/TfMessageCdr.h"

namespace vlo {

// Reads a "foxglove.FrameTransform" message in JSON encoding:
//
//   {"timestamp":{"sec":S,"nsec":N},"parent_frame_id":"base_link",
//    "child_frame_id":"pyx_1","translation":{"x":0.2,"y":-0.15,"z":0},
//    "rotation":{"x":0,"y":0,"z":0.7071,"w":0.7071}}
//
// into a transform as tf2_msgs carries it (frame_id the parent). Members
// in any order, unknown ones skipped; a missing translation is none, a
// missing rotation the identity. Any input is safe (JsonReader).
//
// Threads: no state; any thread.
class FrameTransformJsonDecoder {
public:
    // Replaces out. False with *error (not null) for anything that is no
    // transform: no child frame, a number that is not finite.
    static bool decode(const char* data, std::size_t size, TfMessageCdr::Transform& out,
                       std::string* error);
};

}  // namespace vlo

#endif
