#include "monitor/RecordedConnection.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "connections/ConnectionUtils.h"
#include "monitor/LogFiles.h"
#include "monitor/LogRecordReader.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

// The largest received record taken: a receive() of the recorded run asked
// for at most its buffer (a byte, a read-ahead of 4096); a larger record is
// no record of a connection log.
constexpr int kMaxReceived = 1 << 20;
// The largest sent record taken; commands are a few bytes.
constexpr int kMaxSent = 1 << 16;

std::string withoutCr(std::string text) {
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    return text;
}

// What a record's comment says it holds.
enum class Kind { Received, Sent, Other };

Kind kindOf(const std::string& comment) {
    if (comment == "recv()") {
        return Kind::Received;
    }
    return comment == "send()" ? Kind::Sent : Kind::Other;
}

}  // namespace

struct RecordedConnection::pImpl {
    // Guards everything below up to `ended`, and the reader.
    mutable Lock lock;
    std::string name;
    std::unique_ptr<LogRecordReader> reader;
    std::vector<char> pending;  // a received record partly handed out
    std::size_t pending_at = 0;
    // A sent record read ahead (by nextCommand(), or by a send() that did
    // not match it), not yet claimed by a send().
    bool held = false;
    bool held_returned = false;  // nextCommand() has returned it
    std::string held_command;
    bool silent = false;  // the last command sent has no recorded answer here

    std::atomic<bool> open{false};
    std::atomic<bool> ended{false};
    std::atomic<long> rate{0};
    std::atomic<long> last_tick{-1};
    // Written once, before text_ready is set, and never again.
    std::string text;
    std::atomic<bool> text_ready{false};

    void setText(std::string t) {
        if (!text_ready.load()) {
            text = std::move(t);
            text_ready.store(true);
        }
    }

    // No record follows: the end of the recording, or the place where it
    // cannot be read on.
    void finish() {
        if (ended.load()) {
            return;
        }
        if (reader->atEndOfFile()) {
            setText("end of the recording");
        } else {
            setText("the recording " + name + " cannot be read past tick " +
                    std::to_string(reader->lastTick()));
        }
        ended.store(true);
    }

    // Takes the next record's header; LogRecordReader::kNone (and finished) when none
    // follows.
    int header() {
        const int size = reader->header();
        if (size == LogRecordReader::kNone) {
            finish();
        } else {
            last_tick.store(reader->lastTick());
        }
        return size;
    }

    // Takes a whole record that is not handed out.
    bool skipRecord() {
        const int size = header();
        if (size == LogRecordReader::kNone || !reader->payload(size, nullptr, 0)) {
            finish();
            return false;
        }
        return true;
    }

    // Reads the next sent record into held_command. False (finished) when
    // it cannot be read.
    bool holdSent() {
        const int size = header();
        std::vector<char> bytes;
        if (size == LogRecordReader::kNone || !reader->payload(size, &bytes, kMaxSent)) {
            finish();
            return false;
        }
        held = true;
        held_returned = false;
        held_command = withoutCr(std::string(bytes.begin(), bytes.end()));
        return true;
    }

    // Passes over the records that are neither received nor sent bytes.
    // The kind of the record that follows; false when none follows.
    bool skipToBytes(Kind& kind) {
        while (!ended.load()) {
            std::string comment;
            if (!reader->peek(comment)) {
                finish();
                return false;
            }
            kind = kindOf(comment);
            if (kind != Kind::Other) {
                return true;
            }
            if (!skipRecord()) {
                return false;
            }
        }
        return false;
    }

    // Drops what is left of the record in hand.
    void dropInHand() {
        pending.clear();
        pending_at = 0;
    }

    int handOut(char* data, std::size_t count) {
        const std::size_t n = std::min(count, pending.size() - pending_at);
        std::memcpy(data, pending.data() + pending_at, n);
        pending_at += n;
        if (pending_at == pending.size()) {
            dropInHand();
        }
        return static_cast<int>(n);
    }

    // Takes the next recorded result of receive(): its bytes into pending
    // (their count), 0 where the recorded call took nothing, -1 at the end.
    int nextRecord() {
        Kind kind = Kind::Other;
        while (skipToBytes(kind)) {
            if (kind == Kind::Sent) {
                // Sent beside the read (a stop), or a command read ahead
                // that the caller did not send: the answers go on.
                if (!skipRecord()) {
                    break;
                }
                continue;
            }
            const int size = header();
            if (size == LogRecordReader::kNone) {
                break;
            }
            if (size <= 0) {
                if (!reader->payload(size, nullptr, 0)) {
                    finish();
                    break;
                }
                return size < 0 ? -1 : 0;  // as the recorded call ended
            }
            if (!reader->payload(size, &pending, kMaxReceived)) {
                pending.clear();
                finish();
                break;
            }
            pending_at = 0;
            return static_cast<int>(pending.size());
        }
        return -1;
    }

    // What receive() hands out when nothing is pending: -1 (closed, ended),
    // 0 (silent), or the next record's result, its bytes in pending.
    int refill() {
        if (!open.load() || ended.load()) {
            return -1;
        }
        if (silent) {
            return 0;
        }
        // A command read ahead and not sent: the caller reads on regardless.
        held = false;
        return nextRecord();
    }
};

RecordedConnection::RecordedConnection() : pimpl(std::make_unique<pImpl>()) {}

