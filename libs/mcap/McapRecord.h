#ifndef VLO_MCAP_RECORD_H
#define VLO_MCAP_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlo {

// One record of the container format in its serialised form: the opcode, the
// content length (uint64) and the content, every integer little-endian.
// Fields are appended in order; finish() fills in the length.
//
// Strings and byte blocks carry a uint32 length in front (bytes64: uint64);
// arrays and maps are opened with beginBlock(), filled with their entries and
// closed with endBlock(), which writes their uint32 byte length.
class McapRecord {
public:
    explicit McapRecord(std::uint8_t opcode);

    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    // uint32 length, then the bytes.
    void string(const std::string& text);
    // uint64 length, then the bytes (data may be null only when size is 0).
    void bytes64(const char* data, std::size_t size);
    // The bytes as they are, without a length (a message's payload).
    void raw(const char* data, std::size_t size);

    // Opens an array or map: returns where its length goes, for endBlock().
    std::size_t beginBlock();
    void endBlock(std::size_t at);
    // A whole map or array of pairs (anything with .first and .second, in
    // its own order): each entry's first field written by `first`, its
    // second by `second`, e.g. pairs(m, &McapRecord::u16, &McapRecord::u64).
    template <typename Pairs, typename First, typename Second>
    void pairs(const Pairs& entries, void (McapRecord::*first)(First),
               void (McapRecord::*second)(Second)) {
        const std::size_t at = beginBlock();
        for (const auto& entry : entries) {
            (this->*first)(entry.first);
            (this->*second)(entry.second);
        }
        endBlock(at);
    }

    // Writes the content length and hands out the whole record; the record
    // is done then (nothing more may be appended).
    const std::string& finish();

private:
    void put(std::uint64_t value, int bytes);
    void patch(std::size_t at, std::uint64_t value, int bytes);

    std::string bytes_;
};

}  // namespace vlo

#endif
