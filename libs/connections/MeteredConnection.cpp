/*
 * Forwards each call to the wrapped connection and updates traffic and timing figures around it.
 * Sends and reads go to the inner connection first; their results then pass through sent() or
 * received(), which both close the current silence with endSilence(). The mutex is taken only
 * after the inner call has returned, so a read that blocks for long holds up neither a send from
 * the other thread nor reading().
 */
#include "connections/MeteredConnection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "connections/ConnectionUtils.h"

namespace vlo {

MeteredConnection::MeteredConnection(Connection* inner, std::function<std::int64_t()> now_us)
    : inner_(inner), now_us_(std::move(now_us)) {}

MeteredConnection::~MeteredConnection() = default;

std::int64_t MeteredConnection::nowUs() const {
    if (now_us_) {
        return now_us_();
    }
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// Works on a copy, so the silence still under way shows in the snapshot without being stored. The
// clock is called with the lock held, so a supplied now_us must not call reading() or reset() on
// this object: the mutex is not recursive.
MeteredConnection::Reading MeteredConnection::reading() const {
    std::lock_guard<std::mutex> lock(lock_);
    Reading r = reading_;
    const bool owed = request_us_ >= 0 || streaming_;
    // Its own flag, not the inner connection's word: a recording connection
    // would record the question, and a replay would miss it.
    if (owed && last_event_us_ >= 0 && open_) {
        r.longest_silence_ms = std::max(r.longest_silence_ms, (nowUs() - last_event_us_) / 1000);
    }
    return r;
}

// Leaves open_ alone, since it describes the line and is not a count. With last_event_us_ at -1,
// the first event afterwards closes no silence.
void MeteredConnection::reset() {
    std::lock_guard<std::mutex> lock(lock_);
    reading_ = Reading();
    request_us_ = -1;
    first_byte_seen_ = true;
    last_event_us_ = -1;
    streaming_ = false;
    in_reply_ = false;
    last_was_line_end_ = false;
}

// The event time moves on even when nothing was owed. Division drops fractions: a gap of 1999 us
// counts as 1 ms.
void MeteredConnection::endSilence(std::int64_t now_us) {
    const bool owed = request_us_ >= 0 || streaming_;
    if (owed && last_event_us_ >= 0) {
        reading_.longest_silence_ms =
            std::max(reading_.longest_silence_ms, (now_us - last_event_us_) / 1000);
    }
    last_event_us_ = now_us;
}

void MeteredConnection::sent(const char* data, std::size_t count, int written) {
    const std::int64_t now = nowUs();
    std::lock_guard<std::mutex> lock(lock_);
    if (written > 0) {
        reading_.bytes_out += static_cast<std::uint64_t>(written);
    }
    if (count == 0) {
        return;
    }
    // Counted even if the write failed or was short; only bytes_out depends on written.
    ++reading_.requests;
    if (count >= 2) {
        const bool stream = data[0] == 'M' && (data[1] == 'D' || data[1] == 'E' || data[1] == 'S');
        streaming_ = stream;
    } else {
        streaming_ = false;
    }
    endSilence(now);
    // Replaces a request still unanswered, which then never gets a reply time.
    request_us_ = now;
    first_byte_seen_ = false;
}

void MeteredConnection::received(const char* data, int count) {
    // A timeout or error is no event, so the silence runs on across it.
    if (count <= 0) {
        return;
    }
    const std::int64_t now = nowUs();
    std::lock_guard<std::mutex> lock(lock_);
    reading_.bytes_in += static_cast<std::uint64_t>(count);
    // Must come before the loop, which may clear request_us_ and with it the sign that bytes were
    // owed.
    endSilence(now);
    if (request_us_ >= 0 && !first_byte_seen_) {
        reading_.first_byte.add(now - request_us_);
        first_byte_seen_ = true;
    }
    for (int i = 0; i < count; ++i) {
        const bool end = isLF(data[i]);
        // The flags persist between calls, so a reply split over several reads counts once. For
        // "A\n\n", A sets in_reply_, the first LF sets last_was_line_end_ and the second counts
        // the reply; further LFs count nothing until another character arrives.
        if (end && last_was_line_end_ && in_reply_) {
            ++reading_.replies;
            if (request_us_ >= 0) {
                reading_.reply.add(now - request_us_);
                request_us_ = -1;  // a stream's later replies answer no request
            }
            in_reply_ = false;
            last_was_line_end_ = false;
            continue;
        }
        if (!end) {
            in_reply_ = true;
        }
        last_was_line_end_ = end;
    }
}

const char* MeteredConnection::what() const {
    return inner_->what();
}

bool MeteredConnection::connect(const char* device, long baudrate) {
    const bool opened = inner_->connect(device, baudrate);
    std::lock_guard<std::mutex> lock(lock_);
    open_ = opened;
    return opened;
}

void MeteredConnection::disconnect() {
    inner_->disconnect();
    std::lock_guard<std::mutex> lock(lock_);
    request_us_ = -1;
    streaming_ = false;
    open_ = false;
}

bool MeteredConnection::setBaudrate(long baudrate) {
    return inner_->setBaudrate(baudrate);
}

long MeteredConnection::baudrate() const {
    return inner_->baudrate();
}

bool MeteredConnection::isConnected() const {
    return inner_->isConnected();
}

int MeteredConnection::send(const char* data, std::size_t count) {
    const int written = inner_->send(data, count);
    sent(data, count, written);
    return written;
}

int MeteredConnection::receive(char* data, std::size_t count, int timeout) {
    const int n = inner_->receive(data, count, timeout);
    received(data, n);
    return n;
}

std::size_t MeteredConnection::size() const {
    return inner_->size();
}

void MeteredConnection::flush() {
    inner_->flush();
}

void MeteredConnection::clear() {
    inner_->clear();
}

void MeteredConnection::ungetc(char ch) {
    // The byte was counted when it first arrived; it comes again uncounted.
    inner_->ungetc(ch);
    std::lock_guard<std::mutex> lock(lock_);
    // Keeps the unsigned count from wrapping below zero, for instance when reset() ran between the
    // read and the push-back.
    if (reading_.bytes_in > 0) {
        --reading_.bytes_in;
    }
}

// Uses the inner connection's own line reader; the inherited body would go through receive() here,
// with a clock read and a lock for every byte.
int MeteredConnection::receiveLine(char* data, std::size_t count, int timeout) {
    const int n = inner_->receiveLine(data, count, timeout);
    received(data, n);
    return n;
}

}  // namespace vlo
