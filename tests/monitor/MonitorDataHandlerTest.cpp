#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/MonitorDataHandler.h"
#include "monitor/PlaybackScheduler.h"
#include "system/qt/ticks.h"

namespace {

using vlo::MonitorDataHandler;
using vlo::PlaybackScheduler;

constexpr auto kDeadline = std::chrono::seconds(20);

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class MonitorDataHandlerTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    QTemporaryDir dir_;
    PlaybackScheduler scheduler_;  // of its own, so tests can terminate it
};

// Checks file against records given as header-without-tick + payload, with
// every tick a decimal number within [from, to].
void expectRecords(const std::string& file, const std::vector<std::string>& records, long from,
                   long to) {
    std::size_t at = 0;
    for (const std::string& r : records) {
        std::size_t digits = at;
        while (digits < file.size() && file[digits] >= '0' && file[digits] <= '9') {
            ++digits;
        }
        ASSERT_GT(digits, at) << "no tick at offset " << at << " before " << r;
        const long tick = std::stol(file.substr(at, digits - at));
        EXPECT_GE(tick, from);
        EXPECT_LE(tick, to);
        ASSERT_EQ(file.substr(digits, r.size()), r);
        at = digits + r.size();
    }
    EXPECT_EQ(at, file.size()) << "trailing bytes: " << file.substr(at);
}

TEST_F(MonitorDataHandlerTest, RecordsEveryKindByteForByteAndReplaysIt) {
    const std::string bytes("a\nb\r\0c", 6);
    const long from = vlo::ticks();
    {
        MonitorDataHandler log(path("kinds.log"), vlo::RecordMode);
        ASSERT_TRUE(log.isOpen());
        char none[1] = {0};
        EXPECT_EQ(log.fetch(none, 0, "recv()"), 0);
        EXPECT_EQ(log.fetch(none, -1, "recv()"), -1);
        EXPECT_EQ(log.fetch(bytes.data(), 6, "send()"), 6);
        std::string text = "hello";
        EXPECT_EQ(log.fetch(text), 5);
        bool yes = true, no = false;
        EXPECT_EQ(log.fetch(yes), 1);
        EXPECT_EQ(log.fetch(no, "a, b,, c"), 0);
        int i = -42;
        unsigned int u = 4000000000u;
        short s = -7;
        long l = 123456789012L;
        EXPECT_EQ(log.fetch(i), -42);
        log.fetch(u);
        EXPECT_EQ(log.fetch(s), -7);
        log.fetch(l);
        std::string broken = "ab\ncd";
        EXPECT_EQ(log.fetch(broken), 5);
        EXPECT_EQ(log.fetch(yes), 1);
    }
    expectRecords(readFile(path("kinds.log")),
                  {",0 # recv()\n\n", ",-1 # recv()\n", std::string(",6 # send()\na\nb\r\0c\n", 19),
                   ",5\nhello\n", ",1\n1\n", ",1 # a, b,, c\n0\n", ",3\n-42\n", ",10\n4000000000\n",
                   ",2\n-7\n", ",12\n123456789012\n", ",5\nab\ncd\n", ",1\n1\n"},
                  from, vlo::ticks());

    MonitorDataHandler replay(path("kinds.log"), vlo::PlayMode, &scheduler_);
    char buffer[8] = {};
    EXPECT_EQ(replay.fetch(buffer, 8), 0);
    EXPECT_EQ(replay.fetch(buffer, 8), -1);  // negative size: nothing more consumed
    EXPECT_EQ(replay.fetch(buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, 6), bytes);
    std::string text;
    EXPECT_EQ(replay.fetch(text), 5);
    EXPECT_EQ(text, "hello");
    bool b1 = false, b2 = true;
    EXPECT_EQ(replay.fetch(b1), 1);
    EXPECT_EQ(replay.fetch(b2), 0);
    EXPECT_TRUE(b1);
    EXPECT_FALSE(b2);
    int i = 0;
    unsigned int u = 0;
    short s = 0;
    long l = 0;
    EXPECT_EQ(replay.fetch(i), -42);
    replay.fetch(u);
    EXPECT_EQ(replay.fetch(s), -7);
    replay.fetch(l);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(l, 123456789012L);

    // A text with a line break comes back up to the break; the rest is then
    // taken as the next header, which does not fit, and the record after it
    // is read normally.
    testing::internal::CaptureStderr();
    EXPECT_EQ(replay.fetch(text), 2);
    EXPECT_EQ(text, "ab");
    bool b3 = false;
    EXPECT_EQ(replay.fetch(b3), -1);
    EXPECT_FALSE(b3);
    EXPECT_EQ(replay.fetch(b3), 1);
    EXPECT_TRUE(b3);
    // End of file, reported only if it is the first mismatch of the file.
    EXPECT_EQ(replay.fetch(b3), -1);
    EXPECT_EQ(replay.fetch(text), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "mismatch log: " + path("kinds.log") + "\n");
}

