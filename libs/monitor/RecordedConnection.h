#ifndef VLO_RECORDED_CONNECTION_H
#define VLO_RECORDED_CONNECTION_H

#include <cstdint>
#include <memory>
#include <string>

#include "connections/Connection.h"

namespace vlo {

// A Connection that answers with what a recorded sensor sent: it reads a
// connection log of a recording ("mConnection_N.log", written by mConnection
// in RecordMode) and hands out the recorded results of receive(), at once,
// without waiting for their recorded times. A controller on top of it (the
// protocol handler) so decodes a recorded run as fast as it reads the file,
// without a sensor.
//
// connect(device, baudrate): device names the log. It is read with the
// replay's own reader (PlayHandler): only a regular file is opened, lines
// are bounded, a record that was cut off is not handed out, a tick that
// cannot belong to the run ends the log there. The first connect opens it;
// later ones keep the place reached (a controller reconnects on its own
// connection). A log that cannot be opened fails the connect with what()
// "open log file: <name>: <reason>".
//
// The recorded results come in their recorded order, one per receive():
// the recorded bytes (a call that asks for fewer gets the rest at the next
// call), 0 where the recorded call took nothing (a timeout), -1 where it
// failed. Everything else in the log (the results of connect, setBaudrate,
// isConnected and what(), the bytes sent) is passed over.
//
// send() compares the command with the one the recording sent next. When
// it is that one, the recorded answer follows at receive(); when the
// recording sent another one there, the recording holds no answer to it,
// and receive() returns 0 (silence) until a command is sent that the
// recording sent next. So a controller that asks for something the recorded
// run did not ask for at that point meets a silent sensor instead of
// replies to another command. Received bytes still unread when a command is
// sent (a stop sent while a stream is read) are handed out first, as the
// sensor sent them. send() itself always takes all count bytes.
//
// nextCommand() tells which command the recording sent next, so that a
// caller can make the same request.
//
// Once every record is handed out (or at a record that cannot be read),
// receive() returns -1, isConnected() turns false and what() says "end of
// the recording" (or "the recording <name> cannot be read past tick T").
//
// receiveLine() answers from the same records, a line at a time, without a
// wait (as receive()).
//
// ungetc() drops what is left of the record in hand: where a recorded reader
// pushed a byte back, the recording holds that byte again, with what
// followed it, at the receive that took it once more (in a log of one byte
// per record nothing is left in hand).
// size() is 0 and clear() drops what is left of the record in hand (bytes
// discarded while recording were never handed to the recorded reader).
// baudrate() is the rate last set by setBaudrate() (0 before), which always
// succeeds on an open log.
//
// Threads: one thread receives while one other may call send() (the stop of
// a stream); the lock guards the reader and every field it moves. what(),
// isConnected() and baudrate() may be called from any thread. nextCommand()
// is for the caller's thread while no other thread uses the connection.
class RecordedConnection : public Connection {
public:
    RecordedConnection();
    ~RecordedConnection() override;
    RecordedConnection(const RecordedConnection&) = delete;
    RecordedConnection& operator=(const RecordedConnection&) = delete;

    // Valid until the next call on this object.
    const char* what() const override;
    bool connect(const char* device, long baudrate) override;
    // Does not close the log: a later connect() goes on from the same place.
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

    // The next command that the recording sent (without its final CR), into
    // command; false when no command follows. Received bytes before it that
    // nobody read (answers to a command the caller did not make) are passed
    // over, and so is a command returned before that the caller did not
    // send. The command's answer is handed out once the caller sends it.
    bool nextCommand(std::string& command);

    // The tick [ms since the recording process started] of the record read
    // last; -1 before the first.
    long lastTick() const;

    // Where a connection log ends: the tick of its last record [ms
    // since the recording process started] and when the file was last
    // written [ns since the Unix epoch].
    struct LogEnd {
        long last_tick = -1;
        std::int64_t modified_ns = 0;
    };
    // Reads the log at path from start to end (headers only; payloads are
    // sought over). False, with the reason in error ("open log file: <name>:
    // <reason>", "<name> holds no record"), when it cannot be read or holds
    // no record.
    static bool logEnd(const std::string& path, LogEnd& end, std::string& error);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
