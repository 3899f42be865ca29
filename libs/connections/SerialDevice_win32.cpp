#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "connections/SerialDevice.h"
#include "system/qt/delay.h"

namespace vlo {

struct SerialDevice::pImpl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::atomic<bool> gone{false};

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

bool SerialDevice::open(const char* device) {
    close();
    // The device namespace path, cut to 10 characters: names up to COM999999
    // are used whole.
    char path[11];
    std::snprintf(path, sizeof(path), "\\\\.\\%s", device);
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetupComm(handle, 16384, 4096);
    pimpl->handle = handle;
    pimpl->gone.store(false);
    return true;
}

void SerialDevice::close() {
    if (pimpl->handle == INVALID_HANDLE_VALUE) {
        return;
    }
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
    return SetCommState(pimpl->handle, &settings) != FALSE;
}

SerialDevice::ReadResult SerialDevice::read(char* data, std::size_t count, int timeout, char* extra,
                                            std::size_t extra_size) {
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

std::size_t SerialDevice::write(const char* data, std::size_t count) {
    if (pimpl->handle == INVALID_HANDLE_VALUE || pimpl->gone.load()) {
        return 0;
    }
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
    if (!WriteFile(pimpl->handle, data, n, &written, nullptr)) {
        pimpl->gone.store(true);
    }
    return written;
}

}  // namespace vlo