TEST_F(MonitorDataHandlerTest, HeaderShapes) {
    struct Case {
        const char* header;
        int size;  // -1: mismatch
    };
    const Case cases[] = {
        {"0,1 # comment, with, commas", 1},
        {"0,1", 1},
        {",,0,,1,", 1},
        {" 0, 1 ", 1},
        {"1523", -1},
        {"1,2,3", -1},
        {"", -1},
        {"# 1,2", -1},
    };
    for (const Case& c : cases) {
        writeFile(path("h.log"), std::string(c.header) + "\n1\n");
        testing::internal::CaptureStderr();
        MonitorDataHandler replay(path("h.log"), vlo::PlayMode, &scheduler_);
        bool value = false;
        const int result = replay.fetch(value);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.size) << c.header;
        EXPECT_EQ(value, c.size == 1) << c.header;
        EXPECT_EQ(err.empty(), c.size != -1) << c.header << ": " << err;
    }
}

TEST_F(MonitorDataHandlerTest, BadFilesFailCleanlyWithOneMessage) {
    std::string foreign(100000, '\0');
    for (std::size_t i = 0; i < foreign.size(); ++i) {
        foreign[i] = static_cast<char>((i * 7919) % 251 + 1);  // no LF-free guarantee needed
    }
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"truncated payload", "0,5 # recv()\nab"},
        {"huge count", "0,2147483647 # recv()\nxy\n"},
        {"number cut", "0,3\n-4"},
        {"not a number", "0,2\nzz\n0,1\n1\n"},
        {"out of range short", "0,6\n999999\n"},
        {"foreign", foreign},
        {"missing file", ""},
    };
    for (const auto& [name, bytes] : files) {
        const std::string file = path("bad.log");
        std::remove(file.c_str());
        if (std::string(name) != "missing file") {
            writeFile(file, bytes);
        }
        testing::internal::CaptureStderr();
        {
            MonitorDataHandler replay(file, vlo::PlayMode, &scheduler_);
            char buffer[4] = {'=', '=', '=', '='};
            short s = 5;
            for (int round = 0; round < 3; ++round) {
                replay.fetch(buffer, 2);
                replay.fetch(s);
            }
            EXPECT_EQ(std::string(buffer + 2, 2), "==") << name;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(err, "mismatch log: " + file + "\n"), 1) << name << ": " << err;
        if (std::string(name) == "missing file") {
            EXPECT_EQ(err.rfind("open log file: " + file + ": ", 0), 0u) << err;
        }
    }
}

TEST_F(MonitorDataHandlerTest, ARecordLargerThanTheBufferIsRefusedAndSkipped) {
    writeFile(path("big.log"), "0,5 # recv()\nHELLO\n0,2 # recv()\nok\n");
    MonitorDataHandler replay(path("big.log"), vlo::PlayMode, &scheduler_);
    char buffer[4] = {'-', '-', '-', '-'};
    testing::internal::CaptureStderr();
    EXPECT_EQ(replay.fetch(buffer, 2), -1);
    EXPECT_EQ(std::string(buffer, 4), "----");
    EXPECT_EQ(replay.fetch(buffer, 2), 2);  // the next record is intact
    EXPECT_EQ(std::string(buffer, 4), "ok--");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatch log: " + path("big.log") + "\n");
}

TEST_F(MonitorDataHandlerTest, SentBytesAreSkippedOnReplay) {
    writeFile(path("send.log"),
              std::string("0,600 # send()\n") + std::string(600, 'x') + "\n0,1\n1\n");
    MonitorDataHandler replay(path("send.log"), vlo::PlayMode, &scheduler_);
    EXPECT_EQ(replay.fetch(static_cast<const char*>("other"), 5, "send()"), 600);
    bool b = false;
    EXPECT_EQ(replay.fetch(b), 1);
}

