/*
 * Carries a scan's geometry and settings through a string map and puts them back onto decoded
 * scans. On the writing side of() builds the map and setPlace() adds the channel's place; on the
 * reading side read() must succeed before apply() does anything. The same key tables drive of()
 * and read(), so each number written is also one that read() demands. apply() shifts a scan's
 * values to their described steps, then lets the message's own steps and intensities override the
 * described settings.
 */
#include "mcap/ScanChannelMetadata.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace vlo {

namespace {

const char* const kModel = "pyx.model";

// The numeric fields and where each lives.
struct GeometryField {
    const char* key;
    std::int32_t ScanGeometry::*field;
};
// A field added here is written and required at once: maps made without its key are then refused
// by read().
const GeometryField kGeometryFields[] = {
    {"pyx.min_distance", &ScanGeometry::min_distance},
    {"pyx.max_distance", &ScanGeometry::max_distance},
    {"pyx.steps_per_revolution", &ScanGeometry::steps_per_revolution},
    {"pyx.first_step", &ScanGeometry::first_step},
    {"pyx.last_step", &ScanGeometry::last_step},
    {"pyx.front_step", &ScanGeometry::front_step},
    {"pyx.scan_rpm", &ScanGeometry::scan_rpm},
};

struct SettingsField {
    const char* key;
    std::int32_t ScanSettings::*field;
};
const SettingsField kSettingsFields[] = {
    {"pyx.range_first", &ScanSettings::first_step}, {"pyx.range_last", &ScanSettings::last_step},
    {"pyx.cluster", &ScanSettings::cluster},        {"pyx.frame_skips", &ScanSettings::frame_skips},
    {"pyx.scan_count", &ScanSettings::scan_count},
};

const char* const kMode = "pyx.mode";
const char* const kPlace = "pyx.place";
const std::pair<ScanSettings::Mode, const char*> kModes[] = {
    {ScanSettings::Single, "single"},
    {ScanSettings::Stream, "stream"},
    {ScanSettings::Intensity, "intensity"},
};

// A whole decimal number that fits 32 bits, nothing before or after it.
bool parse(const std::map<std::string, std::string>& m, const char* key, std::int32_t& out) {
    const auto it = m.find(key);
    if (it == m.end() || it->second.empty()) {
        return false;
    }
    const char* text = it->second.c_str();
    char* end = nullptr;
    // strtoll() sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // end == text means that no digits were read, and a character left at end rejects text such as
    // "12a".
    if (errno != 0 || end == text || *end != '\0' || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

// The part [from, from + n) of a decoded array at its steps in an array of
// count values, 0 elsewhere.
std::vector<long> placed(const std::vector<long>& values, std::size_t from, std::size_t count) {
    std::vector<long> out(count, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[from + i] = values[i];
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> ScanChannelMetadata::of(const Scan& scan) {
    std::map<std::string, std::string> m;
    m[kModel] = scan.geometry.model;
    for (const GeometryField& f : kGeometryFields) {
        m[f.key] = std::to_string(scan.geometry.*f.field);
    }
    for (const SettingsField& f : kSettingsFields) {
        m[f.key] = std::to_string(scan.settings.*f.field);
    }
    // A mode outside the table adds no key, and read() then refuses the map.
    for (const auto& mode : kModes) {
        if (mode.first == scan.settings.mode) {
            m[kMode] = mode.second;
        }
    }
    return m;
}

void ScanChannelMetadata::setPlace(std::map<std::string, std::string>& metadata,
                                   std::size_t place) {
    metadata[kPlace] = std::to_string(place);
}

long long ScanChannelMetadata::placeOf(const std::map<std::string, std::string>& metadata) {
    std::int32_t place = -1;
    // A missing, malformed or negative place gives -1, and so does one too large for 32 bits.
    return parse(metadata, kPlace, place) && place >= 0 ? place : -1;
}

bool ScanChannelMetadata::read(const std::map<std::string, std::string>& metadata) {
    // Cleared first, so that an object used again does not keep describing its previous channel
    // after a failure. The values gather in g and s and are stored only once all checks have
    // passed.
    described_ = false;
    ScanGeometry g;
    ScanSettings s;
    const auto model = metadata.find(kModel);
    const auto mode = metadata.find(kMode);
    if (model == metadata.end() || mode == metadata.end()) {
        return false;
    }
    g.model = model->second;
    for (const GeometryField& f : kGeometryFields) {
        if (!parse(metadata, f.key, g.*f.field)) {
            return false;
        }
    }
    for (const SettingsField& f : kSettingsFields) {
        if (!parse(metadata, f.key, s.*f.field)) {
            return false;
        }
    }
    bool known_mode = false;
    for (const auto& m : kModes) {
        if (mode->second == m.second) {
            s.mode = m.first;
            known_mode = true;
        }
    }
    if (!known_mode || !g.usable()) {
        return false;
    }
    geometry_ = g;
    settings_ = s;
    described_ = true;
    return true;
}

bool ScanChannelMetadata::apply(Scan& scan) const {
    // A reference, not a copy: once scan.geometry is replaced below, it shows the described
    // geometry, so the offset has to be computed before that.
    const ScanGeometry& decoded = scan.geometry;
    const std::size_t n = scan.ranges.size();
    if (!described_ || n == 0 || decoded.steps_per_revolution != geometry_.steps_per_revolution) {
        return false;
    }
    // The decoded scan's step 0 is the message's first range; its front
    // step counts from there. Both are within a revolution of steps, so
    // the difference cannot overflow.
    const long long first =
        static_cast<long long>(geometry_.front_step) - static_cast<long long>(decoded.front_step);
    // With a count of 1081 and a described front step of 540, a message of 100 ranges whose own
    // front step is 440 covers steps 100 to 199. With its front step at 541, first would be -1 and
    // the scan stays as it was.
    const long long count = geometry_.stepCount();
    if (first < 0 || first + static_cast<long long>(n) > count) {
        return false;
    }
    // A scan's arrays span the geometry's steps (Scan): 0 beyond the
    // message's last step.
    const std::size_t from = static_cast<std::size_t>(first);
    const std::size_t size = static_cast<std::size_t>(count);
    scan.ranges = placed(scan.ranges, from, size);
    if (!scan.intensities.empty()) {
        scan.intensities = placed(scan.intensities, from, size);
    }
    // Asked before the described settings replace the scan's own, as the decoded mode is saved
    // below.
    const bool intensities = scan.hasIntensities();
    scan.geometry = geometry_;
    const ScanSettings::Mode decoded_mode = scan.settings.mode;
    scan.settings = settings_;
    // The message's own steps and whether it has intensities hold over the
    // channel's first scans. A requested range that ran past the array
    // ends with it in the message.
    const long long last = first + static_cast<long long>(n) - 1;
    // A requested last step of 1200 in 1081 steps compares as 1080, so a message that starts at
    // the described step and ends at 1080 keeps the 1200 in its settings.
    const long long described_last = std::min<long long>(settings_.last_step, count - 1);
    if (first != settings_.first_step || last != described_last) {
        scan.settings.first_step = static_cast<std::int32_t>(first);
        scan.settings.last_step = static_cast<std::int32_t>(last);
    }
    // The decoded mode wins only where message and channel disagree about intensities; a described
    // Single without intensities stays Single, for example.
    if (intensities != (settings_.mode == ScanSettings::Intensity)) {
        scan.settings.mode = decoded_mode;
    }
    return true;
}

}  // namespace vlo
