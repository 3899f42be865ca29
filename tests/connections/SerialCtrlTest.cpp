// SerialCtrl on real pseudo-terminals: the test drives the master side, the
// port under test opens the slave by its path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "ReadFd.h"
#include "connections/SerialCtrl.h"
#include "connections/SerialRate.h"

namespace {

using Clock = std::chrono::steady_clock;

long msecSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A hang bound for the waits that end on a condition (the bytes arrived, the
// line hung up): each comes true within milliseconds.
constexpr int kHangMs = 60 * 1000;

// Polls condition until it holds or kHangMs have passed.
bool waitFor(const std::function<bool()>& condition) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHangMs);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A pseudo-terminal. The test keeps its own slave descriptor open: it keeps
// the terminal alive between connects, and its FIONREAD shows what still waits
// in the slave's input queue, unread by the port under test.
class Pty {
public:
    Pty() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
        }
        name_ = name;
    }
    ~Pty() {
        closeMaster();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const char* name() const { return name_.c_str(); }
    int master() const { return master_; }

    void write(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Bytes in the slave's input queue.
    int waiting() const {
        int n = -1;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }

    // Writes bytes and waits until they all wait at the slave.
    void deliver(const std::string& bytes) {
        const int before = waiting();
        write(bytes);
        ASSERT_TRUE(waitFor([&] { return waiting() == before + static_cast<int>(bytes.size()); }));
    }

    // Reads exactly n bytes from the master side, or fails after a few
    // seconds.
    std::string read(std::size_t n) {
        return pyxtest::readFd(master_, n, pyxtest::AtEnd::KeepWaiting);
    }

    // Holds back, or lets go, what the slave side writes (as flow control
    // does): the port under test then cannot send.
    void stopOutput(bool stop) { ASSERT_EQ(::tcflow(slave_, stop ? TCOOFF : TCOON), 0); }

    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// Opens path in a child process running as an unprivileged user (root passes
// TIOCEXCL). Returns 0 when the open worked, its errno when not, -1 when the
// test cannot drop privileges.
int openAsNobody(const char* path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(255);
        }
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class SerialCtrlPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.connect(pty.name(), 115200)) << port.what(); }

    Pty pty;
    vlo::SerialCtrl port;
};

// The bounds below only catch a read that waits for bytes that never come;
// how soon a zero-timeout read returns is a figure of bench_timing.
TEST_F(SerialCtrlPty, ZeroTimeoutTakesOnlyWhatHasArrived) {
    char buffer[16] = {};
    Clock::time_point start = Clock::now();
    EXPECT_EQ(port.receive(buffer, 10, 0), 0);
    EXPECT_LT(msecSince(start), 5000);

    pty.deliver("abc");
    start = Clock::now();
    ASSERT_EQ(port.receive(buffer, 10, 0), 3);
    EXPECT_LT(msecSince(start), 5000);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(port.receive(buffer, 0, -1), 0);
}

// Without a bound (-1) and with one (120 s), a read that asks for more than
// is there waits for the rest and ends as soon as it came: long before the
// bound (how soon: bench_timing).
TEST_F(SerialCtrlPty, WaitingReadEndsWhenAllBytesAreThere) {
    for (int timeout : {-1, 120 * 1000}) {
        SCOPED_TRACE(timeout);
        pty.deliver("ab");
        // The rest goes out only once the port has taken the first part in,
        // so a read that ended early would return 2.
        std::thread writer([&] {
            ASSERT_TRUE(waitFor([&] { return pty.waiting() == 0; }));
            pty.write("cde");
        });
        char buffer[8] = {};
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(port.receive(buffer, 5, timeout), 5);
        writer.join();
        EXPECT_LT(msecSince(start), 30 * 1000);
        EXPECT_EQ(std::string(buffer, 5), "abcde");
    }
}

