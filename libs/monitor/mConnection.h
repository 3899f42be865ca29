#ifndef VLO_M_CONNECTION_H
#define VLO_M_CONNECTION_H

#include <memory>

#include "connections/Connection.h"

namespace vlo {

class MonitorDataHandler;
struct MonitorSetup;

// A Connection that records the traffic of another one, or replays it.
//
// Until its first connect() it passes every call through. The first connect
// reads the process's MonitorMode and draws the log name "mConnection_N.log";
// from then on, for the life of the object:
//   NormalMode      every call is passed through; no file.
//   RecordMode      calls are passed through, and every result and every
//                   byte sent ("send()") and received ("recv()") is logged:
//                   each send as one record, the received bytes at the
//                   wire's size, one record per read of the wrapped
//                   connection that brought them (ReceivedBytes.h).
//                   When the log cannot be created (a link or no regular
//                   file under its name, no permission), every connect fails
//                   without touching the device and what() answers "open log
//                   file: <name>: <reason>".
//   PlayMode        results and received bytes come from the log at their
//                   recorded ticks; the wrapped connection is never opened.
//                   A record of received bytes serves as many receive() and
//                   receiveLine() calls as it holds bytes for, so logs of
//                   one byte per record and logs of chunks replay alike.
//                   When the log cannot be opened, what() answers "open log
//                   file: <name>: <reason>".
//   SimulationMode  connect, setBaudrate and isConnected answer false, send,
//                   receive and receiveLine 0, what() "Not implemented."; no
//                   file.
// disconnect and flush are always passed through, and baudrate() too except
// in PlayMode (the rate last replayed, 0 before). size, clear and ungetc are
// passed through in NormalMode and SimulationMode; in RecordMode and
// PlayMode they act on the chunk of received bytes in hand as well (the
// next receive returns a pushed-back byte first, clear drops the chunk).
//
// Concurrency: the capture thread receives while the GUI thread may send
// (the stop of a stream). Each logged operation writes, or reads, its records
// as one unit under a lock of its own, so records never interleave or tear;
// the wrapped call itself runs outside that lock, so a send is never held up
// by a receive that waits for data. In PlayMode the records are dealt out in
// file order to whichever thread asks next.
class mConnection : public Connection {
public:
    // wrapped: not owned, must outlive this object. The process-wide setup:
    // the mode of MonitorModeSelector as it stands at the first connect, the
    // names of LogNameRegistry::object().
    explicit mConnection(Connection* wrapped);
    // As above, by setup instead (its mode, folder, names and replay clock).
    mConnection(Connection* wrapped, const MonitorSetup& setup);
    ~mConnection() override;  // closes the log; the wrapped connection stays

    // The log, or null before the first connect (and in the modes without a
    // file it has no file). For the owner, to abandon a replay at shut-down.
    MonitorDataHandler* log() const;

    // In RecordMode and PlayMode the returned text stays valid until the next
    // what() on this object.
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
    // NormalMode: the wrapped connection's own line read.
    int receiveLine(char* data, std::size_t count, int timeout) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
