/*
 * Serves bounds-checked reads from a caller's memory.
 */
#include "mcap/ByteSource.h"

#include <cstring>

namespace vlo {

ByteSource::~ByteSource() = default;

bool MemoryByteSource::read(std::uint64_t offset, void* out, std::size_t size) {
    // Subtracting avoids the wrap-around that offset + size could have; an empty read at the very
    // end succeeds.
    if (offset > size_ || size > size_ - offset) {
        return false;
    }
    if (size > 0) {
        std::memcpy(out, static_cast<const char*>(data_) + offset, size);
    }
    return true;
}

std::string MemoryByteSource::what() const {
    return "read past the end of the data";
}

}  // namespace vlo
