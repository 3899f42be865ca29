#include "rosmsg/LaserScanCdr.h"

#include <cstring>
#include <limits>

#include "rosmsg/CdrWriter.h"

namespace vlo {

namespace {

constexpr std::size_t kHeader = 4;

// Reads fields in the message's byte order; every read is checked against
// the end.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size, bool little)
        : data_(data), size_(size), little_(little) {}

    bool u32(std::uint32_t& v) {
        pos_ = kHeader + (pos_ - kHeader + 3) / 4 * 4;
        if (pos_ > size_ || size_ - pos_ < 4) {
            return fail("the message ends inside a field");
        }
        const unsigned char* p = data_ + pos_;
        v = little_ ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                    : (p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24);
        pos_ += 4;
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t u = 0;
        if (!u32(u)) {
            return false;
        }
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool f32(float& v) {
        std::uint32_t u = 0;
        if (!u32(u)) {
            return false;
        }
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool text(std::string& s, const char* what) {
        std::uint32_t n = 0;
        if (!u32(n)) {
            return false;
        }
        if (n == 0 || n > size_ - pos_) {
            return fail(std::string(what) + ": its length runs past the end of the message");
        }
        if (data_[pos_ + n - 1] != '\0') {
            return fail(std::string(what) + ": the string does not end in a NUL");
        }
        s.assign(reinterpret_cast<const char*>(data_ + pos_), n - 1);
        pos_ += n;
        return true;
    }
    bool floats(std::vector<float>& v, const char* what) {
        std::uint32_t n = 0;
        if (!u32(n)) {
            return false;
        }
        // Checked before anything is allocated: a length from the wire never
        // reserves more than the message holds.
        if (n > (size_ - pos_) / 4) {
            return fail(std::string(what) + ": " + std::to_string(n) +
                        " values do not fit the rest of the message");
        }
        v.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            f32(v[i]);
        }
        return true;
    }
    const std::string& why() const { return why_; }

private:
    bool fail(const std::string& text) {
        if (why_.empty()) {
            why_ = text;
        }
        return false;
    }
    const unsigned char* data_;
    std::size_t size_;
    bool little_;
    std::size_t pos_ = kHeader;
    std::string why_;
};

}  // namespace

bool LaserScanCdr::encode(const LaserScanMessage& m, std::string& out) {
    out.clear();
    constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
    if (m.ranges.size() > kMost || m.intensities.size() > kMost || m.frame_id.size() >= kMost) {
        return false;
    }
    out.reserve(kHeader + 48 + m.frame_id.size() + 4 * (m.ranges.size() + m.intensities.size()));
    out.append("\x00\x01\x00\x00", kHeader);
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
    if (size < kHeader || bytes == nullptr) {
        return refuse("shorter than its encapsulation header");
    }
    if (bytes[0] != 0 || bytes[1] > 1) {
        return refuse("not plain CDR (encapsulation " + std::to_string(bytes[0]) + " " +
                      std::to_string(bytes[1]) + ")");
    }
    Reader r(bytes, size, bytes[1] == 1);
    float* const fields[] = {&m.angle_min, &m.angle_max, &m.angle_increment, &m.time_increment,
                             &m.scan_time, &m.range_min, &m.range_max};
    bool ok = r.i32(m.stamp_sec) && r.u32(m.stamp_nanosec) && r.text(m.frame_id, "frame_id");
    for (float* f : fields) {
        ok = ok && r.f32(*f);
    }
    ok = ok && r.floats(m.ranges, "ranges") && r.floats(m.intensities, "intensities");
    return ok || refuse(r.why());
}

}  // namespace vlo
