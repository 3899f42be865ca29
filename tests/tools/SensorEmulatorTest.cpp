// The emulator on real lines: a pseudo-terminal opened with plain termios,
// and a loopback socket.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "SensorEmulator.h"

using pyxemu::EmulatorOptions;
using pyxemu::SensorEmulator;

namespace {

using Clock = std::chrono::steady_clock;

// A hang bound for the waits that end on a condition (the scans were sent,
// the answer arrived, the line closed). Waits whose expected result is
// silence run to their end and keep their short times.
constexpr int kHangMs = 60 * 1000;

// Reads until `until` appears, the deadline passes or the line fails.
// Returns what arrived; sets `failed` when read gave EIO or end of file.
std::string readUntil(int fd, const std::string& until, int timeout_ms, bool* failed = nullptr) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.find(until) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (failed) {
                *failed = true;
            }
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void setSpeed(int fd, speed_t speed) {
    termios tio;
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
}

void send(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

struct Host {
    explicit Host(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Host() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

}  // namespace

// A sensor that streams from the start, as fast as the line takes it.
EmulatorOptions unpacedStream() {
    EmulatorOptions options;
    options.start_streaming = true;
    options.unpaced = true;
    return options;
}

TEST(SensorEmulatorPty, AnswersOnlyAtTheSensorsRate) {
    SensorEmulator emulator;
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    Host host(emulator.devicePath());
    ASSERT_GE(host.fd, 0);

    // Silence is the expected result here, so this wait runs to its end.
    setSpeed(host.fd, B19200);
    send(host.fd, "QT\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", 300), "");
    EXPECT_TRUE(emulator.receivedCommands().empty());

    setSpeed(host.fd, B115200);
    send(host.fd, "QT\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", kHangMs), "QT\n00P\n\n");

    // The answer to SS leaves at the old rate; from then on only the new one works.
    send(host.fd, "SS038400\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", kHangMs), "SS038400\n00P\n\n");
    EXPECT_EQ(emulator.currentBaudrate(), 38400);
    send(host.fd, "QT\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", 300), "");
    setSpeed(host.fd, B38400);
    send(host.fd, "QT\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", kHangMs), "QT\n00P\n\n");
    EXPECT_EQ(emulator.receivedCommands(), (std::vector<std::string>{"QT", "SS038400", "QT"}));
}

TEST(SensorEmulatorPty, HostAtAnotherRateReceivesNoise) {
    SensorEmulator emulator(unpacedStream());
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    Host host(emulator.devicePath());
    // The line opens at the sensor's rate, so the stream may start intact
    // before the host changes its speed: what came until then is dropped.
    setSpeed(host.fd, B38400);
    ::tcflush(host.fd, TCIFLUSH);
    // Bytes arrive (the stream runs), but no intact echo among them, except
    // perhaps one from a write that was under way when the rate changed; an
    // intact stream would hold one in every scan (about 3.4 kB).
    std::string got;
    while (got.size() < 20000) {
        const std::string more = readUntil(host.fd, "never", 200);
        ASSERT_FALSE(more.empty());
        got += more;
    }
    int echoes = 0;
    for (std::size_t at = got.find("MD0044072501000"); at != std::string::npos;
         at = got.find("MD0044072501000", at + 1)) {
        ++echoes;
    }
    EXPECT_LE(echoes, 1);
}

TEST(SensorEmulatorPty, StreamsPacedScansAndStopsOnQt) {
    SensorEmulator emulator;
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    Host host(emulator.devicePath());
    setSpeed(host.fd, B115200);
    send(host.fd, "MD0044072501000\r");
    ASSERT_TRUE(emulator.waitForScans(3, kHangMs));
    EXPECT_TRUE(emulator.streaming());
    EXPECT_TRUE(emulator.laserOn());
    send(host.fd, "QT\r");
    const std::string got = readUntil(host.fd, "QT\n00P\n\n", kHangMs);
    EXPECT_EQ(got.substr(0, 21), "MD0044072501000\n00P\n\n");
    EXPECT_NE(got.find("QT\n00P\n\n"), std::string::npos);
    EXPECT_FALSE(emulator.streaming());
    EXPECT_EQ(emulator.lastScanRanges().size(), 726u);
    EXPECT_EQ(emulator.lastScanTimestamp() & ~0xffffffL, 0);
}

