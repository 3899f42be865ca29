#ifndef VLO_CDR_READER_H
#define VLO_CDR_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vlo {

// Reads the fields of a CDR message (XCDR1, as ROS 2 writes it) in the
// message's byte order, each aligned to its size from the end of the
// encapsulation. Every read is checked against the end; the first failure
// is kept (why()), and a length from the wire never allocates more than
// the message holds.
//
// Threads: a value over the caller's bytes; one thread.
class CdrReader {
public:
    static constexpr std::size_t kHeader = 4;  // the encapsulation

    // data: the whole message, its encapsulation first; little: its byte
    // order (the encapsulation's second byte is 1).
    CdrReader(const unsigned char* data, std::size_t size, bool little)
        : data_(data), size_(size), little_(little) {}

    // The byte order of a message from its encapsulation (00 00: big-endian,
    // 00 01: little-endian). False with *why for a message shorter than the
    // encapsulation, null data and any other encapsulation.
    static bool byteOrder(const unsigned char* data, std::size_t size, bool& little,
                          std::string* why) {
        if (size < kHeader || data == nullptr) {
            *why = "shorter than its encapsulation header";
            return false;
        }
        if (data[0] != 0 || data[1] > 1) {
            *why = "not plain CDR (encapsulation " + std::to_string(data[0]) + " " +
                   std::to_string(data[1]) + ")";
            return false;
        }
        little = data[1] == 1;
        return true;
    }

    bool u8(std::uint8_t& v) {
        if (pos_ >= size_) {
            return fail("the message ends inside a field");
        }
        v = data_[pos_++];
        return true;
    }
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
    bool f64(double& v) {
        pos_ = kHeader + (pos_ - kHeader + 7) / 8 * 8;
        if (pos_ > size_ || size_ - pos_ < 8) {
            return fail("the message ends inside a field");
        }
        std::uint64_t u = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint64_t byte = data_[pos_ + (little_ ? i : 7 - i)];
            u |= byte << (8 * i);
        }
        std::memcpy(&v, &u, 8);
        pos_ += 8;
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
    // Bytes not read yet: a bound for counts from the wire.
    std::size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }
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

}  // namespace vlo

#endif
