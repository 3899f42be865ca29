// SerialCtrl's own line read (from its read-ahead) against the readline()
// table that the byte-by-byte default answers in ConnectionUtilsTest.cpp,
// on a real pseudo-terminal whose far end plays the script.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReadlineCases.h"
#include "connections/ConnectionUtils.h"
#include "connections/SerialCtrl.h"

namespace {

using Clock = std::chrono::steady_clock;

// The far end of a pseudo-terminal playing a script: the first chunk is in
// the port's input before start() returns, each later one is written its
// delay after the one before it, on a thread of its own.
class PtyScript {
public:
    explicit PtyScript(std::vector<std::pair<std::string, int>> script)
        : script_(std::move(script)) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
        }
        name_ = name;
    }
    ~PtyScript() {
        if (writer_.joinable()) {
            writer_.join();
        }
        ::close(master_);
        ::close(slave_);
    }
    PtyScript(const PtyScript&) = delete;
    PtyScript& operator=(const PtyScript&) = delete;

    const char* name() const { return name_.c_str(); }

    void start() {
        if (script_.empty()) {
            return;
        }
        write(script_.front().first);
        // Every byte of the first chunk waits at the port before the first read.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (waiting() < static_cast<int>(script_.front().first.size()) &&
               Clock::now() < deadline) {
            std::this_thread::yield();
        }
        writer_ = std::thread([this] {
            Clock::time_point at = Clock::now();
            for (std::size_t i = 1; i < script_.size(); ++i) {
                at += std::chrono::milliseconds(script_[i].second);
                std::this_thread::sleep_until(at);
                write(script_[i].first);
            }
        });
    }

private:
    void write(const std::string& bytes) {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "write to the pseudo-terminal failed";
        }
    }
    int waiting() const {
        int n = -1;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }

    std::vector<std::pair<std::string, int>> script_;
    int master_ = -1;
    int slave_ = -1;  // keeps the terminal alive for the port under test
    std::string name_;
    std::thread writer_;
};

// The table's delays on the real clock, with margins that keep their sense
// on a loaded machine: a case whose bytes all come within the timeout (or at
// it) gets 400 ms more of it; a case with a byte beyond it runs four times as
// slow, so that each wait ends (or catches the byte) 200 ms or more from
// the moment the byte comes.
pyxtest::ReadlineCase onTheRealClock(pyxtest::ReadlineCase c) {
    bool late = false;
    for (const auto& chunk : c.script) {
        late = late || chunk.second > c.timeout;
    }
    if (!late) {
        c.timeout += 400;
        return c;
    }
    for (auto& chunk : c.script) {
        chunk.second *= 4;
    }
    c.timeout *= 4;
    return c;
}

class SerialCtrlReadline : public ::testing::TestWithParam<pyxtest::ReadlineCase> {};

TEST_P(SerialCtrlReadline, ReadsTheScriptLineByLineFromItsReadAhead) {
    const pyxtest::ReadlineCase c = onTheRealClock(GetParam());
    PtyScript far_end(c.script);
    vlo::SerialCtrl port;
    ASSERT_TRUE(port.connect(far_end.name(), 115200)) << port.what();
    far_end.start();
    pyxtest::expectLines(&port, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialCtrlReadline, ::testing::ValuesIn(pyxtest::readlineCases()),
                         pyxtest::readlineCaseName);

// The line read itself: the line end stored, pushed-back bytes first, a line
// that runs on past the read-ahead completed from the port, the count
// without a line end, and a closed port.
TEST(SerialCtrlReceiveLine, StoresTheLineEndAndCompletesALineFromThePort) {
    PtyScript far_end({{"AB\r\nCDE", 0}, {"F\n", 50}});
    vlo::SerialCtrl port;
    ASSERT_TRUE(port.connect(far_end.name(), 115200)) << port.what();
    far_end.start();
    char buffer[8];
    EXPECT_EQ(port.receiveLine(buffer, sizeof buffer, 1000), 3);
    EXPECT_EQ(std::string(buffer, 3), "AB\r");
    port.ungetc('Z');
    EXPECT_EQ(port.receiveLine(buffer, sizeof buffer, 1000), 2);
    EXPECT_EQ(std::string(buffer, 2), "Z\n");
    EXPECT_EQ(port.receiveLine(buffer, 2, 1000), 2);
    EXPECT_EQ(std::string(buffer, 2), "CD");
    EXPECT_EQ(port.receiveLine(buffer, sizeof buffer, 1000), 3);  // E, then F LF from the port
    EXPECT_EQ(std::string(buffer, 3), "EF\n");
    EXPECT_EQ(port.receiveLine(buffer, sizeof buffer, 0), 0);
    port.disconnect();
    EXPECT_EQ(port.receiveLine(buffer, sizeof buffer, 0), 0);
    EXPECT_STREQ(port.what(), "no connection.");
}

}  // namespace
