/*
 * Reads ranges of a regular file through the C runtime's descriptors. open() fixes the size that
 * later ranges are checked against; each read() seeks to its offset and then reads on from there
 * in parts.
 */
#include "mcap/FileByteSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace vlo {

FileByteSource::~FileByteSource() {
    close();
}

bool FileByteSource::open(const std::string& path) {
    close();
    path_ = path;
    // Without _O_BINARY the runtime would translate line ends and take a Ctrl-Z as the end of the
    // file.
    fd_ = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct _stat64 st {};
    if (::_fstat64(fd_, &st) != 0 || (st.st_mode & _S_IFREG) == 0) {
        error_ = "cannot open " + path + ": not a regular file";
        close();
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void FileByteSource::close() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
    fd_ = -1;
    size_ = 0;
}

bool FileByteSource::read(std::uint64_t offset, void* out, std::size_t size) {
    if (fd_ < 0) {
        error_ = "no file is open";
        return false;
    }
    if (offset > size_ || size > size_ - offset) {
        error_ = "reading " + path_ + " failed: past its end";
        return false;
    }
    // _read() takes no offset, so the position is set once; each part then moves it on.
    if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
        error_ = "reading " + path_ + " failed: " + std::strerror(errno);
        return false;
    }
    char* to = static_cast<char*>(out);
    while (size > 0) {
        // _read() returns its count as an int, so a part is at most 1 GiB: 2.5 GiB is asked for as
        // 1, 1 and 0.5 GiB.
        const unsigned part = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        const int n = ::_read(fd_, to, part);
        if (n <= 0) {
            error_ = "reading " + path_ + " failed: " +
                     (n == 0 ? std::string("the file became shorter") : std::strerror(errno));
            return false;
        }
        to += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vlo
