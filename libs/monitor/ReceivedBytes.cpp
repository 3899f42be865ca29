/*
 * Serves reads from buffer_[begin_, end_) first and goes to the log or the wrapped connection only
 * for what is still missing. fill() replaces the buffer's content, through replayRecord() or
 * recordChunk(), while a larger receive() can bypass the buffer and write straight into the
 * caller's memory. Both routes log or replay through log_.fetch(), empty and failed reads
 * included.
 */
#include "monitor/ReceivedBytes.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "monitor/MonitorDataHandler.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace {

const char kRecv[] = "recv()";

// Results are returned as int, so a larger request is cut to INT_MAX before any cast could change
// its value.
std::size_t clampCount(std::size_t count) {
    return std::min(count, static_cast<std::size_t>(INT_MAX));
}

}  // namespace

// buffer_ is sized from play_, which relies on the class declaring play_ before buffer_.
ReceivedBytes::ReceivedBytes(MonitorDataHandler& log, Connection& wrapped, Lock& record_lock)
    : log_(log),
      wrapped_(wrapped),
      record_lock_(record_lock),
      play_(log.mode() == PlayMode),
      buffer_(play_ ? kLargestRecord : kChunk) {}

int ReceivedBytes::receive(char* data, std::size_t count, int timeout) {
    count = clampCount(count);
    std::size_t taken = take(data, count);
    const std::size_t rest = count - taken;
    if (rest == 0) {
        return static_cast<int>(taken);
    }
    int got;
    // Example in PlayMode: 10 bytes asked, 3 in hand, so rest is 7; a record of 20 gives 7 now and
    // leaves 13 for later calls.
    if (rest == 1 || (play_ && rest <= kLargestRecord)) {
        // Into the chunk in hand: a record may bring more than this call takes.
        got = fill(timeout);
        taken += take(data + taken, rest);
    } else if (play_) {
        got = replayRecord(data + taken, rest);
        taken += static_cast<std::size_t>(std::max(got, 0));
    } else {
        // The wrapped connection's own wait for all of the rest, as it is.
        got = wrapped_.receive(data + taken, rest, timeout);
        // Locked only after the wait, so the sending side can write its records while this read
        // blocks.
        LockGuard guard(record_lock_);
        log_.fetch(data + taken, got, kRecv);
        taken += static_cast<std::size_t>(std::max(got, 0));
    }
    // A failure after some bytes were taken is not reported by this call: with 3 taken and got -1
    // it returns 3.
    if (got < 0 && taken == 0) {
        return -1;
    }
    return static_cast<int>(taken);
}

int ReceivedBytes::receiveLine(char* data, std::size_t count, int timeout) {
    count = clampCount(count);
    std::size_t n = 0;
    while (n < count) {
        // The timeout applies to each refill anew, so a line arriving in pieces may take longer
        // than one timeout.
        if (held() == 0 && fill(timeout) <= 0) {
            break;
        }
        const char* from = buffer_.data() + begin_;
        const std::size_t span = std::min(held(), count - n);
        const char* line_end = findLineEnd(from, span);
        const std::size_t length = line_end ? static_cast<std::size_t>(line_end - from) + 1 : span;
        std::memcpy(data + n, from, length);
        begin_ += length;
        n += length;
        if (line_end) {
            break;
        }
    }
    return static_cast<int>(n);
}

void ReceivedBytes::ungetc(char ch) {
    if (play_) {
        // The next record brings ch again, and what followed it.
        begin_ = end_ = 0;
        return;
    }
    if (begin_ > 0) {
        buffer_[--begin_] = ch;
    } else {
        // No consumed slot is free in front, so the held bytes move up by one and end_ follows.
        buffer_.insert(buffer_.begin(), ch);
        ++end_;
    }
    // The reader gets ch and the rest of the chunk once more: so they are
    // logged once more.
    LockGuard guard(record_lock_);
    log_.fetch(buffer_.data() + begin_, static_cast<int>(clampCount(held())), kRecv);
}

std::size_t ReceivedBytes::size() const {
    return held() + wrapped_.size();
}

void ReceivedBytes::clear() {
    begin_ = end_ = 0;
    wrapped_.clear();
}

bool ReceivedBytes::replayFailed() const {
    return replay_failed_;
}

int ReceivedBytes::fill(int timeout) {
    // Discards whatever is held, so callers come here only once held() is 0.
    begin_ = end_ = 0;
    const int got = play_ ? replayRecord(buffer_.data(), buffer_.size()) : recordChunk(timeout);
    end_ = static_cast<std::size_t>(std::max(got, 0));
    return got;
}

int ReceivedBytes::recordChunk(int timeout) {
    if (buffer_.size() < kChunk) {
        buffer_.resize(kChunk);
    }
    char* chunk = buffer_.data();
    // Asks without waiting first, since a timed read of kChunk would wait for all of it. If 20
    // bytes then arrive together, the second read gets 1 and the third up to 19; a failure of the
    // third counts as 0 and keeps the first byte.
    int got = wrapped_.receive(chunk, kChunk, 0);
    if (got == 0 && timeout != 0) {
        got = wrapped_.receive(chunk, 1, timeout);
        if (got == 1) {
            got += std::max(wrapped_.receive(chunk + 1, kChunk - 1, 0), 0);
        }
    }
    LockGuard guard(record_lock_);
    log_.fetch(chunk, got, kRecv);
    return got;
}

int ReceivedBytes::replayRecord(char* into, std::size_t capacity) {
    const int got = log_.fetch(into, static_cast<int>(clampCount(capacity)), kRecv);
    if (got < 0) {
        // Stays set from here on; clear() does not reset it.
        replay_failed_ = true;
    }
    return got;
}

std::size_t ReceivedBytes::take(char* data, std::size_t count) {
    const std::size_t n = std::min(count, held());
    if (n > 0) {
        std::memcpy(data, buffer_.data() + begin_, n);
        begin_ += n;
    }
    return n;
}

}  // namespace vlo