TEST(SensorEmulatorPty, LinkHangupAndRestart) {
    const std::string link = "/tmp/pyx-emu-test-" + std::to_string(::getpid());
    EmulatorOptions options;
    options.unpaced = true;
    SensorEmulator emulator(options);
    ASSERT_TRUE(emulator.startPty(link)) << emulator.what();
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(emulator.devicePath(), target);

    Host host(link);
    ASSERT_GE(host.fd, 0);
    setSpeed(host.fd, B115200);
    emulator.hangupAfter(4);
    send(host.fd, "MD0044072501000\r");
    bool failed = false;
    const std::string got = readUntil(host.fd, "never", kHangMs, &failed);
    EXPECT_TRUE(failed);  // the line was closed under the host
    EXPECT_TRUE(emulator.hungUp());
    EXPECT_EQ(emulator.scansSent(), 4);
    EXPECT_NE(got.find("MD0044072501000\n99b\n"), std::string::npos)
        << got.size() << " " << got.substr(0, 80);

    // A new start is a new line, and the sensor powered up again.
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    EXPECT_FALSE(emulator.hungUp());
    Host again(emulator.devicePath());
    setSpeed(again.fd, B115200);
    send(again.fd, "QT\r");
    EXPECT_NE(readUntil(again.fd, "QT\n00P\n\n", kHangMs).find("QT\n00P\n\n"), std::string::npos);
    emulator.stop();
    EXPECT_NE(::access(link.c_str(), F_OK), 0);
}

TEST(SensorEmulatorPty, HostConnectingToARunningStreamMeetsScanLinesFirst) {
    EmulatorOptions options;
    options.start_streaming = true;
    SensorEmulator emulator(options);
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    Host host(emulator.devicePath());
    setSpeed(host.fd, B115200);
    send(host.fd, "QT\r");
    const std::string got = readUntil(host.fd, "QT\n00P\n\n", kHangMs);
    EXPECT_EQ(got.substr(0, 20), "MD0044072501000\n99b\n");
    EXPECT_EQ(got.size() - got.find("QT\n00P\n\n"), 8u);  // the answer ends it
    EXPECT_FALSE(emulator.streaming());
}

TEST(SensorEmulatorPty, StallStopsAnswers) {
    SensorEmulator emulator;
    emulator.stallAfter(0);
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    Host host(emulator.devicePath());
    setSpeed(host.fd, B115200);
    send(host.fd, "QT\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", 300), "");
    emulator.stallAfter(-1);
    send(host.fd, "QT\r");
    EXPECT_EQ(readUntil(host.fd, "\n\n", kHangMs), "QT\n00P\n\n");
    EXPECT_EQ(emulator.receivedCommands().size(), 2u);
}

TEST(SensorEmulatorPty, UnreadStreamNeverBlocksTheWorker) {
    auto emulator = std::make_unique<SensorEmulator>(unpacedStream());
    ASSERT_TRUE(emulator->startPty()) << emulator->what();
    Host host(emulator->devicePath());
    // The host reads nothing: the line fills, and stop must still return.
    ASSERT_TRUE(emulator->waitForScans(5, kHangMs));
    // Stopped on a thread of its own that owns the emulator, so that a stop
    // that hangs fails here instead of hanging the suite.
    std::promise<void> done;
    std::future<void> stopped = done.get_future();
    std::thread stopper([owned = std::move(emulator), done = std::move(done)]() mutable {
        owned->stop();
        done.set_value();
    });
    const bool returned =
        stopped.wait_for(std::chrono::milliseconds(kHangMs)) == std::future_status::ready;
    if (returned) {
        stopper.join();
    } else {
        stopper.detach();
    }
    EXPECT_TRUE(returned) << "stop() did not return while the host read nothing";
}

TEST(SensorEmulatorTcp, ServesOneClientAtATimeOnLoopback) {
    SensorEmulator emulator;
    ASSERT_TRUE(emulator.startTcp(0)) << emulator.what();
    ASSERT_GT(emulator.tcpPort(), 0);
    EXPECT_EQ(emulator.devicePath(), "");

    auto connectClient = [&]() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(emulator.tcpPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    const int first = connectClient();
    send(first, "BM\r");
    EXPECT_EQ(readUntil(first, "\n\n", kHangMs), "BM\n00P\n\n");

    const int second = connectClient();
    bool closed = false;
    readUntil(second, "never", kHangMs, &closed);
    EXPECT_TRUE(closed);
    ::close(second);

    send(first, "GD0044005001\r");
    EXPECT_EQ(readUntil(first, "\n\n", kHangMs).compare(0, 17, "GD0044005001\n00P\n"), 0);
    EXPECT_EQ(emulator.scansSent(), 1);
    ::close(first);

    // The next client finds the same sensor, laser still on; a hang-up
    // drops it after its scan, and the port goes on listening.
    const int third = connectClient();
    emulator.hangupAfter(1);
    send(third, "GD0044005001\r");
    bool dropped = false;
    EXPECT_EQ(readUntil(third, "never", kHangMs, &dropped).compare(0, 17, "GD0044005001\n00P\n"),
              0);
    EXPECT_TRUE(dropped);
    ::close(third);
    const int fourth = connectClient();
    send(fourth, "QT\r");
    EXPECT_EQ(readUntil(fourth, "\n\n", kHangMs), "QT\n00P\n\n");
    ::close(fourth);
}
