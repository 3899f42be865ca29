#include "connections/SerialCtrl.h"

#include <array>
#include <climits>
#include <string>

#include "connections/RingBuffer.h"
#include "connections/SerialDevice.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

const char kNoConnection[] = "no connection.";
const char kDisconnected[] = "device disconnected.";
const char kSetBaudrateFailed[] = "fail SerialCtrl::setBaudrate()";

// Bytes taken in beyond a request, per call.
constexpr std::size_t kReadAheadChunk = 4096;

}  // namespace

struct SerialCtrl::pImpl {
    SerialDevice device;
    long baudrate = 0;

    // The reading thread's own: send() touches neither.
    RingBuffer read_ahead;
    std::array<char, kReadAheadChunk> spare{};

    // Guards error_message: the reading thread and a thread that sends may
    // both fail at once.
    mutable Lock error_lock;
    std::string error_message = "no error";

    void setError(const std::string& text) {
        LockGuard guard(error_lock);
        error_message = text;
    }

    // The error for a port that cannot carry data, or nullptr while it can.
    const char* unusable() const {
        if (!device.isOpen()) {
            return kNoConnection;
        }
        if (device.isGone()) {
            return kDisconnected;
        }
        return nullptr;
    }

    // receive() beyond its one-byte fast path.
    int receive(char* data, std::size_t count, int timeout);

    void pullPending() {
        if (!device.isOpen()) {
            return;
        }
        const std::size_t got = device.readWaiting(spare.data(), spare.size());
        read_ahead.put(spare.data(), got);
        if (device.isGone()) {
            setError(kDisconnected);
        }
    }
};

SerialCtrl::SerialCtrl() : pimpl(new pImpl) {}

SerialCtrl::~SerialCtrl() {
    disconnect();
}

const char* SerialCtrl::what() const {
    LockGuard guard(pimpl->error_lock);
    return pimpl->error_message.c_str();
}

bool SerialCtrl::connect(const char* device, long baudrate) {
    disconnect();
    if (device == nullptr || !pimpl->device.open(device)) {
        pimpl->setError(std::string("open failed: ") + (device != nullptr ? device : ""));
        return false;
    }
    // A port that refuses the settings still counts as open; the next
    // setBaudrate() reports it.
    pimpl->device.setLine(baudrate);
    return true;
}

void SerialCtrl::disconnect() {
    pimpl->device.close();
}

bool SerialCtrl::setBaudrate(long baudrate) {
    if (!pimpl->device.setLine(baudrate)) {
        pimpl->setError(kSetBaudrateFailed);
        pimpl->baudrate = 0;
        return false;
    }
    pimpl->baudrate = baudrate;
    return true;
}

long SerialCtrl::baudrate() const {
    return pimpl->baudrate;
}

bool SerialCtrl::isConnected() const {
    return pimpl->device.isOpen() && !pimpl->device.isGone();
}

int SerialCtrl::send(const char* data, std::size_t count) {
    if (const char* error = pimpl->unusable()) {
        pimpl->setError(error);
        return 0;
    }
    if (count > static_cast<std::size_t>(INT_MAX)) {
        count = INT_MAX;
    }
    const std::size_t written = pimpl->device.write(data, count);
    if (pimpl->device.isGone()) {
        pimpl->setError(kDisconnected);
    }
    return static_cast<int>(written);
}

int SerialCtrl::receive(char* data, std::size_t count, int timeout) {
    // readline() asks for one byte per call, nearly always one that the
    // read-ahead holds: that case stays a few instructions, apart from the
    // general path.
    if (count == 1 && pimpl->device.isOpen() && pimpl->read_ahead.get(data, 1) == 1) {
        return 1;
    }
    return pimpl->receive(data, count, timeout);
}

int SerialCtrl::pImpl::receive(char* data, std::size_t count, int timeout) {
    if (!device.isOpen()) {
        setError(kNoConnection);
        return 0;
    }
    if (count == 0) {
        return 0;
    }
    if (count > static_cast<std::size_t>(INT_MAX)) {
        count = INT_MAX;
    }
    // Pushed-back and read-ahead bytes first, even from a port that went
    // away: they arrived before it did.
    const std::size_t taken = read_ahead.get(data, count);
    const std::size_t rest = count - taken;
    if (rest == 0) {
        return static_cast<int>(taken);
    }
    if (device.isGone()) {
        setError(kDisconnected);
        return static_cast<int>(taken);
    }
    const SerialDevice::ReadResult got =
        device.read(data + taken, rest, timeout, spare.data(), spare.size());
    read_ahead.put(spare.data(), got.extra);
    if (device.isGone()) {
        setError(kDisconnected);
    }
    return static_cast<int>(taken + got.got);
}

std::size_t SerialCtrl::size() const {
    pimpl->pullPending();
    return pimpl->read_ahead.size();
}

void SerialCtrl::flush() {
    if (const char* error = pimpl->unusable()) {
        pimpl->setError(error);
    }
}

void SerialCtrl::clear() {
    pimpl->pullPending();
    pimpl->read_ahead.clear();
}

void SerialCtrl::ungetc(char ch) {
    if (!pimpl->device.isOpen()) {
        pimpl->setError(kNoConnection);
        return;
    }
    pimpl->read_ahead.ungetc(ch);
}

}  // namespace vlo
