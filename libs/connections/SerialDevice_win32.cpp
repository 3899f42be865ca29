#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "connections/SerialDevice.h"
#include "connections/Win32DevicePath.h"
#include "system/qt/Win32ErrorText.h"
#include "system/qt/delay.h"

namespace vlo {

namespace {

// The system's text for an error code of GetLastError().
std::string errorText(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "no such port";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // A port that another program holds answers "access denied".
            return "held by another program";
        default:
            break;
    }
    const std::string text = win32ErrorText(error);
    return text.empty() ? "system error " + std::to_string(error) : text;
}

}  // namespace

struct SerialDevice::pImpl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::atomic<bool> gone{false};
    // The writing thread's own.
    bool timed_out = false;

    // The port's settings as open() found them, put back by close().
    bool saved = false;
    DCB saved_state{};
    COMMTIMEOUTS saved_timeouts{};

    // Bytes waiting in the driver's input queue; a failure means the port
    // went away (an adapter pulled out fails every further call).
    DWORD waiting() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status)) {
            gone.store(true);
            return 0;
        }
        return status.cbInQue;
    }

    DWORD readFile(char* data, DWORD count) {
        DWORD got = 0;
        if (!ReadFile(handle, data, count, &got, nullptr)) {
            gone.store(true);
        }
        return got;
    }
};

SerialDevice::SerialDevice() : pimpl(new pImpl) {}

SerialDevice::~SerialDevice() {
    close();
}

bool SerialDevice::open(const char* device, std::string* reason, OpenFault* fault) {
    close();
    if (fault != nullptr) {
        *fault = OpenFault::None;
    }
    const std::string path = win32DevicePath(device);
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (reason != nullptr) {
            *reason = errorText(error);
        }
        if (fault != nullptr) {
            // A port that another program holds answers "access denied".
            *fault = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                         ? OpenFault::NotFound
                     : (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
                         ? OpenFault::Busy
                         : OpenFault::Other;
        }
        return false;
    }
    SetupComm(handle, 16384, 4096);
    pimpl->saved_state.DCBlength = sizeof(pimpl->saved_state);
    pimpl->saved = GetCommState(handle, &pimpl->saved_state) != FALSE &&
                   GetCommTimeouts(handle, &pimpl->saved_timeouts) != FALSE;
    pimpl->handle = handle;
    pimpl->gone.store(false);
    return true;
}

void SerialDevice::close() {
    if (pimpl->handle == INVALID_HANDLE_VALUE) {
        return;
    }
    if (pimpl->saved && !pimpl->gone.load()) {
        SetCommState(pimpl->handle, &pimpl->saved_state);
        SetCommTimeouts(pimpl->handle, &pimpl->saved_timeouts);
    }
    pimpl->saved = false;
    CloseHandle(pimpl->handle);
    pimpl->handle = INVALID_HANDLE_VALUE;
    pimpl->gone.store(false);
}

bool SerialDevice::isOpen() const {
    return pimpl->handle != INVALID_HANDLE_VALUE;
}

bool SerialDevice::isGone() const {
    return pimpl->gone.load();
}

bool SerialDevice::setLine(long baudrate) {
    if (pimpl->handle == INVALID_HANDLE_VALUE || baudrate <= 0) {
        return false;
    }
    DCB settings{};
    settings.DCBlength = sizeof(settings);
    if (!GetCommState(pimpl->handle, &settings)) {
        return false;
    }
    settings.fParity = FALSE;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.BaudRate = static_cast<DWORD>(baudrate);
    if (!SetCommState(pimpl->handle, &settings)) {
        return false;
    }
    // Writes end after twice their time on the line plus 200 ms, so that
    // output held back by flow control cannot block for ever. Set here, where
    // no read runs at the same time; the reads keep these fields as they are.
    COMMTIMEOUTS timeouts{};
    if (GetCommTimeouts(pimpl->handle, &timeouts)) {
        timeouts.WriteTotalTimeoutMultiplier =
            static_cast<DWORD>((20000 + baudrate - 1) / baudrate);  // ms per byte
        timeouts.WriteTotalTimeoutConstant = 200;
        SetCommTimeouts(pimpl->handle, &timeouts);
    }
    return true;
}

// The port is asked how many bytes wait in either case: ClearCommError is
// what tells the read how long it may wait.
SerialDevice::ReadResult SerialDevice::read(char* data, std::size_t count, int timeout, char* extra,
                                            std::size_t extra_size, ReadStart) {
    ReadResult result;
    if (pimpl->handle == INVALID_HANDLE_VALUE || count == 0 || pimpl->gone.load()) {
        return result;
    }
    const DWORD waiting = pimpl->waiting();
    if (pimpl->gone.load()) {
        return result;
    }
    DWORD rest = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
    if (rest > waiting) {
        if (timeout == 0) {
            rest = waiting;
        } else {
            COMMTIMEOUTS timeouts{};
            GetCommTimeouts(pimpl->handle, &timeouts);
            if (timeout < 0) {
                timeouts.ReadIntervalTimeout = 0;
                timeouts.ReadTotalTimeoutMultiplier = 0;
                timeouts.ReadTotalTimeoutConstant = 0;
            } else {
                timeouts.ReadIntervalTimeout = static_cast<DWORD>(timeout);
                timeouts.ReadTotalTimeoutMultiplier = 10;
                timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeout);
            }
            SetCommTimeouts(pimpl->handle, &timeouts);
            // The driver takes a moment to apply new timeouts.
            delay(1);
        }
    }
    if (rest > 0) {
        result.got = pimpl->readFile(data, rest);
    }
    if (waiting > rest && extra != nullptr && !pimpl->gone.load()) {
        const DWORD more = static_cast<DWORD>(
            std::min<std::size_t>(waiting - rest, std::min<std::size_t>(extra_size, MAXDWORD)));
        if (more > 0) {
            result.extra = pimpl->readFile(extra, more);
        }
    }
    return result;
}

std::size_t SerialDevice::readWaiting(char* data, std::size_t size) {
    if (pimpl->handle == INVALID_HANDLE_VALUE || size == 0 || pimpl->gone.load()) {
        return 0;
    }
    const DWORD waiting = pimpl->waiting();
    if (waiting == 0) {
        return 0;
    }
    const DWORD count =
        static_cast<DWORD>(std::min<std::size_t>(waiting, std::min<std::size_t>(size, MAXDWORD)));
    return pimpl->readFile(data, count);
}

// The bound of a write is the driver's write timeout, which setLine() derives
// from the rate: a timeout given per call would have to be set while a read
// may be changing the same record.
std::size_t SerialDevice::write(const char* data, std::size_t count, int /*timeout*/) {
    pimpl->timed_out = false;
    if (pimpl->handle == INVALID_HANDLE_VALUE || pimpl->gone.load()) {
        return 0;
    }
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
    if (!WriteFile(pimpl->handle, data, n, &written, nullptr)) {
        pimpl->gone.store(true);
    } else if (written < n) {
        pimpl->timed_out = true;
    }
    return written;
}

bool SerialDevice::timedOut() const {
    return pimpl->timed_out;
}

}  // namespace vlo
