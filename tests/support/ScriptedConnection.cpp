/*
 * Plays the far side of a connection from a script, with a virtual clock in place of real waiting.
 * Bytes queued directly, or by a rule that send() matches, become chunks with a time from which
 * they can be read. receive() hands out pushed-back bytes first, then chunks that are due, and
 * moves the clock forward when it has to wait. What the code under test sends, pushes back and
 * sets as baud rate is logged for the test to look at. The state is guarded by mutex_.
 */
#include "ScriptedConnection.h"

#include <algorithm>

namespace pyxtest {

ScriptedConnection::ScriptedConnection() = default;
ScriptedConnection::~ScriptedConnection() = default;

void ScriptedConnection::queue(const std::string& bytes, int delay_ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    queueLocked(bytes, delay_ms);
}

// The caller holds mutex_. Delays add up from the previous chunk: at time 0, delays of 10 and then
// 5 make chunks due at 10 and 15. Times therefore never decrease along chunks_, which receive()
// and clear() rely on. Empty bytes add no chunk but still push back what follows.
void ScriptedConnection::queueLocked(const std::string& bytes, int delay_ms) {
    const long base = std::max(last_available_, now_);
    last_available_ = base + std::max(delay_ms, 0);
    if (!bytes.empty()) {
        chunks_.push_back(Chunk{bytes, last_available_});
    }
}

void ScriptedConnection::onSend(const std::string& prefix, const std::string& reply, int times,
                                int delay_ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    rules_.push_back(Rule{prefix, {{reply, delay_ms}}, times});
}

void ScriptedConnection::onSend(const std::string& prefix,
                                const std::vector<std::pair<std::string, int>>& replies,
                                int times) {
    std::lock_guard<std::mutex> guard(mutex_);
    rules_.push_back(Rule{prefix, replies, times});
}

void ScriptedConnection::answerOnlyAt(long baudrate) {
    setLocked(answer_only_at_, baudrate);
}

void ScriptedConnection::setConnectResult(bool ok) {
    setLocked(connect_result_, ok);
}

void ScriptedConnection::setBaudrateResult(bool ok) {
    setLocked(baudrate_result_, ok);
}

void ScriptedConnection::setSendLimit(int limit) {
    setLocked(send_limit_, limit);
}

std::string ScriptedConnection::sent() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
}

std::vector<std::string> ScriptedConnection::sends() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sends_;
}

std::string ScriptedConnection::pushedBack() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pushed_back_log_;
}

std::vector<long> ScriptedConnection::baudrates() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return baudrates_;
}

long ScriptedConnection::virtualTime() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
}

std::string ScriptedConnection::unread() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Pushed-back bytes are read last in, first out, hence the reverse order. Chunks that are not
    // due yet are included, unlike in size().
    std::string rest(pushed_back_now_.rbegin(), pushed_back_now_.rend());
    for (const Chunk& c : chunks_) {
        rest.append(c.bytes, c.offset, std::string::npos);
    }
    return rest;
}

const char* ScriptedConnection::what() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return error_.c_str();
}

bool ScriptedConnection::connect(const char*, long baudrate) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!connect_result_) {
        error_ = "scripted connect failure.";
        return false;
    }
    connected_ = true;
    // The rate given to connect() is not taken over: it stays 0 until setBaudrate() succeeds, so
    // rules limited by answerOnlyAt() keep silent until then.
    baudrate_ = 0;
    (void)baudrate;
    return true;
}

void ScriptedConnection::disconnect() {
    std::lock_guard<std::mutex> guard(mutex_);
    connected_ = false;
}

bool ScriptedConnection::setBaudrate(long baudrate) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Logged before the result is decided, so failed attempts show up in baudrates() as well.
    baudrates_.push_back(baudrate);
    if (!baudrate_result_) {
        baudrate_ = 0;
        error_ = "scripted setBaudrate failure.";
        return false;
    }
    baudrate_ = baudrate;
    return true;
}

long ScriptedConnection::baudrate() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return baudrate_;
}

