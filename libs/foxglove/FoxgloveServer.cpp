#include "foxglove/FoxgloveServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "foxglove/ClientFrameReader.h"

namespace vlo {

namespace {

// Offered in the handshake and checked again in accept(), since a client may connect without
// asking for it.
const char* const kSubprotocol = "foxglove.websocket.v1";
// Clients send only small JSON requests.
constexpr quint64 kMaxIncoming = 64 * 1024;

// The numbers go out as they are in the level field of a status message.
enum StatusLevel { Info = 0, Warning = 1, Error = 2 };

// A message waiting for one client. The payload is shared, so a message published to ten clients
// is held in memory once.
struct Queued {
    std::uint32_t channel;
    std::uint64_t time_ns;
    std::shared_ptr<const std::string> payload;
};

// A connected client. Every field but socket, line and reader is guarded by
// pImpl::mutex; those three belong to the server thread.
struct Client {
    std::uint64_t id = 0;
    std::string peer;
    std::map<std::uint32_t, std::uint32_t> subscriptions;  // subscription id -> channel
    std::deque<Queued> queue;
    std::size_t unsent = 0;
    std::uint64_t sent = 0;
    std::uint64_t dropped = 0;
    QWebSocket* socket = nullptr;
    // The connection under socket: what the client sends is read from it
    // here, not by socket, which takes unmasked frames.
    QPointer<QTcpSocket> line;
    ClientFrameReader reader{kMaxIncoming};

    bool subscribes(std::uint32_t channel) const {
        return std::any_of(subscriptions.begin(), subscriptions.end(),
                           [channel](const auto& s) { return s.second == channel; });
    }
};

// What a message of size bytes costs on the wire from the server: the
// frames' headers (no mask) and the payload.
std::size_t wireSize(std::size_t size, quint64 frame_size) {
    // Without a frame size the message goes as one frame; the + 1 keeps the value above zero for
    // an empty message.
    const std::size_t frame = frame_size > 0 ? static_cast<std::size_t>(frame_size) : size + 1;
    std::size_t total = size;
    std::size_t left = size;
    do {
        const std::size_t piece = std::min(left, frame);
        // The length field grows with the piece: 125 bytes cost 127, 200 bytes cost 204, and 70000
        // bytes in one frame cost 70010. An empty message still costs 2, hence the do loop.
        total += 2 + (piece > 0xFFFF ? 8 : (piece > 125 ? 2 : 0));
        left -= piece;
    } while (left > 0);
    return total;
}

// Writes the lowest byte first whatever the host's byte order: 0x0102 in 4 bytes becomes 02 01 00
// 00.
void putLittleEndian(QByteArray& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

// A JSON number that is a whole number in [0, 2^32).
bool toId(const QJsonValue& v, std::uint32_t* id) {
    if (!v.isDouble()) {
        return false;
    }
    const double d = v.toDouble();
    // The range is tested in negated form so that NaN fails too, and it must come before the cast,
    // which is undefined for values out of range. 7 passes; -1 and 1.5 do not.
    if (!(d >= 0 && d < 4294967296.0) || std::floor(d) != d) {
        return false;
    }
    *id = static_cast<std::uint32_t>(d);
    return true;
}

}  // namespace

struct FoxgloveServer::pImpl {
    // Guards error, running, port, the client list, the clients' fields
    // (but their sockets) and dropped_total.
    mutable std::mutex mutex;
    std::string error = "no error.";
    bool running = false;
    std::uint16_t port = 0;
    std::vector<std::shared_ptr<Client>> clients;
    std::uint64_t dropped_total = 0;

    // Set before start() and read-only while the server runs.
    std::vector<Channel> channels;
    Options options;

    // A drain of the queues is posted to the server thread and not yet run.
    std::atomic<bool> drain_pending{false};

