#ifndef VLO_SERIAL_CTRL_H
#define VLO_SERIAL_CTRL_H

#include <cstddef>
#include <memory>

#include "connections/Connection.h"
#include "connections/OpenFault.h"

namespace vlo {

// A serial port (normally the sensor's USB virtual COM port) as a Connection.
//
// The port is opened read/write and exclusively, at 8 data bits, no parity,
// one stop bit, with raw input and output (no echo, no line editing, no CR/LF
// translation, no flow control). The device name is the platform's: a path
// such as "/dev/ttyACM0" or "/dev/serial/by-id/..." on POSIX systems, a port
// name such as "COM3" on Windows.
//
// Reads go through a read-ahead: every receive(), receiveLine() and size()
// takes in the bytes waiting at the port beyond what was asked for (up to 4096
// per call), so that lines (readline()) and byte-by-byte readers are served
// from memory.
//
// Threads: one thread reads (receive, receiveLine, size, clear, ungetc) while
// one other
// thread may call send() at the same time; send() never touches the
// read-ahead. connect(), disconnect(), setBaudrate() and destruction must not
// run concurrently with any other call.
//
// A device that goes away (the adapter is pulled, the far end of a
// pseudo-terminal closes) makes the port count as closed: the read in progress
// returns what arrived, isConnected() turns false and what() says "device
// disconnected."; a later connect() to the same name opens it anew.
//
// The port is left as it was found: its settings (rate, modes, flow control)
// are saved when connect() opens it and put back when it is closed.
//
// Writes never block for ever: a send() that the port does not take (output
// held back by flow control, a stalled driver) gives up after twice the time
// its bytes need on the line at the current rate plus 200 ms.
class SerialCtrl : public Connection {
public:
    // Closed port, what() "no error", baudrate() 0, empty read-ahead.
    SerialCtrl();
    // Closes the port.
    ~SerialCtrl() override;
    SerialCtrl(const SerialCtrl&) = delete;
    SerialCtrl& operator=(const SerialCtrl&) = delete;

    // "no error", "no connection.", "open failed: <device>",
    // "fail SerialCtrl::setBaudrate()", "device disconnected." or
    // "send timed out: ..." (with the bytes taken and the time waited). A text
    // stays until the next error replaces it; success never resets it.
    const char* what() const override;

    // Why the last failed connect() could not open the port, in the system's
    // words: "No such file or directory", "Permission denied", "not a
    // terminal", "held by another program", ... Empty before the first
    // failed connect and after a successful one. what() keeps "open failed: "
    // and the name alone; callers that show the reason add this. Valid until
    // the next connect(); not to be called while one runs.
    const char* systemReason() const;
    // The kind of that reason; None before the first failed connect and
    // after a successful one. As systemReason(), not during a connect().
    OpenFault openFault() const;

    // Closes the port if open, then opens device (not null) and applies the
    // line settings at baudrate [bit/s]. A failure to apply the settings does
    // not fail the connect; it shows at the next setBaudrate(). baudrate() is
    // not changed, and bytes left in the read-ahead from an earlier
    // connection are handed out first.
    bool connect(const char* device, long baudrate) override;
    void disconnect() override;

    // Applies the line settings at baudrate [bit/s], any positive value: the
    // standard rates and others alike go to the port as they are. On failure
    // (also on a closed port, or baudrate <= 0) baudrate() becomes 0.
    bool setBaudrate(long baudrate) override;
    // The rate of the last successful setBaudrate(), 0 before one and after a
    // failed one.
    long baudrate() const override;

    bool isConnected() const override;

    // Writes all count bytes, waiting while the port takes no more, at most
    // twice their time on the line at the current rate plus 200 ms. Returns
    // the count written: less when the device failed or the time ran out
    // (what() tells which), 0 on a closed port.
    int send(const char* data, std::size_t count) override;

    // Up to count bytes into data (which may be null only when count is 0):
    // first the read-ahead, then the port. timeout [ms]: 0 takes only what has
    // arrived; negative waits until count bytes are there; positive waits at
    // most 10 ms per missing byte plus timeout in all, and at most timeout
    // between two arrivals. Returns the bytes stored, 0 on a closed port.
    int receive(char* data, std::size_t count, int timeout) override;

    // Bytes that receive() can hand out without waiting (takes in what waits
    // at the port first).
    std::size_t size() const override;

    // Nothing to push out: writes are not buffered here.
    void flush() override;

    // Drops the read-ahead and up to 4096 bytes waiting at the port; bytes
    // beyond those stay at the port.
    void clear() override;

    // The next receive() returns ch first. Ignored on a closed port.
    void ungetc(char ch) override;

    // As Connection::receiveLine(), with receive()'s waits for each byte:
    // what the read-ahead holds is searched for the line end and copied in
    // one go; only when it runs empty is the port asked, for one byte (and
    // whatever has arrived behind it, into the read-ahead). 0 on a closed
    // port ("no connection.").
    int receiveLine(char* data, std::size_t count, int timeout) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