// The two limits of a bounded read: `timeout` between two bytes once one has
// come, and 10 ms a byte asked plus `timeout` in all. Each case ends by its
// lower bound; the upper one lies ten times past it, below the other limit
// where that one is the fault to catch. (How exactly each limit ends:
// bench_timing.)
TEST_F(SerialCtrlPty, PositiveTimeoutEndsAtTheFirstLimitReached) {
    struct Case {
        const char* name;
        std::string delivered;
        std::size_t asked;
        int timeout;
        long earliest;  // [ms]
        long latest;    // [ms], generous: only a read that hangs on reaches it
    };
    const Case cases[] = {
        // 40.2 s in all, but 200 ms after the only byte nothing more comes.
        {"between two bytes", "a", 4000, 200, 190, 20000},
        // Before the first byte only the total limit runs: 50 * 10 + 100 ms.
        {"in all", "", 50, 100, 590, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.delivered.empty()) {
            pty.deliver(c.delivered);
        }
        char buffer[4096] = {};
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(port.receive(buffer, c.asked, c.timeout), static_cast<int>(c.delivered.size()));
        const long elapsed = msecSince(start);
        EXPECT_GE(elapsed, c.earliest);
        EXPECT_LT(elapsed, c.latest);
        EXPECT_EQ(std::string(buffer, c.delivered.size()), c.delivered);
    }
}

TEST_F(SerialCtrlPty, ReadAheadTakesInMoreThanAskedAndUngetcComesFirst) {
    pty.deliver("abcdef");
    char buffer[16] = {};
    ASSERT_EQ(port.receive(buffer, 1, 100), 1);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(pty.waiting(), 0) << "the rest should be in the read-ahead";

    port.ungetc('z');
    pty.deliver("ghi");
    ASSERT_EQ(port.receive(buffer, 12, 0), 9);
    EXPECT_EQ(std::string(buffer, 9), "zbcdefghi");

    pty.deliver("jk");
    EXPECT_EQ(port.size(), 2u);
    EXPECT_EQ(pty.waiting(), 0);
    pty.deliver("lmn");
    port.clear();
    EXPECT_EQ(port.size(), 0u);
    EXPECT_EQ(port.receive(buffer, 12, 0), 0);
}

TEST_F(SerialCtrlPty, ReadAheadOutlivesTheConnection) {
    pty.deliver("xyz");
    char buffer[8] = {};
    ASSERT_EQ(port.receive(buffer, 1, 100), 1);
    port.disconnect();
    EXPECT_EQ(port.receive(buffer, 2, 0), 0);
    EXPECT_STREQ(port.what(), "no connection.");
    ASSERT_TRUE(port.connect(pty.name(), 115200));
    ASSERT_EQ(port.receive(buffer, 2, 0), 2);
    EXPECT_EQ(std::string(buffer, 2), "yz");
}

TEST_F(SerialCtrlPty, RawBytesPassBothWaysUnchangedAndNothingIsEchoed) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    all += "\r\n\n\r";
    pty.write(all);
    std::string got(all.size(), '#');
    ASSERT_EQ(port.receive(got.data(), got.size(), kHangMs), static_cast<int>(all.size()));
    EXPECT_EQ(got, all);

    ASSERT_EQ(port.send(all.data(), all.size()), static_cast<int>(all.size()));
    EXPECT_EQ(pty.read(all.size()), all);
    // An echo of the bytes written from the master would stand before this.
    ASSERT_EQ(port.send("!", 1), 1);
    EXPECT_EQ(pty.read(1), "!");
}

TEST_F(SerialCtrlPty, StandardAndOtherRatesReachThePort) {
    EXPECT_EQ(port.baudrate(), 0);
    for (long rate : {9600L, 250000L, 115200L, 1000000L, 19200L}) {
        ASSERT_TRUE(port.setBaudrate(rate)) << rate;
        EXPECT_EQ(port.baudrate(), rate);
        EXPECT_EQ(vlo::terminalRate(pty.master()), rate);
    }
}

TEST_F(SerialCtrlPty, FailedSetBaudrateResetsTheRate) {
    ASSERT_TRUE(port.setBaudrate(57600));
    EXPECT_FALSE(port.setBaudrate(0));
    EXPECT_EQ(port.baudrate(), 0);
    EXPECT_STREQ(port.what(), "fail SerialCtrl::setBaudrate()");
    ASSERT_TRUE(port.setBaudrate(38400));
    EXPECT_STREQ(port.what(), "fail SerialCtrl::setBaudrate()") << "success keeps the text";
    EXPECT_EQ(vlo::terminalRate(pty.master()), 38400);

    port.disconnect();
    EXPECT_FALSE(port.setBaudrate(38400));
    EXPECT_EQ(port.baudrate(), 0);
}

TEST_F(SerialCtrlPty, ConnectOnAnOpenPortClosesItFirst) {
    // The port holds the terminal's lock: a second open of the same path
    // could not take it unless the first was closed.
    ASSERT_TRUE(port.connect(pty.name(), 9600)) << port.what();
    Pty other;
    ASSERT_TRUE(port.connect(other.name(), 9600)) << port.what();
    vlo::SerialCtrl second;
    EXPECT_TRUE(second.connect(pty.name(), 9600)) << second.what();
}

