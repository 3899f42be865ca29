/*
 * Writes a laser scan message as little-endian CDR and reads one back in either byte order. Both
 * directions go through the fields in the same fixed order, stamp, frame, seven floats, ranges and
 * intensities, so a change to one must be made in the other.
 */
#include "rosmsg/LaserScanCdr.h"

#include <cstring>
#include <limits>

#include "rosmsg/CdrReader.h"
#include "rosmsg/CdrWriter.h"

namespace vlo {

bool LaserScanCdr::encode(const LaserScanMessage& m, std::string& out) {
    out.clear();
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
    // The frame's limit is one lower than the sequences', as its length on the wire also counts
    // the NUL.
    if (m.ranges.size() > kMost || m.intensities.size() > kMost || m.frame_id.size() >= kMost) {
        return false;
    }
    // Only spares regrowing the string; the appends below still grow it where needed.
    out.reserve(CdrReader::kHeader + 48 + m.frame_id.size() +
                4 * (m.ranges.size() + m.intensities.size()));
    out.append("\x00\x01\x00\x00", CdrReader::kHeader);
    CdrWriter w(out);
    w.u32(static_cast<std::uint32_t>(m.stamp_sec));
    w.u32(m.stamp_nanosec);
    w.text(m.frame_id);
    for (const float f : {m.angle_min, m.angle_max, m.angle_increment, m.time_increment,
                          m.scan_time, m.range_min, m.range_max}) {
        w.f32(f);
    }
    w.floats(m.ranges);
    w.floats(m.intensities);
    return true;
}

bool LaserScanCdr::decode(const void* data, std::size_t size, LaserScanMessage& m,
                          std::string* why) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto refuse = [why](const std::string& text) {
        if (why) {
            *why = text;
        }
        return false;
    };
    bool little = false;
    std::string header_fault;
    if (!CdrReader::byteOrder(bytes, size, little, &header_fault)) {
        return refuse(header_fault);
    }
    CdrReader r(bytes, size, little);
    // The order must match the list in encode(), since CDR carries no field names.
    float* const fields[] = {&m.angle_min, &m.angle_max, &m.angle_increment, &m.time_increment,
                             &m.scan_time, &m.range_min, &m.range_max};
    // Each && stops at the first failure, so later fields keep what m held before.
    bool ok = r.i32(m.stamp_sec) && r.u32(m.stamp_nanosec) && r.text(m.frame_id, "frame_id");
    for (float* f : fields) {
        ok = ok && r.f32(*f);
    }
    ok = ok && r.floats(m.ranges, "ranges") && r.floats(m.intensities, "intensities");
    return ok || refuse(r.why());
}

}  // namespace vlo
