/*
 * Turns the bytes of a CDR message back into numbers, strings and float arrays. The constructor
 * settles the byte order, then each read goes through room(), which aligns and checks the bounds,
 * before take() assembles the value. The position only moves forward, so fields must be read in
 * the order they were written. The first fault is kept and makes later room() calls fail.
 */
#include "rosmsg/CdrReader.h"

#include <cstring>

namespace vlo {

CdrReader::CdrReader(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {
    if (size < HeaderSize || data_ == nullptr) {
        fail("shorter than its encapsulation header");
    } else if (data_[0] != 0 || data_[1] > 1) {
        fail("not plain CDR (encapsulation " + std::to_string(data_[0]) + " " +
             std::to_string(data_[1]) + ")");
    } else {
        little_ = data_[1] == 1;
    }
}

bool CdrReader::fail(const std::string& text) {
    if (why_.empty()) {
        why_ = text;
    }
    return false;
}

bool CdrReader::room(std::size_t size) {
    // Rounds the offset from the header's end up to a multiple of size: behind a 4-byte header,
    // pos_ 9 with size 4 has offset 5, which becomes 8, so pos_ is 12.
    pos_ = HeaderSize + (pos_ - HeaderSize + size - 1) / size * size;
    // Alignment alone can step past the end, so pos_ > size_ is tested before the subtraction,
    // which would wrap around.
    if (!ok() || pos_ > size_ || size_ - pos_ < size) {
        return fail(ok() ? "the message ends inside a field" : why_);
    }
    return true;
}

// Checks nothing itself: room(size) must have succeeded just before.
std::uint64_t CdrReader::take(std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // i counts from the least significant byte, so a big-endian value is read from its far
        // end; the host's byte order plays no part.
        const std::uint64_t byte = data_[pos_ + (little_ ? i : size - 1 - i)];
        v |= byte << (8 * i);
    }
    pos_ += size;
    return v;
}

bool CdrReader::u32(std::uint32_t& v) {
    if (!room(4)) {
        return false;
    }
    v = static_cast<std::uint32_t>(take(4));
    return true;
}

bool CdrReader::i32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (!u32(u)) {
        return false;
    }
    std::memcpy(&v, &u, 4);
    return true;
}

bool CdrReader::f32(float& v) {
    std::uint32_t u = 0;
    if (!u32(u)) {
        return false;
    }
    std::memcpy(&v, &u, 4);
    return true;
}

bool CdrReader::f64(double& v) {
    if (!room(8)) {
        return false;
    }
    const std::uint64_t u = take(8);
    std::memcpy(&v, &u, 8);
    return true;
}

bool CdrReader::text(std::string& s, const char* what) {
    std::uint32_t n = 0;
    if (!u32(n)) {
        return false;
    }
    // The length counts the final NUL, so even an empty string has length 1 and 0 is refused.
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

bool CdrReader::length(std::uint32_t& n, std::size_t least_bytes, const char* what) {
    if (!u32(n)) {
        return false;
    }
    // Dividing the bytes left avoids the overflow that n * least_bytes could have; least_bytes
    // must not be 0.
    if (n > (size_ - pos_) / least_bytes) {
        return fail(std::string(what) + ": " + std::to_string(n) +
                    " values do not fit the rest of the message");
    }
    return true;
}

bool CdrReader::floats(std::vector<float>& v, const char* what) {
    std::uint32_t n = 0;
    if (!length(n, 4, what)) {
        return false;
    }
    v.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The result can be ignored: length() has made sure of n * 4 bytes, and the count before
        // them leaves pos_ aligned.
        f32(v[i]);
    }
    return true;
}

}  // namespace vlo
