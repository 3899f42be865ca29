#include "connections/TcpipCtrl.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <climits>

namespace vlo {

namespace {

constexpr int kConnectWait = 3000;     // [ms]
constexpr int kDisconnectWait = 3000;  // [ms]
constexpr std::size_t kClearChunk = 256;

}  // namespace

struct TcpipCtrl::pImpl {
    QTcpSocket socket;
    long baudrate = 0;
    // what()'s text; kept here so the pointer outlives the call.
    QByteArray error_text;
};

TcpipCtrl::TcpipCtrl() : pimpl(new pImpl) {}

TcpipCtrl::~TcpipCtrl() {
    pimpl->socket.abort();
}

const char* TcpipCtrl::what() const {
    pimpl->error_text = pimpl->socket.errorString().toLocal8Bit();
    return pimpl->error_text.constData();
}

bool TcpipCtrl::connect(const char* host, long port) {
    // Without this a second connect would be ignored by the socket and the
    // wait below would report the old connection as the new one.
    if (pimpl->socket.state() != QAbstractSocket::UnconnectedState) {
        pimpl->socket.abort();
    }
    // The port modulo 65536, also for negative values.
    const quint16 number = static_cast<quint16>(static_cast<unsigned long>(port) & 0xffffUL);
    pimpl->socket.connectToHost(QString::fromLocal8Bit(host != nullptr ? host : ""), number,
                                QIODevice::ReadWrite);
    return pimpl->socket.waitForConnected(kConnectWait);
}

void TcpipCtrl::disconnect() {
    pimpl->socket.disconnectFromHost();
    // With bytes still queued the socket only starts closing; without an
    // event loop it finishes here, so that a stop command sent just before
    // goes out.
    if (pimpl->socket.state() != QAbstractSocket::UnconnectedState) {
        pimpl->socket.waitForDisconnected(kDisconnectWait);
    }
}

bool TcpipCtrl::setBaudrate(long baudrate) {
    pimpl->baudrate = baudrate;
    return true;
}

long TcpipCtrl::baudrate() const {
    return pimpl->baudrate;
}

bool TcpipCtrl::isConnected() const {
    // isValid() stays true on a socket whose connect was refused or that was
    // closed; only the state tells whether the link is up.
    return pimpl->socket.state() == QAbstractSocket::ConnectedState;
}

int TcpipCtrl::send(const char* data, std::size_t count) {
    if (!pimpl->socket.isOpen()) {
        return -1;
    }
    if (count > static_cast<std::size_t>(INT_MAX)) {
        count = INT_MAX;
    }
    return static_cast<int>(pimpl->socket.write(data, static_cast<qint64>(count)));
}

int TcpipCtrl::receive(char* data, std::size_t count, int timeout) {
    // A closed socket has nothing to read (and would warn on every read).
    if (!pimpl->socket.isOpen()) {
        return 0;
    }
    if (count > static_cast<std::size_t>(INT_MAX)) {
        count = INT_MAX;
    }
    std::size_t received = 0;
    while (received < count) {
        const qint64 n = pimpl->socket.read(data + received, static_cast<qint64>(count - received));
        if (n > 0) {
            received += static_cast<std::size_t>(n);
        }
        if (!pimpl->socket.waitForReadyRead(timeout)) {
            break;
        }
    }
    return static_cast<int>(received);
}

std::size_t TcpipCtrl::size() const {
    const qint64 n = pimpl->socket.bytesAvailable();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TcpipCtrl::flush() {
    pimpl->socket.flush();
}

void TcpipCtrl::clear() {
    char scratch[kClearChunk];
    while (receive(scratch, sizeof(scratch), 0) == static_cast<int>(sizeof(scratch))) {
    }
}

void TcpipCtrl::ungetc(char ch) {
    if (pimpl->socket.isOpen()) {
        pimpl->socket.ungetChar(ch);
    }
}

}  // namespace vlo