    // The server thread and the objects in it, valid while running is true:
    // context owns the sockets and their connections; other threads reach
    // the thread only through Qt's own calls by name (the loop's quit(), the
    // drain timer's start()), so that no object of this file is shared with
    // them and freed by whichever thread lets go of it last. A plain
    // thread rather than a QThread: joining it waits until the thread is
    // gone entirely, thread-local clean-up of the libraries Qt loads (such
    // as OpenSSL's) included, so that none of it runs after stop().
    std::thread thread;
    QObject* context = nullptr;
    QEventLoop* loop = nullptr;
    QTimer* drain_timer = nullptr;  // single shot at once: drainAll()
    std::uint64_t next_id = 1;      // server thread only

    void serve(std::promise<std::string>& ready);
    void accept(QWebSocket* socket, QTcpSocket* line);
    void readIncoming(const std::shared_ptr<Client>& client);
    void sendPong(const std::shared_ptr<Client>& client, const std::string& payload);
    void remove(const std::shared_ptr<Client>& client);
    void handleText(const std::shared_ptr<Client>& client, const QString& text);
    void subscribe(const std::shared_ptr<Client>& client, const QJsonArray& list);
    void unsubscribe(const std::shared_ptr<Client>& client, const QJsonArray& list);
    void sendText(const std::shared_ptr<Client>& client, const QJsonObject& object);
    void sendStatus(const std::shared_ptr<Client>& client, StatusLevel level, const QString& text);
    void drain(const std::shared_ptr<Client>& client);
    void drainAll();
    QJsonObject serverInfo() const;
    QJsonObject advertisement() const;
};

QJsonObject FoxgloveServer::pImpl::serverInfo() const {
    return QJsonObject{{"op", "serverInfo"},
                       {"name", QString::fromStdString(options.name)},
                       {"capabilities", QJsonArray()},
                       {"sessionId", QString::number(QDateTime::currentMSecsSinceEpoch())}};
}

QJsonObject FoxgloveServer::pImpl::advertisement() const {
    QJsonArray list;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const Channel& c = channels[i];
        // The same numbering as addChannel() returns: the index plus one, which leaves 0 free to
        // mean no channel.
        list.append(QJsonObject{{"id", static_cast<qint64>(i + 1)},
                                {"topic", QString::fromStdString(c.topic)},
                                {"encoding", QString::fromStdString(c.encoding)},
                                {"schemaName", QString::fromStdString(c.schema_name)},
                                {"schema", QString::fromStdString(c.schema)},
                                {"schemaEncoding", QString::fromStdString(c.schema_encoding)}});
    }
    return QJsonObject{{"op", "advertise"}, {"channels", list}};
}

// Server thread only, and never with the mutex held: it is locked below and is not recursive.
// Callers therefore unlock before they report a status.
void FoxgloveServer::pImpl::sendText(const std::shared_ptr<Client>& client,
                                     const QJsonObject& object) {
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    client->socket->sendTextMessage(QString::fromUtf8(text));
    std::lock_guard<std::mutex> lock(mutex);
    client->unsent +=
        wireSize(static_cast<std::size_t>(text.size()), client->socket->outgoingFrameSize());
}

void FoxgloveServer::pImpl::sendStatus(const std::shared_ptr<Client>& client, StatusLevel level,
                                       const QString& text) {
    // A client that sends requests and reads none of the answers must not
    // pile them up here: past the write limit its answers are left out.
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (client->unsent >= options.write_limit) {
            return;
        }
    }
    sendText(client, QJsonObject{{"op", "status"}, {"level", level}, {"message", text}});
}

