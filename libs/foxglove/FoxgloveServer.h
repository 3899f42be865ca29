#ifndef VLO_FOXGLOVE_SERVER_H
#define VLO_FOXGLOVE_SERVER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vlo {

// A live link to Foxglove and the other clients of the Foxglove WebSocket
// protocol (subprotocol "foxglove.websocket.v1"): every client gets the
// server info and the advertisement of the channels, may subscribe and
// unsubscribe, and receives the messages of its subscriptions as binary
// message data (opcode 1, subscription id, receive time [ns since the Unix
// epoch], payload). A client that does not offer the subprotocol is closed
// with a protocol error; anything a client sends that the server does not
// take is answered by a status message (level 1 or 2), never by a crash.
// What clients send is read strictly (ClientFrameReader): a frame that
// breaks the protocol, such as one the client did not mask, closes the
// connection (1002; 1009 for a message over 64 KiB, 1007 for text that is not
// UTF-8).
//
// One subscription per channel and client: a second subscription of the same
// channel is refused with a status message, so that no client gets a message
// twice. A request gets at most one status message however many entries it
// refuses, and none while the client's unsent bytes exceed the write limit.
//
// Any number of clients. A slow client never slows the publisher or the
// other clients: publish() only queues, and each client has its own bounded
// queue; when it is full the oldest message goes and the client's drop count
// grows. Messages leave a queue only while less than Options::write_limit
// bytes handed to that client's connection are still unsent, so the memory
// a client can tie up is about queue_limit messages plus write_limit bytes.
//
// Threads: the server runs its own thread with its own Qt event loop, which
// does all the network work; the caller needs no event loop (a capture loop
// that blocks on the sensor is fine), but a QCoreApplication must exist in
// the process before start() (Qt runs no event loop without one; it need
// not run itself, and start() fails without it). publish(), clients(),
// dropped(), port() and isRunning() may be called from any thread,
// concurrently; addChannel(), start(), stop(), what() and the destructor
// must not run concurrently with one another.
class FoxgloveServer {
public:
    struct Options {
        // Where to listen: an IPv4 or IPv6 address ("127.0.0.1", "::1",
        // "0.0.0.0" for every interface). Loopback unless told otherwise.
        std::string address = "127.0.0.1";
        // 0: any free port (see port()).
        std::uint16_t port = 8765;
        // Messages a client may have waiting before the oldest is dropped;
        // at least 1.
        std::size_t queue_limit = 32;
        // Bytes handed to a client's connection and not yet sent, beyond
        // which its messages wait in its queue.
        std::size_t write_limit = 1024 * 1024;
        // The server's name in the server info.
        std::string name = "pyx";
    };

    // A channel as clients see it in the advertisement.
    struct Channel {
        std::string topic;            // "/scan"
        std::string encoding;         // message encoding: "json"
        std::string schema_name;      // "foxglove.LaserScan"
        std::string schema;           // the schema's text
        std::string schema_encoding;  // "jsonschema"
    };

    // One connected client, as clients() reports it.
    struct ClientStats {
        std::uint64_t id = 0;  // 1, 2, ... in order of connection
        std::string peer;      // "127.0.0.1:53012"
        std::size_t subscriptions = 0;
        std::size_t queued = 0;        // messages waiting now
        std::size_t unsent_bytes = 0;  // handed to the connection, not sent
        std::uint64_t sent = 0;        // message data handed to the connection
        std::uint64_t dropped = 0;     // messages dropped from its full queue
    };

    FoxgloveServer();
    // Stops the server.
    ~FoxgloveServer();
    FoxgloveServer(const FoxgloveServer&) = delete;
    FoxgloveServer& operator=(const FoxgloveServer&) = delete;

    // "no error." before the first failure; the text of the most recent one
    // after it. A success never resets it.
    const char* what() const;

    // Adds a channel to advertise; only before start(). Returns its id (1,
    // 2, ...), 0 once the server runs.
    std::uint32_t addChannel(const Channel& channel);

    // Listens and starts the server's thread; returns once it listens (true)
    // or failed to (false: "cannot listen on 127.0.0.1:8765: The bound
    // address is already in use", "not an address: x"). A server that runs
    // is stopped first.
    bool start(const Options& options);
    bool start();
    // Closes every client ("going away") and ends the thread. Idempotent.
    void stop();
    bool isRunning() const;

    // The port listened on (the one chosen for port 0); 0 when not running.
    std::uint16_t port() const;

    // Queues payload for every client subscribed to channel (from
    // addChannel()); time_ns is its receive time [ns since the Unix epoch].
    // Never waits for a client. Unknown channels and a stopped server take
    // nothing.
    void publish(std::uint32_t channel, std::uint64_t time_ns, std::string payload);

    // The clients connected now, in order of connection.
    std::vector<ClientStats> clients() const;
    // Messages dropped from full queues since start(), over every client.
    std::uint64_t dropped() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
