/*
 * Computes the checksum a byte at a time with a table of 256 remainders; state_ carries over
 * between update() calls without the final XOR, so the way a buffer is split does not change the
 * result.
 */
#include "mcap/Crc32.h"

#include <array>

namespace vlo {

namespace {

std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // Each pass divides by one bit, lowest first, which is why the polynomial stands here
            // with its bits reversed.
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

// Built once, before first use, by whichever thread gets there first.
const std::array<std::uint32_t, 256>& table() {
    static const std::array<std::uint32_t, 256> t = makeTable();
    return t;
}

}  // namespace

void Crc32::update(const void* data, std::size_t size) {
    const auto& t = table();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = state_;
    for (std::size_t i = 0; i < size; ++i) {
        c = t[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    }
    state_ = c;
}

std::uint32_t Crc32::of(const void* data, std::size_t size) {
    Crc32 crc;
    crc.update(data, size);
    return crc.value();
}

}  // namespace vlo