void FoxgloveServer::pImpl::subscribe(const std::shared_ptr<Client>& client,
                                      const QJsonArray& list) {
    // One answer per request however many entries it refuses, so that a
    // request costs the server no more than it costs the client.
    StatusLevel level = Info;
    QString first;
    int refused = 0;
    auto refuse = [&](StatusLevel l, const QString& reason) {
        level = std::max(level, l);
        if (refused++ == 0) {
            first = reason;
        }
    };
    for (const QJsonValue& entry : list) {
        std::uint32_t id = 0;
        std::uint32_t channel = 0;
        const QJsonObject s = entry.toObject();
        if (!toId(s.value("id"), &id) || !toId(s.value("channelId"), &channel)) {
            refuse(Error, "a subscription needs a numeric id and channelId");
            continue;
        }
        if (channel == 0 || channel > channels.size()) {
            refuse(Warning, QString("no channel %1").arg(channel));
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex);
        const auto same = std::find_if(client->subscriptions.begin(), client->subscriptions.end(),
                                       [channel](const auto& e) { return e.second == channel; });
        const bool id_taken = client->subscriptions.count(id) == 1;
        const bool channel_taken = same != client->subscriptions.end();
        const std::uint32_t other = channel_taken ? same->first : 0;
        if (!channel_taken && !id_taken) {
            client->subscriptions.emplace(id, channel);
        }
        lock.unlock();
        if (id_taken) {
            refuse(Warning, QString("subscription id %1 is already in use").arg(id));
        } else if (channel_taken) {
            refuse(Warning, QString("channel %1 is subscribed already (subscription %2): one "
                                    "subscription per channel")
                                .arg(channel)
                                .arg(other));
        }
    }
    if (refused > 1) {
        first += QString("; %1 more refused").arg(refused - 1);
    }
    if (refused > 0) {
        sendStatus(client, level, first);
    }
}

// Takes bare subscription ids, unlike subscribe(), which takes objects.
void FoxgloveServer::pImpl::unsubscribe(const std::shared_ptr<Client>& client,
                                        const QJsonArray& list) {
    for (const QJsonValue& entry : list) {
        std::uint32_t id = 0;
        std::unique_lock<std::mutex> lock(mutex);
        const bool known = toId(entry, &id) && client->subscriptions.erase(id) == 1;
        // Messages queued for a channel the client no longer wants go now.
        auto& q = client->queue;
        // A channel may be subscribed under several ids; its messages stay queued as long as one
        // of them is left.
        q.erase(std::remove_if(q.begin(), q.end(),
                               [&](const Queued& m) { return !client->subscribes(m.channel); }),
                q.end());
        lock.unlock();
        if (!known) {
            sendStatus(client, Warning, "unsubscribe: no such subscription");
        }
    }
}

void FoxgloveServer::pImpl::handleText(const std::shared_ptr<Client>& client, const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // For anything but an object this is empty, so op can be read before the check. Likewise a
    // missing list below becomes an empty array and the request does nothing.
    const QJsonObject request = doc.object();
    const QString op = request.value("op").toString();
    if (!doc.isObject() || op.isEmpty()) {
        sendStatus(client, Error, "a request must be a JSON object with an \"op\"");
    } else if (op == "subscribe") {
        subscribe(client, request.value("subscriptions").toArray());
    } else if (op == "unsubscribe") {
        unsubscribe(client, request.value("subscriptionIds").toArray());
    } else {
        sendStatus(client, Warning, QString("\"%1\" is not supported by this server").arg(op));
    }
}

// Sends queued messages until the queue is empty or the socket is behind. It is called after a
// publish and again whenever bytes were written, so stopping early loses nothing.
void FoxgloveServer::pImpl::drain(const std::shared_ptr<Client>& client) {
    QWebSocket* socket = client->socket;
    // drainAll() works on a copy of the client list, so a client may have lost its socket or be
    // closing by now.
    if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        // Tested before each message, not within one, so a large message can take unsent past the
        // limit. A message is thus never sent in part.
        if (client->queue.empty() || client->unsent >= options.write_limit) {
            return;
        }
        const Queued m = std::move(client->queue.front());
        client->queue.pop_front();
        std::vector<std::uint32_t> ids;
        // The ids are copied under the lock so that sending, which may be slow, does not block
        // publish().
        for (const auto& s : client->subscriptions) {
            if (s.second == m.channel) {
                ids.push_back(s.first);
            }
        }
        lock.unlock();
        for (const std::uint32_t id : ids) {
            QByteArray frame;
            // The header is 1 byte of opcode, 4 of subscription id and 8 of time, 13 in all. Each
            // id gets its own frame because the client tells messages apart by it.
            frame.reserve(static_cast<qsizetype>(13 + m.payload->size()));
            frame.append('\x01');
            putLittleEndian(frame, id, 4);
            putLittleEndian(frame, m.time_ns, 8);
            frame.append(m.payload->data(), static_cast<qsizetype>(m.payload->size()));
            socket->sendBinaryMessage(frame);
            lock.lock();
            client->unsent +=
                wireSize(static_cast<std::size_t>(frame.size()), socket->outgoingFrameSize());
            ++client->sent;
            lock.unlock();
        }
    }
}

