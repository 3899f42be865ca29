#include "monitor/mConnection.h"

#include <atomic>
#include <climits>
#include <optional>
#include <string>

#include "monitor/MonitorDataHandler.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/MonitorSetup.h"
#include "monitor/ReceivedBytes.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

const char kNotImplemented[] = "Not implemented.";

// Holds the record lock in RecordMode only. Replay needs no grouping: the
// file's order decides, and a reader waiting inside the log for its record
// must not keep another thread from the record in front of it.
class RecordGroup {
public:
    RecordGroup(Lock& lock, bool hold) : lock_(hold ? &lock : nullptr) {
        if (lock_) {
            lock_->lock();
        }
    }
    ~RecordGroup() {
        if (lock_) {
            lock_->unlock();
        }
    }
    RecordGroup(const RecordGroup&) = delete;
    RecordGroup& operator=(const RecordGroup&) = delete;

private:
    Lock* lock_;
};

int clampCount(std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

struct mConnection::pImpl {
    Connection* wrapped;
    // Set once, by the first connect; atomics because the capture thread
    // reads them later without other synchronisation visible to the tools.
    std::atomic<MonitorDataHandler*> log_pointer{nullptr};
    std::atomic<int> mode{NormalMode};
    std::unique_ptr<MonitorDataHandler> log;
    // RecordMode and PlayMode: the received bytes, in chunks; set once, by
    // the first connect, and then used by the reading thread only.
    std::unique_ptr<ReceivedBytes> received;
    std::atomic<ReceivedBytes*> received_pointer{nullptr};
    std::atomic<long> baudrate{0};

    // RecordMode: held around the records of one operation (bool and long of
    // setBaudrate), so operations on two threads never interleave records.
    Lock record_lock;

    Lock what_lock;  // guards what_text
    std::string what_text;

    // The setup given to the constructor; none for the process-wide one,
    // which is read at the first connect.
    std::optional<MonitorSetup> setup;

    explicit pImpl(Connection* w) : wrapped(w) {}

    MonitorMode currentMode() const { return static_cast<MonitorMode>(mode.load()); }
    MonitorDataHandler& handler() const { return *log_pointer.load(); }

    // The chunked receiving side, or null where calls pass through (or fail,
    // SimulationMode).
    ReceivedBytes* chunks() const { return received_pointer.load(); }

    // PlayMode: a replay that has left the recording fails as a broken
    // device would.
    void afterReplay(bool failed) {
        if (failed) {
            wrapped->disconnect();
        }
    }

    // One read (receive or receiveLine) in the current mode: nothing in
    // simulation, the chunks when recording or playing, the wrapped
    // connection otherwise; `from_chunks` and `from_wrapped` are that read
    // on each side.
    int read(int (ReceivedBytes::*from_chunks)(char*, std::size_t, int),
             int (Connection::*from_wrapped)(char*, std::size_t, int), char* data,
             std::size_t count, int timeout) {
        switch (currentMode()) {
            case SimulationMode:
                return 0;
            case RecordMode:
                return (chunks()->*from_chunks)(data, count, timeout);
            case PlayMode: {
                const int n = (chunks()->*from_chunks)(data, count, timeout);
                afterReplay(chunks()->replayFailed());
                return n;
            }
            case NormalMode:
            default:
                return (wrapped->*from_wrapped)(data, count, timeout);
        }
    }
};

mConnection::mConnection(Connection* wrapped) : pimpl(std::make_unique<pImpl>(wrapped)) {}

mConnection::mConnection(Connection* wrapped, const MonitorSetup& setup)
    : pimpl(std::make_unique<pImpl>(wrapped)) {
    pimpl->setup = setup;
}

mConnection::~mConnection() = default;

MonitorDataHandler* mConnection::log() const {
    return pimpl->log_pointer.load();
}

const char* mConnection::what() const {
    switch (pimpl->currentMode()) {
        case SimulationMode:
            return kNotImplemented;
        case RecordMode:
        case PlayMode: {
            if (!pimpl->handler().isOpen()) {
                // Why there is no recording, or nothing to replay.
                return pimpl->handler().what();
            }
            std::string text = pimpl->wrapped->what();
            {
                RecordGroup group(pimpl->record_lock, pimpl->currentMode() == RecordMode);
                pimpl->handler().fetch(text);
            }
            LockGuard guard(pimpl->what_lock);
            pimpl->what_text.swap(text);
            return pimpl->what_text.c_str();
        }
        case NormalMode:
        default:
            return pimpl->wrapped->what();
    }
}

bool mConnection::connect(const char* device, long baudrate) {
    if (!pimpl->log_pointer.load()) {
        MonitorSetup setup;
        if (pimpl->setup) {
            setup = *pimpl->setup;
        } else {
            setup.mode = MonitorModeSelector::object().mode();
        }
        const MonitorMode mode = setup.mode;
        pimpl->log = std::make_unique<MonitorDataHandler>(setup.logName("mConnection"), mode,
                                                          setup.scheduler);
        if (mode == RecordMode || mode == PlayMode) {
            pimpl->received =
                std::make_unique<ReceivedBytes>(*pimpl->log, *pimpl->wrapped, pimpl->record_lock);
            pimpl->received_pointer.store(pimpl->received.get());
        }
        pimpl->mode.store(mode);
        pimpl->log_pointer.store(pimpl->log.get());
    }
    switch (pimpl->currentMode()) {
        case SimulationMode:
            return false;
        case RecordMode: {
            if (!pimpl->handler().isOpen()) {
                // A recording without its log is no recording: the device is
                // not touched, and what() says why.
                return false;
            }
            bool r = pimpl->wrapped->connect(device, baudrate);
            LockGuard guard(pimpl->record_lock);
            pimpl->handler().fetch(r);
            return r;
        }
        case PlayMode: {
            bool r = false;
            int replayed;
            { replayed = pimpl->handler().fetch(r); }
            if (replayed != -1) {
                return r;
            }
            pimpl->wrapped->disconnect();
            return false;
        }
        case NormalMode:
        default:
            return pimpl->wrapped->connect(device, baudrate);
    }
}

void mConnection::disconnect() {
    pimpl->wrapped->disconnect();
}

bool mConnection::setBaudrate(long baudrate) {
    const MonitorMode mode = pimpl->currentMode();
    if (mode == SimulationMode) {
        return false;
    }
    bool r = pimpl->wrapped->setBaudrate(baudrate);
    if (mode == NormalMode) {
        return r;
    }
    long rate = baudrate;
    {
        RecordGroup group(pimpl->record_lock, pimpl->currentMode() == RecordMode);
        pimpl->handler().fetch(r);
        pimpl->handler().fetch(rate);
    }
    pimpl->baudrate.store(rate);
    return r;
}

long mConnection::baudrate() const {
    if (pimpl->currentMode() == PlayMode) {
        return pimpl->baudrate.load();
    }
    return pimpl->wrapped->baudrate();
}

bool mConnection::isConnected() const {
    const MonitorMode mode = pimpl->currentMode();
    if (mode == SimulationMode) {
        return false;
    }
    bool r = pimpl->wrapped->isConnected();
    if (mode == RecordMode || mode == PlayMode) {
        RecordGroup group(pimpl->record_lock, pimpl->currentMode() == RecordMode);
        pimpl->handler().fetch(r);
    }
    return r;
}

int mConnection::send(const char* data, std::size_t count) {
    switch (pimpl->currentMode()) {
        case SimulationMode:
            return 0;
        case RecordMode: {
            const int n = pimpl->wrapped->send(data, count);
            LockGuard guard(pimpl->record_lock);
            pimpl->handler().fetch(data, n, "send()");
            return n < 0 ? -1 : n;
        }
        case PlayMode: {
            int n;
            {
                n = pimpl->handler().fetch(static_cast<const char*>(nullptr), clampCount(count),
                                           "send()");
            }
            if (n < 0) {
                pimpl->wrapped->disconnect();
            }
            return n;
        }
        case NormalMode:
        default:
            return pimpl->wrapped->send(data, count);
    }
}

int mConnection::receive(char* data, std::size_t count, int timeout) {
    return pimpl->read(&ReceivedBytes::receive, &Connection::receive, data, count, timeout);
}

int mConnection::receiveLine(char* data, std::size_t count, int timeout) {
    return pimpl->read(&ReceivedBytes::receiveLine, &Connection::receiveLine, data, count, timeout);
}

std::size_t mConnection::size() const {
    if (ReceivedBytes* chunks = pimpl->chunks()) {
        return chunks->size();
    }
    return pimpl->wrapped->size();
}

void mConnection::flush() {
    pimpl->wrapped->flush();
}

void mConnection::clear() {
    if (ReceivedBytes* chunks = pimpl->chunks()) {
        chunks->clear();
        return;
    }
    pimpl->wrapped->clear();
}

void mConnection::ungetc(char ch) {
    if (ReceivedBytes* chunks = pimpl->chunks()) {
        chunks->ungetc(ch);
        return;
    }
    pimpl->wrapped->ungetc(ch);
}

}  // namespace vlo
