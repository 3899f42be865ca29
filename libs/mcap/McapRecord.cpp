/*
 * Serialises a record into one growing byte string. The constructor and beginBlock() leave zero
 * bytes where a length belongs, the field methods append behind them, and finish() and endBlock()
 * overwrite those bytes once the size is known.
 */
#include "mcap/McapRecord.h"

namespace vlo {

namespace {
// opcode (1) + content length (8)
constexpr std::size_t kPrefix = 9;
}  // namespace

McapRecord::McapRecord(std::uint8_t opcode) {
    bytes_.reserve(64);
    bytes_.push_back(static_cast<char>(opcode));
    bytes_.append(8, '\0');
}

void McapRecord::u8(std::uint8_t value) {
    put(value, 1);
}
void McapRecord::u16(std::uint16_t value) {
    put(value, 2);
}
void McapRecord::u32(std::uint32_t value) {
    put(value, 4);
}
void McapRecord::u64(std::uint64_t value) {
    put(value, 8);
}

void McapRecord::string(const std::string& text) {
    put(text.size(), 4);
    bytes_.append(text);
}

void McapRecord::bytes64(const char* data, std::size_t size) {
    put(size, 8);
    raw(data, size);
}

void McapRecord::raw(const char* data, std::size_t size) {
    if (size > 0) {
        bytes_.append(data, size);
    }
}

std::size_t McapRecord::beginBlock() {
    const std::size_t at = bytes_.size();
    bytes_.append(4, '\0');
    return at;
}

void McapRecord::endBlock(std::size_t at) {
    // The length field does not count itself: a block opened at 9 whose entries end at 23 holds 23
    // - 9 - 4 = 10 bytes.
    patch(at, bytes_.size() - at - 4, 4);
}

const std::string& McapRecord::finish() {
    // The length sits right behind the opcode and leaves out the prefix.
    patch(1, bytes_.size() - kPrefix, 8);
    return bytes_;
}

void McapRecord::put(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Shifting makes the order independent of the host: 0x0102 in two bytes becomes 02 01.
        bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

void McapRecord::patch(std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        bytes_[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

}  // namespace vlo
