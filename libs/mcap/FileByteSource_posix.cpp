/*
 * Reads ranges of a regular file through a descriptor that open() acquires and close() or the
 * destructor releases. Ranges are checked against the size taken at open(), and pread() takes its
 * own offset, so no file position is kept between reads.
 */
#include "mcap/FileByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vlo {

FileByteSource::~FileByteSource() {
    close();
}

bool FileByteSource::open(const std::string& path) {
    // Releases a file opened earlier, so an object can be reused without leaking its descriptor.
    close();
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // The message is built before close(), which could overwrite errno.
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = "cannot open " + path + ": not a regular file";
        close();
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void FileByteSource::close() {
    if (fd_ >= 0) {
        ::close(fd_);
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
    char* to = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, to, size, static_cast<off_t>(offset));
        // A signal interrupted the call before any byte arrived: the same range is asked for
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = "reading " + path_ + " failed: " +
                     (n == 0 ? std::string("the file became shorter") : std::strerror(errno));
            return false;
        }
        // pread() may deliver less than asked, so the loop goes on behind the bytes received.
        to += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vlo