TEST_F(SerialCtrlPty, PortHeldElsewhereDoesNotOpen) {
    vlo::SerialCtrl second;
    EXPECT_FALSE(second.connect(pty.name(), 115200));
    EXPECT_EQ(std::string(second.what()), std::string("open failed: ") + pty.name());
    EXPECT_STREQ(second.systemReason(), "held by another program");
    EXPECT_FALSE(second.isConnected());

    port.disconnect();
    const int fd = ::open(pty.name(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(second.connect(pty.name(), 115200));
    EXPECT_EQ(std::string(second.what()), std::string("open failed: ") + pty.name());
    ::close(fd);
    EXPECT_TRUE(second.connect(pty.name(), 115200)) << second.what();
    EXPECT_STREQ(second.systemReason(), "");
}

TEST_F(SerialCtrlPty, ExclusiveForOtherUsersUntilDisconnected) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to open as another user";
    }
    ASSERT_EQ(::chmod(pty.name(), 0666), 0);
    const int held = openAsNobody(pty.name());
    if (held < 0) {
        GTEST_SKIP() << "cannot drop privileges here";
    }
    EXPECT_EQ(held, EBUSY);
    // The flag sits on the terminal, which the test's own descriptor keeps
    // alive: disconnect must clear it.
    port.disconnect();
    EXPECT_EQ(openAsNobody(pty.name()), 0);
}

TEST_F(SerialCtrlPty, SendWhileAnotherThreadReceives) {
    // The stop of a scan stream: one thread writes while the other reads.
    std::string got(6, '#');
    int received = -1;
    std::thread reader([&] { received = port.receive(got.data(), got.size(), kHangMs); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port.send("QT\n", 3), 3);
        EXPECT_TRUE(port.isConnected());
    }
    EXPECT_EQ(pty.read(9), "QT\nQT\nQT\n");
    pty.write("00P\nQ\n");
    reader.join();
    EXPECT_EQ(received, 6);
    EXPECT_EQ(got, "00P\nQ\n");
}

