#ifndef VLO_TCPIP_CTRL_H
#define VLO_TCPIP_CTRL_H

#include <cstddef>
#include <memory>

#include "connections/Connection.h"

namespace vlo {

// A TCP client socket as a Connection: host name and port number take the
// places of the device name and the baud rate, so the protocol runs unchanged
// over a network link.
//
// Every call blocks on the calling thread; no event loop is needed. The socket
// belongs to the thread that created this object and must be used from that
// thread only: unlike SerialCtrl, a send() from another thread during a
// receive() is not supported.
class TcpipCtrl : public Connection {
public:
    TcpipCtrl();
    // Closes the socket.
    ~TcpipCtrl() override;
    TcpipCtrl(const TcpipCtrl&) = delete;
    TcpipCtrl& operator=(const TcpipCtrl&) = delete;

    // The socket's own error text, such as "Connection refused".
    const char* what() const override;

    // Connects to host (not null) at port modulo 65536, waiting up to
    // 3000 ms. A socket still open from before is dropped first.
    bool connect(const char* host, long port) override;

    // Closes the connection after pushing out what send() left in the
    // socket's buffer (waiting up to 3000 ms for it).
    void disconnect() override;

    // Stores the value only; it has no effect on the socket. Always true.
    bool setBaudrate(long baudrate) override;
    // The last value stored, 0 before any.
    long baudrate() const override;

    // True while the connection is up: not before a connect, nor after a
    // failed one, a disconnect() or the far end closing it (once a read or
    // wait has seen that).
    bool isConnected() const override;

    // Queues count bytes in the socket; they go out at the next receive(),
    // flush() or disconnect(). Returns count, or -1 on failure.
    int send(const char* data, std::size_t count) override;

    // Reads up to count bytes into data. After every read, also the one that
    // completes the request, it waits up to timeout [ms] for more data
    // (negative: without limit, 0: not at all) and ends when none comes: a
    // request the socket already holds in full still costs one timeout unless
    // more arrives.
    int receive(char* data, std::size_t count, int timeout) override;

    // Bytes received into the socket's buffer and not yet read.
    std::size_t size() const override;

    // Writes what send() queued, as far as the socket takes it without
    // waiting.
    void flush() override;

    // Reads and drops 256 bytes at a time without waiting, as long as a read
    // returns the full 256.
    void clear() override;

    void ungetc(char ch) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
