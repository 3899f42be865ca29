#ifndef VLO_CRC32_H
#define VLO_CRC32_H

#include <cstddef>
#include <cstdint>

namespace vlo {

// The CRC-32 of zlib and of the container format's checksums (polynomial
// 0x04C11DB7, reflected, initial value and final XOR 0xFFFFFFFF), taken
// piece by piece: update() as often as needed, then value(). zlib computes
// it.
//
// An object is not shared between threads; separate objects may be used
// concurrently.
class Crc32 {
public:
    Crc32() = default;

    // Adds size bytes at data (data may be null only when size is 0).
    void update(const void* data, std::size_t size);
    // The checksum of every byte added so far; adding more goes on from there.
    std::uint32_t value() const { return crc_; }

    // The checksum of one buffer.
    static std::uint32_t of(const void* data, std::size_t size);

private:
    std::uint32_t crc_ = 0;  // the checksum so far, as zlib continues it
};

}  // namespace vlo

#endif
