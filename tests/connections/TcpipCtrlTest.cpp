// TcpipCtrl against a plain loopback server driven by the test. The kernel
// completes the handshake before accept(), so no server thread is needed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ReadFd.h"
#include "connections/TcpipCtrl.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test can't distort a limit. The
// cast drops the fraction: 99.9 ms counts as 99.
long msecSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Owns the listening socket and the client taken by accept(), and closes both on destruction. If
// bind or listen fails, listener_ goes back to -1 and port_ stays 0, so a test asks listening()
// before it uses port().
class LoopbackServer {
public:
    // port 0: any free port.
    explicit LoopbackServer(std::uint16_t port = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the fixed port be bound again while connections from an earlier run still linger in
        // TIME_WAIT.
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 4) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        // With port 0 the kernel chooses the number during bind, so it has to be read back from
        // the socket.
        socklen_t length = sizeof(address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        if (client_ >= 0) {
            ::close(client_);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    // A copy would hold the same descriptors, and both destructors would close them.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    std::uint16_t port() const { return port_; }

    bool accept() {
        struct pollfd p {};
        p.fd = listener_;
        p.events = POLLIN;
        // Waits at most 5 seconds, so a connection that never arrives fails the test instead of
        // blocking in ::accept().
        if (::poll(&p, 1, 5000) != 1) {
            return false;
        }
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Up to n bytes, stopping at end of stream or after a few seconds.
    std::string read(std::size_t n) { return pyxtest::readFd(client_, n, pyxtest::AtEnd::Stop); }

private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

// Counts the receive() calls that clear() makes.
class CountingTcpipCtrl : public vlo::TcpipCtrl {
public:
    // clear() gets here through virtual dispatch. Calls made directly by a test or by deliver()
    // are recorded too.
    int receive(char* data, std::size_t count, int timeout) override {
        const int n = vlo::TcpipCtrl::receive(data, count, timeout);
        results.push_back(n);
        return n;
    }
    std::vector<int> results;
};

class TcpipCtrlLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        ASSERT_TRUE(link.connect("127.0.0.1", server.port())) << link.what();
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(link.isConnected());
    }

    // Sends bytes from the server and waits until the first of them is read:
    // a loopback send arrives whole, so the rest is then in the socket.
    void deliver(const std::string& bytes) {
        server.send(bytes);
        char first = 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (link.receive(&first, 1, 50) != 1) {
            ASSERT_LT(Clock::now(), deadline);
        }
        ASSERT_EQ(first, bytes[0]);
    }

    LoopbackServer server;
    CountingTcpipCtrl link;
};

TEST(TcpipCtrl, NothingListeningFailsWithinTheConnectWait) {
    std::uint16_t port = 0;
    {
        LoopbackServer closed;
        ASSERT_TRUE(closed.listening());
        port = closed.port();
    }
    vlo::TcpipCtrl link;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(link.connect("127.0.0.1", port));
    // Loopback refuses at once; only a connect that outlives its own wait
    // many times over fails here (how soon it gives up: bench_timing).
    EXPECT_LT(msecSince(start), 30 * 1000);
    EXPECT_FALSE(link.isConnected());
    EXPECT_STRNE(link.what(), "");
}

TEST(TcpipCtrl, BaudrateIsOnlyStored) {
    vlo::TcpipCtrl link;
    EXPECT_EQ(link.baudrate(), 0);
    // Zero comes last to show that it replaces 115200 rather than counting as no change.
    for (long rate : {19200L, 115200L, 0L}) {
        EXPECT_TRUE(link.setBaudrate(rate));
        EXPECT_EQ(link.baudrate(), rate);
    }
}

TEST(TcpipCtrl, PortIsTakenModulo65536) {
    // The connect below asks for 115200, and 115200 - 65536 = 49664.
    LoopbackServer server(49664);
    if (!server.listening()) {
        GTEST_SKIP() << "port 49664 is taken on this machine";
    }
    vlo::TcpipCtrl link;
    ASSERT_TRUE(link.connect("127.0.0.1", 115200)) << link.what();
    EXPECT_TRUE(server.accept());
}

// The bounds only catch a read that waits for bytes that never come; how
// soon a zero-timeout read returns is a figure of bench_timing.
TEST_F(TcpipCtrlLoopback, ZeroTimeoutReturnsWhatIsBufferedWithoutWaiting) {
    char buffer[16] = {};
    Clock::time_point start = Clock::now();
    EXPECT_EQ(link.receive(buffer, 10, 0), 0);
    EXPECT_LT(msecSince(start), 5000);

    deliver("hello");
    start = Clock::now();
    ASSERT_EQ(link.receive(buffer, 10, 0), 4);
    EXPECT_LT(msecSince(start), 5000);
    EXPECT_EQ(std::string(buffer, 4), "ello");
}

TEST_F(TcpipCtrlLoopback, ClearDropsInRoundsOf256) {
    deliver("#" + std::string(600, 'x'));
    ASSERT_EQ(link.size(), 600u);
    // Drops the results of deliver()'s own reads, so that what follows comes from clear() alone.
    link.results.clear();
    link.clear();
    // deliver() took the #, leaving 600 = 256 + 256 + 88. The short third round ends the loop,
    // with no fourth call that returns 0.
    EXPECT_EQ(link.results, (std::vector<int>{256, 256, 88}));
    EXPECT_EQ(link.size(), 0u);
}

TEST_F(TcpipCtrlLoopback, UngetcComesOutFirst) {
    deliver("ab");
    // The a is gone by now and b is still unread, so z must overtake a byte that was sent before
    // it.
    link.ungetc('z');
    char buffer[4] = {};
    ASSERT_EQ(link.receive(buffer, 1, 0), 1);
    EXPECT_EQ(buffer[0], 'z');
    ASSERT_EQ(link.receive(buffer, 1, 0), 1);
    EXPECT_EQ(buffer[0], 'b');
}

TEST_F(TcpipCtrlLoopback, SentBytesGoOutOnFlushAndOnDisconnect) {
    ASSERT_EQ(link.send("VV\n", 3), 3);
    link.flush();
    EXPECT_EQ(server.read(3), "VV\n");

    ASSERT_EQ(link.send("QT\n", 3), 3);
    link.disconnect();
    EXPECT_FALSE(link.isConnected());
    // Asks for far more than was sent: the read ends after 3 bytes because disconnect() closes the
    // stream, which also shows that nothing follows QT.
    EXPECT_EQ(server.read(100), "QT\n");
}

TEST_F(TcpipCtrlLoopback, ConnectWhileConnectedReachesTheNewHost) {
    LoopbackServer other;
    ASSERT_TRUE(other.listening());
    ASSERT_TRUE(link.connect("127.0.0.1", other.port())) << link.what();
    ASSERT_TRUE(other.accept());
    // No disconnect() came before the second connect, so bytes arriving at other show that link
    // has left the first server.
    ASSERT_EQ(link.send("PP\n", 3), 3);
    link.flush();
    EXPECT_EQ(other.read(3), "PP\n");
}

}  // namespace