void FoxgloveServer::pImpl::drainAll() {
    // Cleared before the queues are read. If it were cleared afterwards, a message published in
    // between would find the flag set, post no wake-up and stay in its queue.
    drain_pending = false;
    std::vector<std::shared_ptr<Client>> list;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied because drain() locks the mutex itself; the shared pointers keep the clients
        // alive meanwhile.
        list = clients;
    }
    for (const auto& c : list) {
        drain(c);
    }
}

// Ends queueing for this client. The object itself lives on while the socket's handlers hold their
// copies of the pointer.
void FoxgloveServer::pImpl::remove(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> lock(mutex);
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
}

void FoxgloveServer::pImpl::readIncoming(const std::shared_ptr<Client>& client) {
    QTcpSocket* line = client->line;
    QWebSocket* socket = client->socket;
    if (line == nullptr || socket == nullptr) {
        return;
    }
    char chunk[16 * 1024];
    for (;;) {
        const qint64 n = client->reader.ended() ? 0 : line->read(chunk, sizeof chunk);
        if (n > 0) {
            client->reader.feed(chunk, static_cast<std::size_t>(n));
        }
        for (;;) {
            ClientFrameReader::Event e = client->reader.next();
            using Kind = ClientFrameReader::Kind;
            if (e.kind == Kind::None) {
                break;
            }
            if (e.kind == Kind::Text) {
                handleText(client, QString::fromUtf8(e.payload.data(),
                                                     static_cast<qsizetype>(e.payload.size())));
            } else if (e.kind == Kind::Binary) {
                sendStatus(client, Error, "this server takes no messages from clients");
            } else if (e.kind == Kind::Ping) {
                sendPong(client, e.payload);
            } else if (e.kind == Kind::Close) {
                socket->close(e.code == 1005 ? QWebSocketProtocol::CloseCodeNormal
                                             : static_cast<QWebSocketProtocol::CloseCode>(e.code));
                return;
            } else if (e.kind == Kind::Error) {
                socket->close(static_cast<QWebSocketProtocol::CloseCode>(e.code),
                              QString::fromStdString(e.payload));
                return;
            }
            if (client->socket == nullptr) {
                return;
            }
        }
        if (n <= 0) {
            return;
        }
    }
}

void FoxgloveServer::pImpl::sendPong(const std::shared_ptr<Client>& client,
                                     const std::string& payload) {
    // QWebSocket answers pings only when it reads the connection itself;
    // a server frame is unmasked and a ping's body at most 125 bytes.
    QByteArray frame;
    frame.append('\x8A');
    frame.append(static_cast<char>(payload.size()));
    frame.append(payload.data(), static_cast<qsizetype>(payload.size()));
    client->line->write(frame);
    std::lock_guard<std::mutex> lock(mutex);
    client->unsent += static_cast<std::size_t>(frame.size());
}

void FoxgloveServer::pImpl::accept(QWebSocket* socket, QTcpSocket* line) {
    // Whatever ends a socket, it goes with the server thread's objects at
    // the latest.
    socket->setParent(context);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    if (line == nullptr || socket->subprotocol() != kSubprotocol) {
        socket->close(QWebSocketProtocol::CloseCodeProtocolError,
                      QString("this server speaks only %1").arg(kSubprotocol));
        return;
    }
    auto client = std::make_shared<Client>();
    client->id = next_id++;
    client->peer = (socket->peerAddress().toString() + ":" + QString::number(socket->peerPort()))
                       .toStdString();
    client->socket = socket;
    client->line = line;

    // What the client sends is read here, strictly: the socket would take
    // frames a client must mask unmasked.
    QObject::disconnect(line, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(line, &QTcpSocket::readyRead, context,
                     [this, client] { readIncoming(client); });
    QObject::connect(socket, &QWebSocket::bytesWritten, context, [this, client](qint64 n) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            const std::size_t done = static_cast<std::size_t>(std::max<qint64>(n, 0));
            client->unsent -= std::min(client->unsent, done);
        }
        drain(client);
    });
    QObject::connect(socket, &QWebSocket::disconnected, context, [this, client] {
        remove(client);
        client->socket = nullptr;
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        clients.push_back(client);
    }
    sendText(client, serverInfo());
    sendText(client, advertisement());
    // What came with the handshake.
    readIncoming(client);
}