bool ScriptedConnection::isConnected() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connected_;
}

int ScriptedConnection::send(const char* data, std::size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t n = count;
    // A negative limit means none. With a limit of 2, sending "ABC" logs "AB" and returns 2, and
    // the rules see just "AB", so a prefix "ABC" does not match.
    if (send_limit_ >= 0) {
        n = std::min(n, static_cast<std::size_t>(send_limit_));
    }
    if (n < count) {
        error_ = "scripted short write.";
    }
    const std::string written(data, n);
    sent_ += written;
    sends_.push_back(written);

    // An answer_only_at_ of 0 lets the rules answer at whatever rate is set.
    if (answer_only_at_ == 0 || answer_only_at_ == baudrate_) {
        for (Rule& rule : rules_) {
            // The first rule that matches and is not used up wins. A rule with times 1 followed by
            // one with the same prefix and times -1 thus gives one special reply, then the other
            // without end.
            if (rule.times != 0 && written.compare(0, rule.prefix.size(), rule.prefix) == 0) {
                if (rule.times > 0) {
                    --rule.times;
                }
                for (const auto& chunk : rule.replies) {
                    // queue() would lock mutex_ a second time, which this thread already holds.
                    queueLocked(chunk.first, chunk.second);
                }
                break;
            }
        }
    }
    return static_cast<int>(n);
}

int ScriptedConnection::receive(char* data, std::size_t count, int timeout) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t n = 0;
    // These bytes have no due time, so they are handed out without moving the clock.
    while (n < count && !pushed_back_now_.empty()) {
        data[n++] = pushed_back_now_.back();
        pushed_back_now_.pop_back();
    }
    if (n == count) {
        return static_cast<int>(n);
    }

    // Wait (in virtual time) for the first byte when nothing is there yet.
    if (n == 0) {
        // With nothing queued a wait could not succeed, so even a negative timeout returns 0 at
        // once.
        if (chunks_.empty()) {
            if (timeout > 0) {
                now_ += timeout;
            }
            return 0;
        }
        const long at = chunks_.front().available_at;
        if (at > now_) {
            // At time 100 with a chunk due at 130, a timeout of 20 moves the clock to 120 and
            // returns 0; the same call again reaches 130 and reads. A negative timeout jumps to
            // the chunk however late it is.
            if (timeout < 0 || at <= now_ + timeout) {
                now_ = at;
            } else {
                now_ += timeout;
                return 0;
            }
        }
    }
    // The clock stands still from here on, so the call may return fewer than count bytes rather
    // than wait for a later chunk.
    while (n < count && !chunks_.empty() && chunks_.front().available_at <= now_) {
        Chunk& c = chunks_.front();
        const std::size_t take = std::min(count - n, c.bytes.size() - c.offset);
        std::copy_n(c.bytes.data() + c.offset, take, data + n);
        n += take;
        c.offset += take;
        // A chunk leaves the queue with its last byte, so the front one has something left to
        // read.
        if (c.offset == c.bytes.size()) {
            chunks_.pop_front();
        }
    }
    return static_cast<int>(n);
}

std::size_t ScriptedConnection::size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t n = pushed_back_now_.size();
    for (const Chunk& c : chunks_) {
        if (c.available_at <= now_) {
            n += c.bytes.size() - c.offset;
        }
    }
    return n;
}

void ScriptedConnection::flush() {}

void ScriptedConnection::clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    pushed_back_now_.clear();
    // Drops just what has arrived by now; chunks due later survive, as bytes still on their way
    // would.
    while (!chunks_.empty() && chunks_.front().available_at <= now_) {
        chunks_.pop_front();
    }
}

void ScriptedConnection::ungetc(char ch) {
    std::lock_guard<std::mutex> guard(mutex_);
    pushed_back_now_.push_back(ch);
    // The log keeps the order of the calls and is not emptied by receive() or clear().
    pushed_back_log_.push_back(ch);
}

}  // namespace pyxtest