RecordedConnection::~RecordedConnection() = default;

const char* RecordedConnection::what() const {
    return pimpl->text_ready.load() ? pimpl->text.c_str() : "no error.";
}

bool RecordedConnection::connect(const char* device, long) {
    pImpl& p = *pimpl;
    LockGuard guard(p.lock);
    if (p.reader) {
        return !p.ended.load();
    }
    p.name = device ? device : "";
    // Looked at here first, so that a log that cannot be opened is reported
    // once, by the caller, and not also by the reader.
    std::string reason;
    std::FILE* file = openLogForReading(p.name, reason);
    if (!file) {
        p.setText("open log file: " + p.name + ": " + reason);
        return false;
    }
    std::fclose(file);
    p.reader = std::make_unique<LogRecordReader>(p.name);
    p.open.store(true);
    return true;
}

void RecordedConnection::disconnect() {}

bool RecordedConnection::setBaudrate(long baudrate) {
    if (!pimpl->open.load() || baudrate <= 0) {
        return false;
    }
    pimpl->rate.store(baudrate);
    return true;
}

long RecordedConnection::baudrate() const {
    return pimpl->rate.load();
}

bool RecordedConnection::isConnected() const {
    return pimpl->open.load() && !pimpl->ended.load();
}

int RecordedConnection::send(const char* data, std::size_t count) {
    pImpl& p = *pimpl;
    LockGuard guard(p.lock);
    if (!p.open.load() || p.ended.load()) {
        return -1;
    }
    const std::string command = withoutCr(std::string(data, count));
    Kind kind = Kind::Other;
    if (!p.held && p.pending.empty() && p.skipToBytes(kind) && kind == Kind::Sent) {
        p.holdSent();
    }
    if (p.held) {
        // The recording's next command: answered only when it is this one.
        p.silent = p.held_command != command;
        if (!p.silent) {
            p.held = false;
        }
    } else {
        // Answers still to read, sent beside this command (a stop while a
        // stream is read), or none at all.
        p.silent = false;
    }
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

int RecordedConnection::receive(char* data, std::size_t count, int) {
    pImpl& p = *pimpl;
    LockGuard guard(p.lock);
    if (!p.open.load() || count == 0) {
        return p.open.load() && !p.ended.load() ? 0 : -1;
    }
    if (p.pending.empty()) {
        const int got = p.refill();
        if (got <= 0) {
            return got;
        }
    }
    return p.handOut(data, count);
}

int RecordedConnection::receiveLine(char* data, std::size_t count, int) {
    pImpl& p = *pimpl;
    LockGuard guard(p.lock);
    count = std::min(count, static_cast<std::size_t>(INT_MAX));
    std::size_t n = 0;
    while (n < count) {
        if (p.pending.empty() && p.refill() <= 0) {
            break;
        }
        const char* from = p.pending.data() + p.pending_at;
        const std::size_t span = std::min(p.pending.size() - p.pending_at, count - n);
        const char* line_end = findLineEnd(from, span);
        const std::size_t length = line_end ? static_cast<std::size_t>(line_end - from) + 1 : span;
        n += static_cast<std::size_t>(p.handOut(data + n, length));
        if (line_end) {
            break;
        }
    }
    return static_cast<int>(n);
}

std::size_t RecordedConnection::size() const {
    return 0;
}

void RecordedConnection::flush() {}

void RecordedConnection::clear() {
    // A recorder drops the record in hand as well: the rest of it was never
    // handed to the recorded reader.
    LockGuard guard(pimpl->lock);
    pimpl->dropInHand();
}

void RecordedConnection::ungetc(char) {
    // The recording holds the byte again, and what followed it in the read
    // that took it: what is left of the record in hand comes once more.
    LockGuard guard(pimpl->lock);
    pimpl->dropInHand();
}

bool RecordedConnection::nextCommand(std::string& command) {
    pImpl& p = *pimpl;
    LockGuard guard(p.lock);
    if (!p.open.load()) {
        return false;
    }
    p.dropInHand();
    for (;;) {
        if (p.held && !p.held_returned) {
            p.held_returned = true;
            command = p.held_command;
            return true;
        }
        p.held = false;
        Kind kind = Kind::Other;
        if (!p.skipToBytes(kind)) {
            return false;
        }
        if (kind == Kind::Received) {
            // An answer nobody read.
            if (!p.skipRecord()) {
                return false;
            }
            continue;
        }
        if (!p.holdSent()) {
            return false;
        }
    }
}

long RecordedConnection::lastTick() const {
    return pimpl->last_tick.load();
}

bool RecordedConnection::logEnd(const std::string& path, LogEnd& end, std::string& error) {
    std::string reason;
    std::FILE* file = openLogForReading(path, reason);
    if (!file) {
        error = "open log file: " + path + ": " + reason;
        return false;
    }
    const bool dated = modificationTime(file, end.modified_ns, reason);
    std::fclose(file);
    if (!dated) {
        error = path + ": " + reason;
        return false;
    }
    LogRecordReader reader(path);
    for (;;) {
        const int size = reader.header();
        if (size == LogRecordReader::kNone || !reader.payload(size, nullptr, 0)) {
            break;
        }
    }
    if (reader.lastTick() < 0) {
        error = path + " holds no record";
        return false;
    }
    end.last_tick = reader.lastTick();
    return true;
}

}  // namespace vlo