void FoxgloveServer::pImpl::serve(std::promise<std::string>& ready) {
    QEventLoop event_loop;
    // Declared before here so that it goes after the sockets (children of
    // here) that may still hold connections it accepted.
    QTcpServer listener;
    QObject here;
    // The server takes the connections itself and hands them to the
    // WebSocket server for the handshake, so that it keeps each connection
    // to read what its client sends (accept()).
    QWebSocketServer server(QString::fromStdString(options.name), QWebSocketServer::NonSecureMode);
    server.setSupportedSubprotocols({kSubprotocol});
    std::vector<QPointer<QTcpSocket>> handshaking;

    QHostAddress address;
    const QString text = QString::fromStdString(options.address);
    if (text == "localhost") {
        address = QHostAddress::LocalHost;
    } else if (!address.setAddress(text)) {
        ready.set_value("not an address: " + options.address);
        return;
    }
    if (!listener.listen(address, options.port)) {
        ready.set_value("cannot listen on " + options.address + ":" + std::to_string(options.port) +
                        ": " + listener.errorString().toStdString());
        return;
    }
    QObject::connect(&listener, &QTcpServer::newConnection, &here, [&] {
        while (QTcpSocket* line = listener.nextPendingConnection()) {
            // Qt's own read-ahead stays small: what the client sends is
            // read as it comes (readIncoming()).
            line->setReadBufferSize(static_cast<qint64>(kMaxIncoming));
            handshaking.erase(std::remove(handshaking.begin(), handshaking.end(), nullptr),
                              handshaking.end());
            handshaking.emplace_back(line);
            server.handleConnection(line);
        }
    });
    QObject::connect(&server, &QWebSocketServer::newConnection, &here, [&] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            // The connection is the one whose far end is the socket's peer.
            QTcpSocket* line = nullptr;
            for (auto& h : handshaking) {
                if (h != nullptr && h->peerPort() == socket->peerPort() &&
                    h->peerAddress() == socket->peerAddress()) {
                    line = h;
                    h = nullptr;
                    break;
                }
            }
            accept(socket, line);
        }
    });
    QTimer drain_at_once;
    drain_at_once.setSingleShot(true);
    drain_at_once.setInterval(0);
    QObject::connect(&drain_at_once, &QTimer::timeout, &here, [this] { drainAll(); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        context = &here;
        loop = &event_loop;
        drain_timer = &drain_at_once;
        port = listener.serverPort();
        running = true;
    }
    ready.set_value("");
    event_loop.exec();

    // Stopping: running is false already, so nothing posts to here any more.
    listener.close();
    std::vector<std::shared_ptr<Client>> list;
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.swap(clients);
        context = nullptr;
        loop = nullptr;
        drain_timer = nullptr;
        port = 0;
    }
    for (const auto& c : list) {
        if (c->socket != nullptr) {
            QObject::disconnect(c->socket, nullptr, &here, nullptr);
            c->socket->close(QWebSocketProtocol::CloseCodeGoingAway, "the server stops");
            c->socket->flush();
            delete c->socket;
            c->socket = nullptr;
        }
    }
}

FoxgloveServer::FoxgloveServer() : pimpl(std::make_unique<pImpl>()) {}

FoxgloveServer::~FoxgloveServer() {
    stop();
}

const char* FoxgloveServer::what() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    // Points into error, so it holds only until a later call changes that string.
    return pimpl->error.c_str();
}

