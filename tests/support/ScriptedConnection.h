#ifndef PYX_TESTS_SCRIPTED_CONNECTION_H
#define PYX_TESTS_SCRIPTED_CONNECTION_H

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "connections/Connection.h"

namespace pyxtest {

// A Connection that plays a byte script, for exact wire-level tests.
//
// Time is virtual: a chunk queued with a delay becomes readable that many
// milliseconds after the chunk before it (or after the connect for the first
// one). receive() never sleeps; it moves the virtual clock to the moment the
// next byte appears, or by the whole timeout when none appears in time. So a
// test of a 100 ms silence runs instantly and gives the same result every
// time. A receive with a negative timeout on an exhausted script returns 0
// instead of blocking forever.
//
// Replies can also be tied to what is sent: when the written bytes start with
// a rule's prefix, the rule's reply is queued (a rule applies `times` times;
// -1 = always). With answerOnlyAt(rate) the rules fire only while baudrate()
// equals that rate, as a sensor at another speed hears noise.
//
// Every byte written with send() and every byte pushed back with ungetc() is
// recorded. All calls are safe from several threads.
class ScriptedConnection : public vlo::Connection {
public:
    ScriptedConnection();
    ~ScriptedConnection() override;

    // The script.
    void queue(const std::string& bytes, int delay_ms = 0);
    void onSend(const std::string& prefix, const std::string& reply, int times = 1,
                int delay_ms = 0);
    // The same with a reply in parts, each readable its delay [ms] after the
    // part before it: a sensor that pauses within what it sends.
    void onSend(const std::string& prefix, const std::vector<std::pair<std::string, int>>& replies,
                int times = 1);
    void answerOnlyAt(long baudrate);

    // Behaviour of the channel itself.
    void setConnectResult(bool ok);
    void setBaudrateResult(bool ok);
    // The most bytes one send() writes; -1 = all.
    void setSendLimit(int limit);

    // What happened.
    std::string sent() const;
    std::vector<std::string> sends() const;  // one entry per send() call
    std::string pushedBack() const;
    std::vector<long> baudrates() const;  // every setBaudrate() argument
    long virtualTime() const;             // [ms] since the connect
    std::string unread() const;           // queued bytes never read

    // Connection
    const char* what() const override;
    bool connect(const char* device, long baudrate) override;
    void disconnect() override;
    bool setBaudrate(long baudrate) override;
    long baudrate() const override;
    bool isConnected() const override;
    int send(const char* data, std::size_t count) override;
    int receive(char* data, std::size_t count, int timeout) override;
    std::size_t size() const override;
    void flush() override;
    void clear() override;
    void ungetc(char ch) override;

private:
    struct Chunk {
        std::string bytes;
        long available_at;       // virtual ms
        std::size_t offset = 0;  // bytes already read; a large script is not copied per byte
    };
    struct Rule {
        std::string prefix;
        std::vector<std::pair<std::string, int>> replies;  // bytes, delay [ms]
        int times;
    };

    void queueLocked(const std::string& bytes, int delay_ms);
    // One of the settings below, set under mutex_.
    template <typename T>
    void setLocked(T& setting, T value) {
        std::lock_guard<std::mutex> guard(mutex_);
        setting = value;
    }

    mutable std::mutex mutex_;  // guards everything below
    std::deque<Chunk> chunks_;
    std::vector<Rule> rules_;
    std::string pushed_back_now_;  // bytes ungetc'd and not yet read, last first
    std::string pushed_back_log_;
    std::string sent_;
    std::vector<std::string> sends_;
    std::vector<long> baudrates_;
    long answer_only_at_ = 0;
    long now_ = 0;
    long last_available_ = 0;
    bool connect_result_ = true;
    bool baudrate_result_ = true;
    int send_limit_ = -1;
    bool connected_ = false;
    long baudrate_ = 0;
    std::string error_ = "no error.";
};

}  // namespace pyxtest

#endif
