#ifndef VLO_METERED_CONNECTION_H
#define VLO_METERED_CONNECTION_H

#include <cstdint>
#include <functional>
#include <mutex>

#include "connections/Connection.h"
#include "scan/LatencyHistogram.h"

namespace vlo {

// A Connection that passes every call through to another and meters what
// crosses it: the bytes each way, the time from each request to the first
// byte after it and to the end of its reply, and the longest silence while
// the sensor owed bytes. Cheap enough to stay on: a clock read per call and
// a scan of the bytes received for line ends.
//
// It knows just enough of the line protocol to tell replies apart: a reply
// ends with an empty line (two line ends in a row, CR or LF), and a request
// starting with "MD", "ME" or "MS" starts a stream, which any other request
// ends. Bytes are owed from a request until its reply ends, and all the time
// while a stream runs; silence is the time between two events (a request,
// a received byte) while bytes are owed, and the wait under way counts too.
//
// It never makes a call of its own on the inner connection (a recording
// one would record it): whether the line is open is what its connect() and
// disconnect() said; a connection not opened through it counts as open.
//
// Threads: as the connection it wraps (one reader, and one other thread
// may send meanwhile); reading() and reset() from any thread at any time.
class MeteredConnection : public Connection {
public:
    struct Reading {
        std::uint64_t bytes_in = 0;
        std::uint64_t bytes_out = 0;
        std::uint64_t requests = 0;   // sends
        std::uint64_t replies = 0;    // reply ends seen
        LatencyHistogram first_byte;  // request to the first byte after it
        LatencyHistogram reply;       // request to the end of its reply
        std::int64_t longest_silence_ms = 0;
    };

    // inner: the connection every call goes to; not owned, must not be null,
    // and must outlive this object. now_us: the clock [us], any origin,
    // never going back; empty: the steady clock. Tests give the virtual time
    // of a scripted connection.
    explicit MeteredConnection(Connection* inner, std::function<std::int64_t()> now_us = {});
    ~MeteredConnection() override;

    // A snapshot, with the silence under way (if bytes are owed) counted.
    Reading reading() const;
    // Counts from zero again (a new connect).
    void reset();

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
    int receiveLine(char* data, std::size_t count, int timeout) override;

private:
    std::int64_t nowUs() const;
    void sent(const char* data, std::size_t count, int written);
    void received(const char* data, int count);
    // With lock_ held: the silence that ends now, if bytes were owed.
    void endSilence(std::int64_t now_us);

    Connection* const inner_;
    const std::function<std::int64_t()> now_us_;
    // Guards every member below; held for a few instructions per call.
    mutable std::mutex lock_;
    Reading reading_;
    std::int64_t request_us_ = -1;     // the request being answered; -1 none
    bool first_byte_seen_ = true;      // of that request
    std::int64_t last_event_us_ = -1;  // the last request or received byte
    bool streaming_ = false;
    bool in_reply_ = false;  // a received byte since the last reply end
    bool last_was_line_end_ = false;
    bool open_ = true;  // no silence counts once disconnect() closed the line
};

}  // namespace vlo

#endif
