#include "connections/SerialCtrl.h"

#include <atomic>
#include <climits>
#include <string>

#include "connections/ConnectionUtils.h"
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

// The longest a send() waits for a port that takes nothing [ms]: twice the
// bytes' time on the line (10 bits a byte) plus this margin.
constexpr long kSendMarginMsec = 200;

int sendTimeoutMsec(std::size_t count, long rate) {
    const long long bits_per_second = rate > 0 ? rate : 9600;
    const long long line_msec =
        (static_cast<long long>(count) * 10 * 1000 + bits_per_second - 1) / bits_per_second;
    const long long timeout = 2 * line_msec + kSendMarginMsec;
    return timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout);
}

}  // namespace

struct SerialCtrl::pImpl {
    SerialDevice device;
    long baudrate = 0;
    // The rate the port runs at: the connect's until a setBaudrate(). Only
    // the bound of a send() depends on it.
    std::atomic<long> line_rate{0};
    std::string system_reason;
    OpenFault open_fault = OpenFault::None;  // the kind of system_reason

    // The reading thread's own: send() never touches it.
    RingBuffer read_ahead;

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
    int receiveLine(char* data, std::size_t count, int timeout);

    void pullPending() {
        if (!device.isOpen()) {
            return;
        }
        std::size_t room = 0;
        char* into = read_ahead.space(kReadAheadChunk, &room);
        read_ahead.commit(device.readWaiting(into, room));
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

const char* SerialCtrl::systemReason() const {
    return pimpl->system_reason.c_str();
}

OpenFault SerialCtrl::openFault() const {
    return pimpl->open_fault;
}

bool SerialCtrl::connect(const char* device, long baudrate) {
    disconnect();
    pimpl->system_reason.clear();
    pimpl->open_fault = OpenFault::None;
    if (device == nullptr) {
        pimpl->system_reason = "no device name";
        pimpl->open_fault = OpenFault::NotFound;
        pimpl->setError("open failed: ");
        return false;
    }
    if (!pimpl->device.open(device, &pimpl->system_reason, &pimpl->open_fault)) {
        pimpl->setError(std::string("open failed: ") + device);
        return false;
    }
    // A port that refuses the settings still counts as open; the next
    // setBaudrate() reports it.
    pimpl->device.setLine(baudrate);
    pimpl->line_rate.store(baudrate);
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
    pimpl->line_rate.store(baudrate);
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
    const int timeout = sendTimeoutMsec(count, pimpl->line_rate.load());
    const std::size_t written = pimpl->device.write(data, count, timeout);
    if (pimpl->device.isGone()) {
        pimpl->setError(kDisconnected);
    } else if (pimpl->device.timedOut()) {
        pimpl->setError("send timed out: the port took " + std::to_string(written) + " of " +
                        std::to_string(count) + " bytes in " + std::to_string(timeout) +
                        " ms (output held back by flow control?)");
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
    std::size_t room = 0;
    char* extra = read_ahead.space(kReadAheadChunk, &room);
    const SerialDevice::ReadResult got = device.read(data + taken, rest, timeout, extra, room);
    read_ahead.commit(got.extra);
    if (device.isGone()) {
        setError(kDisconnected);
    }
    return static_cast<int>(taken + got.got);
}

int SerialCtrl::receiveLine(char* data, std::size_t count, int timeout) {
    return pimpl->receiveLine(data, count, timeout);
}

int SerialCtrl::pImpl::receiveLine(char* data, std::size_t count, int timeout) {
    if (!device.isOpen()) {
        setError(kNoConnection);
        return 0;
    }
    if (count > static_cast<std::size_t>(INT_MAX)) {
        count = INT_MAX;
    }
    std::size_t n = 0;
    while (n < count) {
        // A whole line from memory, as a rule; pushed-back and read-ahead
        // bytes first, even from a port that went away.
        n += read_ahead.getLine(data + n, count - n);
        if (n == count || (n > 0 && isLF(data[n - 1]))) {
            break;
        }
        // The read-ahead is empty: the next byte from the port, waited for
        // as receive() waits for it, and what has arrived behind it, read
        // straight into the read-ahead.
        if (device.isGone()) {
            setError(kDisconnected);
            break;
        }
        // In the middle of a line its rest has most likely arrived: read at
        // once rather than ask first.
        std::size_t room = 0;
        char* extra = read_ahead.space(kReadAheadChunk, &room);
        const SerialDevice::ReadResult got = device.read(
            data + n, 1, timeout, extra, room,
            n > 0 ? SerialDevice::ReadStart::ReadFirst : SerialDevice::ReadStart::AskFirst);
        read_ahead.commit(got.extra);
        if (device.isGone()) {
            setError(kDisconnected);
        }
        if (got.got == 0) {
            break;
        }
        if (isLF(data[n++])) {
            break;
        }
    }
    return static_cast<int>(n);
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
