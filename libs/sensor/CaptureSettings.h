#ifndef VLO_CAPTURE_SETTINGS_H
#define VLO_CAPTURE_SETTINGS_H

#include <cstdint>

namespace vlo {

// A capture request (from the settings dialog) or the description of a decoded
// scan reply. -1 marks a field a request leaves open.
struct CaptureSettings {
    std::int32_t type = 0;            // CaptureType: TypeGD, TypeMD or TypeME in a request
    std::int32_t status = -1;         // two-digit reply status
    std::int32_t timestamp = -1;      // sensor time of a reply [ms]
    std::int32_t range_first = -1;    // first step of the capture range
    std::int32_t range_last = -1;     // last step of the capture range
    std::int32_t line_group = -1;     // cluster count: adjacent steps merged (1 = none)
    std::int32_t frame_skips = -1;    // scans skipped between two transmitted ones
    std::int32_t capture_times = -1;  // scans to capture, 0 = endless; in a reply: still to come
    std::int32_t data_bytes = -1;     // characters per encoded value: 3 or 2
};

}  // namespace vlo

#endif