// Returns the id for publish(), counting from 1, or 0 when the server is running. Channels outlast
// a stop() and are offered again on the next start.
std::uint32_t FoxgloveServer::addChannel(const Channel& channel) {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    if (pimpl->running) {
        pimpl->error = "channels are added before the server starts";
        return 0;
    }
    pimpl->channels.push_back(channel);
    return static_cast<std::uint32_t>(pimpl->channels.size());
}

bool FoxgloveServer::start() {
    return start(Options());
}

bool FoxgloveServer::start(const Options& options) {
    // Also makes the plain writes to options below possible, as no server thread is left to read
    // them.
    stop();
    pImpl& p = *pimpl;
    if (QCoreApplication::instance() == nullptr) {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.error = "the server needs a QCoreApplication in the process (it need not run)";
        return false;
    }
    p.options = options;
    // publish() takes an entry off the front when the queue is at the limit; a limit of 0 would
    // make it do so on an empty queue.
    p.options.queue_limit = std::max<std::size_t>(options.queue_limit, 1);
    p.dropped_total = 0;
    p.drain_pending = false;
    std::promise<std::string> ready;
    std::future<std::string> result = ready.get_future();
    p.thread = std::thread([&p, &ready] { p.serve(ready); });
    // Blocks until serve() has reported, which also keeps ready alive for as long as the thread
    // needs to set it.
    const std::string failure = result.get();
    if (!failure.empty()) {
        // The thread returns by itself after a failure; joining it lets a later stop() or start()
        // find nothing to end.
        p.thread.join();
        std::lock_guard<std::mutex> lock(p.mutex);
        p.error = failure;
        return false;
    }
    return true;
}

void FoxgloveServer::stop() {
    pImpl& p = *pimpl;
    if (!p.thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.running) {
            p.running = false;
            // Queued, not called directly: a quit that arrives before exec() has begun waits in
            // the event queue instead of being lost.
            QMetaObject::invokeMethod(p.loop, "quit", Qt::QueuedConnection);
        }
    }
    // Outside the lock, because serve() takes the mutex while it winds down and would otherwise
    // wait forever.
    p.thread.join();
}

bool FoxgloveServer::isRunning() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->running;
}

std::uint16_t FoxgloveServer::port() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->port;
}

void FoxgloveServer::publish(std::uint32_t channel, std::uint64_t time_ns, std::string payload) {
    pImpl& p = *pimpl;
    auto shared = std::make_shared<const std::string>(std::move(payload));
    std::lock_guard<std::mutex> lock(p.mutex);
    // Messages for an unknown channel or a stopped server are dropped silently and not counted.
    if (!p.running || channel == 0 || channel > p.channels.size()) {
        return;
    }
    bool queued = false;
    for (const auto& c : p.clients) {
        if (!c->subscribes(channel)) {
            continue;
        }
        // The oldest goes first: with a limit of 2 and A, B waiting, publishing C leaves B, C and
        // adds one to both counters.
        if (c->queue.size() >= p.options.queue_limit) {
            c->queue.pop_front();
            ++c->dropped;
            ++p.dropped_total;
        }
        c->queue.push_back({channel, time_ns, shared});
        queued = true;
    }
    // Only the publisher that sets the flag posts a wake-up, so a burst causes one drain. The
    // mutex is still held, which keeps running true and the timer alive.
    if (queued && !p.drain_pending.exchange(true)) {
        QMetaObject::invokeMethod(p.drain_timer, "start", Qt::QueuedConnection);
    }
}

// Copies the figures under the lock, so they belong to one moment and stay valid after a client
// leaves.
std::vector<FoxgloveServer::ClientStats> FoxgloveServer::clients() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    std::vector<ClientStats> out;
    for (const auto& c : pimpl->clients) {
        ClientStats s;
        s.id = c->id;
        s.peer = c->peer;
        s.subscriptions = c->subscriptions.size();
        s.queued = c->queue.size();
        s.unsent_bytes = c->unsent;
        s.sent = c->sent;
        s.dropped = c->dropped;
        out.push_back(s);
    }
    return out;
}

// Includes clients that have left, and keeps its value after stop() until the next start resets
// it.
std::uint64_t FoxgloveServer::dropped() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->dropped_total;
}

}  // namespace vlo
