#ifndef VLO_BYTE_SOURCE_H
#define VLO_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlo {

// Random access to the bytes of a file, so that a reader never needs the
// whole file in memory and tests and fuzzers can hand it memory instead.
//
// Threads: one thread at a time per object.
class ByteSource {
public:
    virtual ~ByteSource();

    // The number of bytes [bytes]; fixed while the object lives.
    virtual std::uint64_t size() const = 0;
    // Copies size bytes from offset to out (which must hold size bytes; may
    // be null only when size is 0). False when the range runs past size()
    // or the read failed; what() says why.
    virtual bool read(std::uint64_t offset, void* out, std::size_t size) = 0;
    // Why the last read failed ("reading /x/a.mcap failed: Input/output error").
    virtual std::string what() const = 0;
};

// Bytes in memory, not owned: data must stay alive and unchanged while the
// object is used.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const void* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t size) override;
    std::string what() const override;

private:
    const void* data_;
    std::size_t size_;
};

}  // namespace vlo

#endif
