#ifndef VLO_SCAN_SETTINGS_H
#define VLO_SCAN_SETTINGS_H

#include <cstdint>

namespace vlo {

// The capture settings a scan was asked with: enough for a reader of the
// scan to tell which steps were requested and how they were grouped.
struct ScanSettings {
    enum Mode : std::uint8_t {
        Single,     // one request per scan
        Stream,     // a continuous request, distances only
        Intensity,  // a continuous request with intensities
    };
    Mode mode = Stream;
    std::int32_t first_step = 0;  // the requested range (both included)
    std::int32_t last_step = 0;
    std::int32_t cluster = 1;      // adjacent steps merged into one value (1 = none)
    std::int32_t frame_skips = 0;  // scans the sensor skipped between two sent ones
    std::int32_t scan_count = 0;   // scans asked for; 0 = endless

    bool operator==(const ScanSettings& rhs) const {
        return mode == rhs.mode && first_step == rhs.first_step && last_step == rhs.last_step &&
               cluster == rhs.cluster && frame_skips == rhs.frame_skips &&
               scan_count == rhs.scan_count;
    }
    bool operator!=(const ScanSettings& rhs) const { return !(*this == rhs); }
};

}  // namespace vlo

#endif
