#pragma once

#include <memory>
#include <string>

#include "HostLine.h"

namespace pyxemu {

/// A listening socket on 127.0.0.1 and the one client it serves: a client
/// that connects while another is served is closed at once.
class TcpLine : public HostLine {
public:
    /// Listens on 127.0.0.1:port (0: any free port). Null on failure, with the
    /// reason in error.
    static std::unique_ptr<TcpLine> open(int port, std::string& error);
    /// Closes the client and the listener.
    ~TcpLine() override;
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    std::string devicePath() const override { return std::string(); }
    /// The port listened on.
    int tcpPort() const override { return port_; }

    /// The client; -1 while there is none.
    int hostFd() const override;
    /// Adds the listener, and never limits the wait.
    int watch(std::vector<pollfd>& fds) override;
    /// Accepts a client, when no other is served.
    bool arrived(const std::vector<pollfd>& fds) override;
    /// Closes the client; the port keeps listening.
    void lose() override;
    bool speedMatches(long) const override { return true; }
    ssize_t send(const char* data, std::size_t size) override;
    bool hostHasUnread() override { return false; }
    /// Drops the client and listens on: never for good.
    bool hangUp() override;

private:
    explicit TcpLine(int listener) : listener_(listener) {}
    bool listen(int port, std::string& error);

    int listener_;
    int client_ = -1;
    int port_ = 0;
    std::size_t listener_index_ = 0;  // the listener's place in the last wait's descriptors
};

}  // namespace pyxemu