TEST_F(SerialCtrlPty, HangUpEndsTheReadAndTheConnection) {
    pty.deliver("abc");
    std::thread closer([&] {
        ASSERT_TRUE(waitFor([&] { return pty.waiting() == 0; }));
        pty.closeMaster();
    });
    char buffer[16] = {};
    struct rusage before {};
    ::getrusage(RUSAGE_THREAD, &before);
    const Clock::time_point start = Clock::now();
    // The read's own limit lies far beyond the bound, so a hang-up it missed
    // fails here (how soon it notices: bench_timing).
    const int n = port.receive(buffer, 10, 120 * 1000);
    const long elapsed = msecSince(start);
    struct rusage after {};
    ::getrusage(RUSAGE_THREAD, &after);
    closer.join();
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_LT(elapsed, 30 * 1000);
    const long cpu_us = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000000L +
                        (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                        (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000000L +
                        (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
    EXPECT_LT(cpu_us, 200000) << "the read should sleep, not spin";

    EXPECT_FALSE(port.isConnected());
    EXPECT_STREQ(port.what(), "device disconnected.");
    const Clock::time_point again = Clock::now();
    EXPECT_EQ(port.receive(buffer, 10, -1), 0);
    EXPECT_EQ(port.send("QT\n", 3), 0);
    EXPECT_LT(msecSince(again), 10 * 1000);  // neither call waits on a line that is gone
    EXPECT_STREQ(port.what(), "device disconnected.");
}

TEST(SerialCtrl, DeviceComingBackUnderTheSameNameConnectsAgain) {
    // A stable name such as /dev/serial/by-id/... that points at whichever
    // terminal the device has this time.
    char dir[] = "/tmp/serialctrl-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/sensor";

    vlo::SerialCtrl port;
    {
        Pty first;
        ASSERT_EQ(::symlink(first.name(), link.c_str()), 0);
        ASSERT_TRUE(port.connect(link.c_str(), 115200)) << port.what();
        first.closeMaster();
        char ch = 0;
        EXPECT_EQ(port.receive(&ch, 1, kHangMs), 0);
        EXPECT_FALSE(port.isConnected());
    }
    Pty second;
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(second.name(), link.c_str()), 0);
    ASSERT_TRUE(port.connect(link.c_str(), 115200)) << port.what();
    EXPECT_TRUE(port.isConnected());
    second.write("ok");
    char buffer[4] = {};
    EXPECT_EQ(port.receive(buffer, 2, kHangMs), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
    port.disconnect();
    ::unlink(link.c_str());
    ::rmdir(dir);
}

TEST(SerialCtrl, ConnectFailsOnWhatIsNoFreeTerminal) {
    char file[] = "/tmp/serialctrl-file-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"/dev/does-not-exist", "No such file or directory"},
        {"/dev/null", "not a terminal"},
        {file, "not a terminal"},
    };
    for (const auto& c : cases) {
        vlo::SerialCtrl port;
        EXPECT_STREQ(port.systemReason(), "");
        EXPECT_FALSE(port.connect(c.name, 115200)) << c.name;
        EXPECT_EQ(std::string(port.what()), std::string("open failed: ") + c.name);
        EXPECT_STREQ(port.systemReason(), c.reason);
        EXPECT_FALSE(port.isConnected());
    }
    ::unlink(file);
}

// Output that flow control holds back: the send gives up after twice the
// bytes' time on the line plus 200 ms, says so, and the port still works once
// the output flows again.
TEST_F(SerialCtrlPty, SendThatThePortDoesNotTakeGivesUp) {
    ASSERT_TRUE(port.setBaudrate(9600));
    pty.stopOutput(true);
    const std::string bytes(100, 'x');  // 105 ms on the line at 9600 bit/s
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port.send(bytes.data(), bytes.size()), 0);
    const long elapsed = msecSince(start);
    EXPECT_GE(elapsed, 410);
    EXPECT_LT(elapsed, 10 * 1000);  // only a send that blocks for good fails here
    EXPECT_EQ(std::string(port.what()),
              "send timed out: the port took 0 of 100 bytes in 410 ms "
              "(output held back by flow control?)");
    EXPECT_TRUE(port.isConnected());

    // Three bytes at 115200 bit/s: 200 ms and a little.
    ASSERT_TRUE(port.setBaudrate(115200));
    const Clock::time_point again = Clock::now();
    EXPECT_EQ(port.send("QT\r", 3), 0);
    EXPECT_GE(msecSince(again), 200);
    EXPECT_LT(msecSince(again), 10 * 1000);
    EXPECT_NE(std::string(port.what()).find("took 0 of 3 bytes in 202 ms"), std::string::npos)
        << port.what();
    pty.stopOutput(false);
    EXPECT_EQ(port.send("QT\r", 3), 3);
}

// The port is left as it was found: a terminal in cooked mode at 9600 bit/s
// gets its settings back after the port ran it raw at other rates.
TEST(SerialCtrl, TerminalSettingsAreRestoredAtClose) {
    Pty pty;
    vlo::SerialCtrl port;
    termios cooked{};
    int slave = ::open(pty.name(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST;
    ::cfsetispeed(&cooked, B9600);
    ::cfsetospeed(&cooked, B9600);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &cooked), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);

    for (long rate : {115200L, 19200L, 250000L}) {  // 250000: no speed constant
        SCOPED_TRACE(rate);
        ASSERT_TRUE(port.connect(pty.name(), rate)) << port.what();
        ASSERT_TRUE(port.setBaudrate(rate));
        termios running{};
        ASSERT_EQ(::tcgetattr(slave, &running), 0);
        EXPECT_EQ(running.c_lflag & ICANON, 0u);
        port.disconnect();
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
        EXPECT_EQ(vlo::terminalRate(pty.master()), 9600);
    }
    ::close(slave);
}

TEST(SerialCtrl, ClosedPortRefusesWithNoConnection) {
    vlo::SerialCtrl port;
    EXPECT_STREQ(port.what(), "no error");
    EXPECT_EQ(port.baudrate(), 0);
    char buffer[4] = {};
    EXPECT_EQ(port.send("x", 1), 0);
    EXPECT_STREQ(port.what(), "no connection.");
    EXPECT_FALSE(port.setBaudrate(115200));
    EXPECT_STREQ(port.what(), "fail SerialCtrl::setBaudrate()");
    EXPECT_EQ(port.receive(buffer, 4, 100), 0);
    EXPECT_STREQ(port.what(), "no connection.");
    EXPECT_EQ(port.size(), 0u);
    port.disconnect();
    EXPECT_FALSE(port.isConnected());
}

}  // namespace
