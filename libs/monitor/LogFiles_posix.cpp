#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "monitor/LogFiles.h"

namespace vlo {

namespace {

const char kLinkRefused[] = "is a symbolic link; a recording never writes through one";

// Why st is no log file; empty for a regular file.
std::string notRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
        return std::string();
    }
    if (S_ISDIR(st.st_mode)) {
        return "not a regular file (a directory)";
    }
    if (S_ISFIFO(st.st_mode)) {
        return "not a regular file (a FIFO)";
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return "not a regular file (a device)";
    }
    if (S_ISSOCK(st.st_mode)) {
        return "not a regular file (a socket)";
    }
    return "not a regular file";
}

std::FILE* refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return nullptr;
}

std::FILE* systemFailure(std::string& reason) {
    return refuse(reason, std::strerror(errno));
}

// Hands fd over to a stream, or closes it.
std::FILE* stream(int fd, const char* mode, std::string& reason) {
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        systemFailure(reason);
        ::close(fd);
    }
    return file;
}

}  // namespace

std::FILE* openLogForReading(const std::string& name, std::string& reason) {
    // Looked at before opening: opening a FIFO waits for a writer, and
    // opening a device may do anything the device does on open.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        return systemFailure(reason);
    }
    std::string why = notRegular(st);
    if (!why.empty()) {
        return refuse(reason, why);
    }
    // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile,
    // the open still returns at once, and the check below refuses it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return systemFailure(reason);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        systemFailure(reason);
        ::close(fd);
        return nullptr;
    }
    why = notRegular(opened);
    if (!why.empty()) {
        ::close(fd);
        return refuse(reason, why);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return stream(fd, "rb", reason);
}

std::FILE* createLog(const std::string& name, std::string& reason) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return refuse(reason, kLinkRefused);
        }
        const std::string why = notRegular(st);
        if (!why.empty()) {
            return refuse(reason, why);
        }
        // The previous recording goes, as truncating would lose it; but a
        // hard link to it keeps its data.
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
            return systemFailure(reason);
        }
    } else if (errno != ENOENT) {
        return systemFailure(reason);
    }
    // O_EXCL: whatever appeared under the name since the unlink (a link put
    // there by somebody else) makes this fail instead of being written to.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return refuse(reason, kLinkRefused);
        }
        return systemFailure(reason);
    }
    return stream(fd, "wb", reason);
}

bool modificationTime(std::FILE* file, std::int64_t& ns, std::string& reason) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0) {
        systemFailure(reason);
        return false;
    }
    ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace vlo
