/*
 * Appends fields as little-endian CDR whatever the host's byte order; u32() does the aligning that
 * strings, floats and sequences rely on.
 */
#include "rosmsg/CdrWriter.h"

#include <cstring>

namespace vlo {

namespace {

bool littleEndianHost() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

void CdrWriter::align4() {
    // Size 11 grows to 12: 7 bytes after the header round up to 8. Without the header in out_ the
    // subtraction would wrap.
    out_.resize(kHeader + (out_.size() - kHeader + 3) / 4 * 4, '\0');
}

void CdrWriter::u32(std::uint32_t v) {
    align4();
    const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff),
                           static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 24)};
    out_.append(bytes, 4);
}

void CdrWriter::f32(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void CdrWriter::text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size() + 1));
    out_.append(s);
    out_.push_back('\0');
}

void CdrWriter::floats(const std::vector<float>& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    if (v.empty()) {
        return;
    }
    // Here the floats in memory already have the wire's layout, and after the count they need no
    // padding.
    if (littleEndianHost()) {
        out_.append(reinterpret_cast<const char*>(v.data()), v.size() * 4);
        return;
    }
    for (const float f : v) {
        f32(f);
    }
}

}  // namespace vlo
