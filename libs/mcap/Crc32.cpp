/*
 * Keeps a running CRC-32 by feeding zlib piece by piece.
 */
#include "mcap/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vlo {

void Crc32::update(const void* data, std::size_t size) {
    const Bytef* p = static_cast<const Bytef*>(data);
    // zlib takes at most a uInt at a time.
    constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
    // For size 0 zlib is not called: given a null pointer, its crc32() would return the initial
    // value and lose the checksum so far.
    while (size > 0) {
        const std::size_t n = std::min(size, kMost);
        crc_ = static_cast<std::uint32_t>(::crc32(crc_, p, static_cast<uInt>(n)));
        p += n;
        size -= n;
    }
}

std::uint32_t Crc32::of(const void* data, std::size_t size) {
    Crc32 crc;
    crc.update(data, size);
    return crc.value();
}

}  // namespace vlo
