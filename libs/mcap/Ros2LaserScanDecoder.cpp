/*
 * Turns a LaserScan message in CDR into a Scan. decode() checks the encapsulation header, then
 * reads the fields through CdrReader strictly in their order in the message, since each position
 * depends on what was read before. ScanAngles::fill() makes the scan from the angles and ranges;
 * time and speed are added last.
 */
#include "mcap/Ros2LaserScanDecoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mcap/ScanAngles.h"

namespace vlo {

namespace {

// Reads CDR fields, aligned from the end of the encapsulation header; a
// read past the end sets failed and yields zeros.
class CdrReader {
public:
    CdrReader(const char* data, std::size_t size, bool big_endian)
        : base_(data), size_(size), big_(big_endian) {}
    bool failed() const { return failed_; }

    std::uint32_t u32() {
        align(4);
        // pos_ never passes size_, so the subtraction cannot wrap.
        if (failed_ || size_ - pos_ < 4) {
            failed_ = true;
            return 0;
        }
        unsigned char b[4];
        std::memcpy(b, base_ + pos_, 4);
        pos_ += 4;
        return big_ ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                       std::uint32_t(b[2]) << 8 | b[3])
                    : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                       std::uint32_t(b[1]) << 8 | b[0]);
    }
    float f32() {
        const std::uint32_t bits = u32();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // The length includes the string's closing zero. Padding behind it is left to the next read.
    void skipString() {
        const std::uint32_t n = u32();
        skip(n);
    }
    bool floats(std::vector<float>& out) {
        const std::uint32_t n = u32();
        // Checked before resize(), so a false count cannot claim more memory than the message's
        // own bytes justify.
        if (failed_ || n > (size_ - pos_) / 4 ||
            n > static_cast<std::uint32_t>(ScanAngles::kMaxSteps)) {
            failed_ = true;
            return false;
        }
        out.resize(n);
        for (float& f : out) {
            f = f32();
        }
        return !failed_;
    }

private:
    void align(std::size_t n) {
        // After the frame_id "laser" the position is 8 + 4 + 6 = 18; 18 % 4 is 2, so 2 bytes are
        // skipped to reach 20.
        const std::size_t pad = (n - pos_ % n) % n;
        skip(pad);
    }
    void skip(std::size_t n) {
        if (failed_ || size_ - pos_ < n) {
            failed_ = true;
            return;
        }
        pos_ += n;
    }

    const char* base_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool big_;
    bool failed_ = false;
};

}  // namespace

bool Ros2LaserScanDecoder::decode(const char* data, std::size_t size, Scan& scan,
                                  std::string* error) {
    // Encapsulation: 0x00 0x00 CDR big-endian, 0x00 0x01 little-endian;
    // two bytes of options.
    if (size < 4 || data[0] != 0 || (data[1] != 0 && data[1] != 1)) {
        *error = "not a LaserScan in CDR: no CDR encapsulation header";
        return false;
    }
    CdrReader cdr(data + 4, size - 4, data[1] == 0);
    const auto sec = static_cast<std::int32_t>(cdr.u32());
    const std::uint32_t nanosec = cdr.u32();
    cdr.skipString();
    ScanAngles angles;
    angles.angle_first = cdr.f32();
    cdr.f32();  // angle_max: follows from the increment and the count
    angles.increment = cdr.f32();
    cdr.f32();  // time_increment
    const float scan_time = cdr.f32();
    angles.range_min = cdr.f32();
    angles.range_max = cdr.f32();
    std::vector<float> ranges;
    std::vector<float> intensities;
    // A failed read sticks, so this one test also covers the fields above. scan is still untouched
    // here.
    if (!cdr.floats(ranges) || !cdr.floats(intensities)) {
        *error = "not a LaserScan in CDR: it ends before its ranges and intensities";
        return false;
    }
    if (!angles.fill(ranges, intensities, scan, error)) {
        return false;
    }
    // Whole milliseconds, cut off: 10 s and 123456789 ns give 10123.
    scan.sensor_time_ms = static_cast<std::int64_t>(sec) * 1000 + nanosec / 1000000;
    // A scan_time of 0.1 s gives 600; NaN or a time outside the bounds sets no speed here.
    if (std::isfinite(scan_time) && scan_time > 0.001f && scan_time < 60.0f) {
        scan.geometry.scan_rpm = static_cast<std::int32_t>(std::lround(60.0 / scan_time));
    }
    return true;
}

}  // namespace vlo
