#ifndef VLO_CONNECTION_H
#define VLO_CONNECTION_H

#include <cstddef>

namespace vlo {

// An open-or-closed byte channel to one sensor.
//
// Whoever creates a connection owns and deletes it; everybody else only
// borrows the pointer. A connection is read by one thread at a time, but one
// other thread may call send() while a read is in progress (the stop of a scan
// stream), so send() never touches what receive() uses.
class Connection {
public:
    virtual ~Connection() = default;

    // Text of the last error. Valid until the next operation on this object.
    virtual const char* what() const = 0;

    // Opens the channel. Serial: device path and initial line speed [bit/s].
    // TCP/IP: host name and port number. False on failure, reason in what().
    virtual bool connect(const char* device, long baudrate) = 0;

    // Closes the channel; does nothing when already closed.
    virtual void disconnect() = 0;

    // Changes the line speed of an open channel. After a successful
    // setBaudrate(r), baudrate() returns r.
    virtual bool setBaudrate(long baudrate) = 0;
    virtual long baudrate() const = 0;

    virtual bool isConnected() const = 0;

    // Writes count bytes and returns how many were written; anything other
    // than count is a failed send.
    virtual int send(const char* data, std::size_t count) = 0;

    // Stores up to count bytes into data and returns how many. timeout [ms]:
    // negative waits without limit, 0 takes only what has already arrived.
    // Bytes pushed back with ungetc() come first.
    virtual int receive(char* data, std::size_t count, int timeout) = 0;

    // Received bytes that can be read without waiting.
    virtual std::size_t size() const = 0;

    // Pushes out written data still held by the channel.
    virtual void flush() = 0;

    // Discards received bytes not yet read.
    virtual void clear() = 0;

    // Pushes one byte back so that the next receive() returns it first.
    virtual void ungetc(char ch) = 0;

    // Stores received bytes into data up to and including the first line end
    // (CR or LF, see isLF()), at most count bytes, and returns how many (0
    // when the wait for the first byte ended without one). timeout [ms]
    // applies to each byte as receive() takes it: negative waits without
    // limit, 0 takes only what has already arrived. So the read ends at a
    // line end (the last byte stored), after count bytes without one, or
    // when a byte does not come within timeout (what came before it is
    // returned). Bytes pushed back with ungetc() come first. Nothing is
    // pushed back here and data is not NUL-terminated: readline() builds its
    // line on this. data may be null only when count is 0.
    //
    // This body asks receive() for one byte at a time, so every connection
    // reads lines alike; a connection that holds its input in memory answers
    // from there, whole lines at a time.
    virtual int receiveLine(char* data, std::size_t count, int timeout);
};

}  // namespace vlo

#endif
