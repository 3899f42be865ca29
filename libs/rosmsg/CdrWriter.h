#ifndef VLO_CDR_WRITER_H
#define VLO_CDR_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlo {

// Appends fields in little-endian plain CDR (XCDR version 1) to a message
// that starts with its 4-byte encapsulation header: each field aligned to
// its size, counted from the end of that header. A string is its length with
// the final NUL, its bytes and the NUL; a sequence its length and elements.
//
// out must already hold the header; borrowed, it must outlive the writer.
class CdrWriter {
public:
    static constexpr std::size_t kHeader = 4;

    explicit CdrWriter(std::string& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v);
    void f32(float v);
    void text(const std::string& s);
    void floats(const std::vector<float>& v);

private:
    void align4();
    std::string& out_;
};

}  // namespace vlo

#endif