TEST_F(MonitorDataHandlerTest, RecordsAreNotReturnedBeforeTheirTicks) {
    const long now = vlo::ticks();
    const long first = now + 150, second = now + 300;
    writeFile(path("a.log"), std::to_string(second) + ",1\n1\n");
    writeFile(path("b.log"), std::to_string(first) + ",1\n1\n");
    MonitorDataHandler a(path("a.log"), vlo::PlayMode, &scheduler_);
    MonitorDataHandler b(path("b.log"), vlo::PlayMode, &scheduler_);
    auto read = [](MonitorDataHandler& h) {
        bool v = false;
        h.fetch(v);
        return vlo::ticks();
    };
    // Both asleep at once, each until its own tick.
    auto at_a = std::async(std::launch::async, read, std::ref(a));
    auto at_b = std::async(std::launch::async, read, std::ref(b));
    ASSERT_EQ(at_a.wait_for(kDeadline), std::future_status::ready);
    ASSERT_EQ(at_b.wait_for(kDeadline), std::future_status::ready);
    const long ta = at_a.get(), tb = at_b.get();
    EXPECT_GE(ta, second);
    EXPECT_GE(tb, first);
    EXPECT_LT(tb, ta);
}

// The logs of one replay advance together: a record is not handed out while
// another log still holds an earlier record nobody has taken.
TEST_F(MonitorDataHandlerTest, ALogWaitsForAnotherThatLagsBehind) {
    writeFile(path("early.log"), "0,1\n1\n");
    writeFile(path("late.log"), "1,1\n1\n");
    MonitorDataHandler early(path("early.log"), vlo::PlayMode, &scheduler_);
    MonitorDataHandler late(path("late.log"), vlo::PlayMode, &scheduler_);
    std::atomic<bool> late_done{false};
    auto reader = std::async(std::launch::async, [&] {
        bool v = false;
        const int r = late.fetch(v);
        late_done.store(true);
        return r;
    });
    const long start = vlo::ticks();
    while (vlo::ticks() < start + 50) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(late_done.load());
    bool v = false;
    EXPECT_EQ(early.fetch(v), 1);
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), 1);
}

TEST_F(MonitorDataHandlerTest, AbandonAndTerminateEndAWaitQuietly) {
    const std::string far = std::to_string(vlo::ticks() + 3600 * 1000);
    writeFile(path("far.log"), far + ",1\n1\n" + far + ",1\n1\n");
    for (bool by_terminate : {false, true}) {
        MonitorDataHandler replay(path("far.log"), vlo::PlayMode, &scheduler_);
        testing::internal::CaptureStderr();
        auto result = std::async(std::launch::async, [&] {
            bool v = false;
            return replay.fetch(v);
        });
        // Whether the reader is already asleep or not, it must come back.
        if (by_terminate) {
            scheduler_.terminate();
        } else {
            replay.abandon();
        }
        ASSERT_EQ(result.wait_for(kDeadline), std::future_status::ready);
        EXPECT_EQ(result.get(), -1);
        bool v = false;
        EXPECT_EQ(replay.fetch(v), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(MonitorDataHandlerTest, AfterTerminateTheReplayIsOverQuietly) {
    writeFile(path("past.log"), "0,1\n1\n0,1\n1\n");
    MonitorDataHandler replay(path("past.log"), vlo::PlayMode, &scheduler_);
    bool v = false;
    EXPECT_EQ(replay.fetch(v), 1);  // a past record: no wait, no scheduler needed
    testing::internal::CaptureStderr();
    scheduler_.terminate();
    v = false;
    EXPECT_EQ(replay.fetch(v), -1);
    EXPECT_FALSE(v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MonitorDataHandlerTest, NoFileOutsideRecordAndPlay) {
    for (vlo::MonitorMode mode : {vlo::NormalMode, vlo::SimulationMode}) {
        MonitorDataHandler h(path("none.log"), mode);
        bool v = true;
        EXPECT_EQ(h.fetch(v), -1);
        EXPECT_FALSE(h.isOpen());
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("none.log"))));
}

}  // namespace
