#ifndef VLO_FILE_BYTE_SOURCE_H
#define VLO_FILE_BYTE_SOURCE_H

#include <string>

#include "mcap/ByteSource.h"

namespace vlo {

// The bytes of a regular file, read with positioned reads: nothing of the
// file is kept in memory. The size is taken at open(): a file that grows
// later is read as it was then.
//
// Threads: one thread at a time per object.
class FileByteSource : public ByteSource {
public:
    FileByteSource() = default;
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // False with what() ("cannot open /x/a.mcap: No such file or directory",
    // "/x: not a regular file").
    bool open(const std::string& path);
    void close();

    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t size) override;
    std::string what() const override { return error_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string path_;
    std::string error_;
};

}  // namespace vlo

#endif
