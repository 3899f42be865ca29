#ifndef VLO_CDR_READER_H
#define VLO_CDR_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlo {

// Reads the fields of a serialized ROS 2 message (plain CDR, XCDR version
// 1) in the message's byte order, each aligned to its size from the end of
// the 4-byte encapsulation header; the reading side of CdrWriter. Every
// read is checked against the end: a length from the wire never reserves
// more than the message holds. The first fault stays in why().
//
// Threads: one object per thread; it reads the caller's bytes, which must
// outlive it.
class CdrReader {
public:
    static constexpr std::size_t HeaderSize = 4;

    // The reader of a message that begins with its encapsulation header
    // (00 00: big-endian, 00 01: little-endian). ok() is false, with
    // why(), for a message shorter than that, a null data and any other
    // encapsulation.
    CdrReader(const void* data, std::size_t size);
    bool ok() const { return why_.empty(); }

    bool u32(std::uint32_t& v);
    bool i32(std::int32_t& v);
    bool f32(float& v);
    bool f64(double& v);
    // A string: its length with the final NUL, its bytes, the NUL. what
    // names the field in a fault.
    bool text(std::string& s, const char* what);
    // A sequence of float32.
    bool floats(std::vector<float>& v, const char* what);
    // A sequence's length, refused where each element of at least
    // least_bytes would not fit the rest of the message.
    bool length(std::uint32_t& n, std::size_t least_bytes, const char* what);
    const std::string& why() const { return why_; }

private:
    bool fail(const std::string& text);
    // Aligns to size, then checks that size bytes are left.
    bool room(std::size_t size);
    std::uint64_t take(std::size_t size);
    const unsigned char* data_;
    std::size_t size_;
    bool little_ = true;
    std::size_t pos_ = HeaderSize;
    std::string why_;
};

}  // namespace vlo

#endif
