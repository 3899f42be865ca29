/*
 * Owns a loopback listening socket and at most one accepted client. open() creates and binds the
 * listener; after that, watch() puts it into the caller's poll set and arrived() reads the result
 * from the same set, so they must run in that order around each wait. lose() and hangUp() drop the
 * client only, while the listener lives until the destructor.
 */
#include "TcpLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "SystemError.h"

namespace pyxemu {

std::unique_ptr<TcpLine> TcpLine::open(int port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "invalid port: " + std::to_string(port);
        return nullptr;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = systemError("socket");
        return nullptr;
    }
    // From here on the object owns the descriptor, so a failing listen() closes it through the
    // destructor.
    std::unique_ptr<TcpLine> line(new TcpLine(listener));
    if (!line->listen(port, error)) {
        return nullptr;
    }
    return line;
}

TcpLine::~TcpLine() {
    lose();
    ::close(listener_);
}

bool TcpLine::listen(int port, std::string& error) {
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = systemError("bind");
        return false;
    }
    if (::listen(listener_, 4) != 0) {
        error = systemError("listen");
        return false;
    }
    // With port 0 the kernel picks the port, so the real number is read back from the socket.
    socklen_t length = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = systemError("getsockname");
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

int TcpLine::hostFd() const {
    return client_;
}

int TcpLine::watch(std::vector<pollfd>& fds) {
    listener_index_ = fds.size();
    fds.push_back(pollfd{listener_, POLLIN, 0});
    return -1;
}

bool TcpLine::arrived(const std::vector<pollfd>& fds) {
    if (!(fds[listener_index_].revents & POLLIN)) {
        return false;
    }
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
        return false;
    }
    // The extra client is accepted before it is refused because a connection left in the queue
    // would keep the listener readable and wake every poll at once.
    if (client_ >= 0) {
        ::close(client);  // one client at a time
        return false;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_ = client;
    return true;
}

void TcpLine::lose() {
    if (client_ >= 0) {
        ::close(client_);
        client_ = -1;
    }
}

ssize_t TcpLine::send(const char* data, std::size_t size) {
    // MSG_NOSIGNAL makes sending to a closed connection fail with EPIPE instead of raising
    // SIGPIPE, which would end the process by default.
    return ::send(client_, data, size, MSG_NOSIGNAL);
}

bool TcpLine::hangUp() {
    lose();
    return false;
}

}  // namespace pyxemu
