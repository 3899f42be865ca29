#ifndef PYX_VIEWER_FOXGLOVE_PUBLISHING_H
#define PYX_VIEWER_FOXGLOVE_PUBLISHING_H

#include <QString>
#include <cstdint>
#include <memory>

class SensorWorker;
namespace vlo {
class FoxgloveScanSink;
class FoxgloveServer;
}  // namespace vlo

// "Publish to Foxglove": the worker's scans live on a Foxglove WebSocket
// server of the window's own, as "pyx-capture --serve" serves them (one
// channel "/scan" of "foxglove.LaserScan" messages in JSON, at the scans'
// host times), for as long as it is on.
//
// start() listens (the server's thread binds the socket and returns at
// once; no client is waited for) and adds the sink to the worker; false
// with what() when the address cannot be listened on (a port in use, an
// address of no interface here). The server never holds up the worker: each
// client has its own bounded queue, whose drops it counts.
//
// Threads: GUI thread only.
class FoxglovePublishing {
public:
    // worker must outlive this object.
    explicit FoxglovePublishing(SensorWorker& worker);
    ~FoxglovePublishing();
    FoxglovePublishing(const FoxglovePublishing&) = delete;
    FoxglovePublishing& operator=(const FoxglovePublishing&) = delete;

    // address: an IPv4 or IPv6 address of this machine ("127.0.0.1", "::1",
    // "0.0.0.0" for every interface); port: 0 for any free one. Stops a
    // publishing before.
    bool start(const QString& address, std::uint16_t port);
    void stop();
    bool active() const { return server_ != nullptr; }
    // "ws://127.0.0.1:8765" while active, else empty.
    QString url() const;
    std::uint16_t port() const;
    // Clients connected now; 0 when not active.
    int clients() const;
    QString what() const { return what_; }

private:
    SensorWorker& worker_;
    std::unique_ptr<vlo::FoxgloveServer> server_;
    std::unique_ptr<vlo::FoxgloveScanSink> sink_;
    QString address_;
    QString what_;
};

#endif
