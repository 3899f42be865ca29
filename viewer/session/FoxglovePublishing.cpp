/*
 * Runs a WebSocket server that offers the worker's scans on one channel. A start first ends what
 * ran before, builds and starts a new server, then ties a sink to its channel and hands that sink
 * to the worker. A non-null server is the one mark of being active, and the queries go by it.
 */
#include "session/FoxglovePublishing.h"

#include "foxglove/FoxgloveScanSink.h"
#include "foxglove/FoxgloveServer.h"
#include "foxglove/LaserScanEncoder.h"
#include "session/SensorWorker.h"

FoxglovePublishing::FoxglovePublishing(SensorWorker& worker) : worker_(worker) {}

FoxglovePublishing::~FoxglovePublishing() {
    stop();
}

bool FoxglovePublishing::start(const QString& address, std::uint16_t port) {
    stop();
    auto server = std::make_unique<vlo::FoxgloveServer>();
    const std::uint32_t channel = server->addChannel(
        {"/scan", vlo::LaserScanEncoder::MessageEncoding, vlo::LaserScanEncoder::SchemaName,
         vlo::LaserScanEncoder::schema(), vlo::LaserScanEncoder::SchemaEncoding});
    vlo::FoxgloveServer::Options options;
    options.address = address.toStdString();
    options.port = port;
    if (!server->start(options)) {
        // The local server is dropped on return, so a failed start leaves publishing inactive with
        // only the reason kept.
        what_ = QString::fromUtf8(server->what());
        return false;
    }
    what_.clear();
    address_ = address;
    server_ = std::move(server);
    sink_ = std::make_unique<vlo::FoxgloveScanSink>(*server_, channel);
    worker_.addSink(sink_.get());
    return true;
}

void FoxglovePublishing::stop() {
    if (!server_) {
        return;
    }
    // Once removed, the worker never calls the sink again: the server can go.
    worker_.removeSink(sink_.get());
    // The sink was built on *server_, so it goes first.
    sink_.reset();
    server_->stop();
    server_.reset();
}

QString FoxglovePublishing::url() const {
    if (!server_) {
        return QString();
    }
    // An IPv6 address goes in brackets.
    const QString host = address_.contains(QLatin1Char(':')) ? "[" + address_ + "]" : address_;
    // The port is asked of the server, not remembered from start(), so that a request for port 0
    // shows the one really bound.
    return QStringLiteral("ws://%1:%2").arg(host).arg(server_->port());
}

std::uint16_t FoxglovePublishing::port() const {
    return server_ ? server_->port() : 0;
}

int FoxglovePublishing::clients() const {
    return server_ ? static_cast<int>(server_->clients().size()) : 0;
}
