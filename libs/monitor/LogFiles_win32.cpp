/*
 * Opens and creates log files through Win32 handles and returns them as binary stdio streams.
 * Opening and creating both look at the name's attributes first, then get a handle from
 * CreateFileA and end in stream(), which gives the handle to the returned FILE. Their failures go
 * through refuse(), so a caller gets either a stream or a reason. GetLastError() is read straight
 * after the failed call, before another system call can replace the code.
 */
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "monitor/LogFiles.h"
#include "system/qt/Win32ErrorText.h"

namespace vlo {

namespace {

const char kLinkRefused[] = "is a symbolic link; a recording never writes through one";

std::string systemText(DWORD error) {
    const std::string text = win32ErrorText(error);
    return text.empty() ? "error " + std::to_string(error) : text;
}

std::FILE* refuse(std::string& reason, const std::string& text) {
    reason = text;
    return nullptr;
}

// Why an open handle is no log file; empty for a file on disk.
std::string notRegular(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return std::string();
        case FILE_TYPE_PIPE:
            return "not a regular file (a FIFO)";
        case FILE_TYPE_CHAR:
            return "not a regular file (a device)";
        default:
            return "not a regular file";
    }
}

// Hands handle over to a stream, or closes it.
std::FILE* stream(HANDLE handle, int flags, const char* mode, std::string& reason) {
    // Once this succeeds the descriptor owns the handle, and _close() closes both; CloseHandle()
    // is right only when it fails. _O_BINARY keeps the runtime from translating line ends, which
    // would alter payload bytes.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return refuse(reason, "no file descriptor left");
    }
    std::FILE* file = _fdopen(fd, mode);
    if (!file) {
        _close(fd);
        return refuse(reason, "no stream left");
    }
    return file;
}

}  // namespace

std::FILE* openLogForReading(const std::string& name, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return refuse(reason, systemText(GetLastError()));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return refuse(reason, "not a regular file (a directory)");
    }
    // Sharing write access lets a log be read while createLog()'s stream still has it open for
    // writing; without it the open fails with a sharing violation.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refuse(reason, systemText(GetLastError()));
    }
    // Asks the opened handle rather than the name, so a pipe or device is refused only after
    // opening.
    const std::string why = notRegular(handle);
    if (!why.empty()) {
        CloseHandle(handle);
        return refuse(reason, why);
    }
    return stream(handle, _O_RDONLY, "rb", reason);
}

std::FILE* createLog(const std::string& name, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // These are the attributes of the link itself, so a dangling link is caught too. Tested
        // before the directory bit, as a link to a directory carries both.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            return refuse(reason, kLinkRefused);
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return refuse(reason, "not a regular file (a directory)");
        }
        if (!DeleteFileA(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return refuse(reason, systemText(GetLastError()));
        }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return refuse(reason, systemText(GetLastError()));
    }
    // CREATE_NEW: whatever appeared under the name since the delete makes
    // this fail instead of being written to.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return refuse(reason, systemText(GetLastError()));
    }
    return stream(handle, _O_WRONLY, "wb", reason);
}

bool modificationTime(std::FILE* file, std::int64_t& ns, std::string& reason) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    FILETIME written{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileTime(handle, nullptr, nullptr, &written)) {
        reason = systemText(GetLastError());
        return false;
    }
    // 100 ns steps since 1601-01-01, which lies 11644473600 s before the
    // Unix epoch.
    const std::int64_t steps = (static_cast<std::int64_t>(written.dwHighDateTime) << 32) |
                               static_cast<std::int64_t>(written.dwLowDateTime);
    // A file written one second after the Unix epoch has steps 116444736010000000; the difference
    // of 10000000 times 100 gives 1000000000 ns.
    ns = (steps - 116444736000000000LL) * 100;
    return true;
}

}  // namespace vlo
