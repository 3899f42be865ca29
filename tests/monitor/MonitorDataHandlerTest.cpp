#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// How often a log's replay was said to have ended badly: a mismatch, or the
// end of its file ("cut short") where a record was still wanted.
int endings(const std::string& text, const std::string& file) {
    return count(text, "mismatch log: " + file + "\n") +
           count(text, "cut short log: " + file + ": the recording ends here\n");
}

// A clock for schedulers under which every record of a test lies in the
// past: nothing waits for a tick.
long farFuture() {
    return 1000L * 1000 * 1000;
}

// Bytes this process has read from files so far (Linux).
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// A reader that must still be waiting: flag (set when it returns) stays
// false for 50 ms. Only a wait that does not end can be shown this way.
bool staysFalse(const std::atomic<bool>& flag) {
    const long start = vlo::ticks();
    while (vlo::ticks() < start + 50) {
        std::this_thread::yield();
    }
    return !flag.load();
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
            PlaybackScheduler run;  // each file a run of its own: a cut ends a run
            MonitorDataHandler replay(file, vlo::PlayMode, &run);
            char buffer[4] = {'=', '=', '=', '='};
            short s = 5;
            for (int round = 0; round < 3; ++round) {
                replay.fetch(buffer, 2);
                replay.fetch(s);
            }
            EXPECT_EQ(std::string(buffer + 2, 2), "==") << name;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(endings(err, file), 1) << name << ": " << err;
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
    EXPECT_TRUE(staysFalse(late_done));
    bool v = false;
    EXPECT_EQ(early.fetch(v), 1);
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), 1);
}

TEST_F(MonitorDataHandlerTest, AbandonAndTerminateEndAWaitQuietly) {
    // Far ahead, yet within what a run's first record may be (an hour after
    // the start): a tick beyond that would be refused, not waited for.
    const std::string far = std::to_string(vlo::ticks() + 1800 * 1000);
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

TEST_F(MonitorDataHandlerTest, OnlyRegularFilesAreReplayedAndOpeningNeverWaits) {
    writeFile(path("real.log"), "0,1\n1\n");
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<int(const char*)> make;
        const char* reason;  // null: replayed
    };
    const Case cases[] = {
        {"FIFO", [](const char* p) { return ::mkfifo(p, 0600); }, "not a regular file (a FIFO)"},
        {"link to a FIFO", [&](const char* p) { return ::symlink(fifo.c_str(), p); },
         "not a regular file (a FIFO)"},
        {"link to /dev/zero", [](const char* p) { return ::symlink("/dev/zero", p); },
         "not a regular file (a device)"},
        {"directory", [](const char* p) { return ::mkdir(p, 0700); },
         "not a regular file (a directory)"},
        {"dangling link", [&](const char* p) { return ::symlink(path("nowhere").c_str(), p); },
         "No such file or directory"},
        {"link to a log", [&](const char* p) { return ::symlink(path("real.log").c_str(), p); },
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string file = path("hostile.log");
        std::remove(file.c_str());
        ASSERT_EQ(c.make(file.c_str()), 0) << c.name;
        testing::internal::CaptureStderr();
        int result = 0;
        std::string what;
        bool open = false;
        {
            MonitorDataHandler replay(file, vlo::PlayMode, &scheduler_);
            bool value = false;
            result = replay.fetch(value);
            what = replay.what();
            open = replay.isOpen();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.reason) {
            const std::string expected = "open log file: " + file + ": " + c.reason;
            EXPECT_FALSE(open) << c.name;
            EXPECT_EQ(what, expected) << c.name;
            EXPECT_EQ(count(err, expected + "\n"), 1) << c.name << ": " << err;
            EXPECT_EQ(result, -1) << c.name;
        } else {
            EXPECT_TRUE(open) << c.name;
            EXPECT_EQ(result, 1) << c.name;
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

// Whatever a file holds, a read stops within a stream buffer or two of where
// it began: no line, number or skipped payload makes the reader go through a
// file to its end (2 GB, sparse, so that the test costs no disk; 8 MB where
// the file has to hold something other than zeros).
TEST_F(MonitorDataHandlerTest, NoFileMakesTheReaderScanToItsEnd) {
    constexpr long long kTwoGigabytes = 2LL * 1024 * 1024 * 1024;
    enum Kind { Bool, Text, Int, Sent, Received };
    struct Case {
        const char* name;
        std::string head;
        long long size;  // the file is made this long with zeros; 0: head only
        Kind kind;
    };
    const Case cases[] = {
        {"2 GB of zeros", "", kTwoGigabytes, Bool},
        {"a header line without end", "0,1 # ", kTwoGigabytes, Bool},
        {"a text without end", "0,5\n", kTwoGigabytes, Text},
        {"a sent record of 2 GB", "0,2147483647 # send()\n", kTwoGigabytes, Sent},
        {"a received record of 2 GB", "0,2147483647 # recv()\n", kTwoGigabytes, Received},
        {"blanks before a number", "0,1\n" + std::string(8 << 20, ' '), 0, Int},
        {"a number without end", "0,1\n" + std::string(8 << 20, '7'), 0, Int},
    };
    for (const Case& c : cases) {
        const std::string file = path("big.log");
        writeFile(file, c.head);
        if (c.size > 0) {
            ASSERT_EQ(::truncate(file.c_str(), c.size), 0) << c.name;
        }
        testing::internal::CaptureStderr();
        const long long before = bytesRead();
        int result = 0;
        {
            PlaybackScheduler run;  // each file a run of its own: a cut ends a run
            MonitorDataHandler replay(file, vlo::PlayMode, &run);
            bool b = false;
            std::string text;
            int i = 0;
            char buffer[16];
            switch (c.kind) {
                case Bool:
                    result = replay.fetch(b);
                    break;
                case Text:
                    result = replay.fetch(text);
                    break;
                case Int:
                    result = replay.fetch(i);
                    break;
                case Sent:
                    result = replay.fetch(static_cast<const char*>("QT\r"), 3, "send()");
                    break;
                case Received:
                    result = replay.fetch(buffer, sizeof buffer, "recv()");
                    break;
            }
        }
        const long long read = bytesRead() - before;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << c.name;
        EXPECT_LT(read, 1 << 20) << c.name;  // a stream buffer or two
        EXPECT_EQ(endings(err, file), 1) << c.name << ": " << err;
        std::remove(file.c_str());
    }
}

// A tick that no real run can have is a mismatch, and the replay of that
// file ends there (the record after it is not handed out): not a plain
// decimal number, or more than 60 s after the latest record of the run (an
// hour after the start for the run's first record).
TEST_F(MonitorDataHandlerTest, ATickThatCannotBeEndsTheReplayOfItsFile) {
    struct Case {
        std::string log;
        std::vector<int> results;  // of successive bool fetches
    };
    const Case cases[] = {
        {"0,1\n1\n60000,1\n1\n0,1\n1\n", {1, 1, 1}},  // later fine, earlier fine
        {"0,1\n1\n60001,1\n1\n0,1\n1\n", {1, -1, -1}},
        {"3600000,1\n1\n0,1\n1\n", {1, 1}},
        {"3600001,1\n1\n0,1\n1\n", {-1, -1}},
        {"2147483647,1\n1\n0,1\n1\n", {-1, -1}},
        {"99999999999999,1\n1\n0,1\n1\n", {-1, -1}},
        {"-5,1\n1\n0,1\n1\n", {-1, -1}},
        {"abc,1\n1\n0,1\n1\n", {-1, -1}},
        {"12x,1\n1\n0,1\n1\n", {-1, -1}},
        {"+7,1\n1\n0,1\n1\n", {-1, -1}},
        {" 7 ,1\n1\n", {1}},
    };
    for (const Case& c : cases) {
        PlaybackScheduler timeless(&farFuture);
        writeFile(path("ticks.log"), c.log);
        testing::internal::CaptureStderr();
        std::vector<int> results;
        {
            MonitorDataHandler replay(path("ticks.log"), vlo::PlayMode, &timeless);
            for (std::size_t i = 0; i < c.results.size(); ++i) {
                bool value = false;
                results.push_back(replay.fetch(value));
            }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(results, c.results) << c.log;
        const bool mismatch = c.results.back() == -1;
        EXPECT_EQ(count(err, "mismatch log: "), mismatch ? 1 : 0) << c.log << ": " << err;
    }

    // The latest record of the run counts, whichever log handed it out; the
    // hour's grace is the run's first record's only.
    PlaybackScheduler timeless(&farFuture);
    writeFile(path("first.log"), "3000000,1\n1\n");
    writeFile(path("second.log"), "3050000,1\n1\n3110001,1\n1\n");
    MonitorDataHandler first(path("first.log"), vlo::PlayMode, &timeless);
    MonitorDataHandler second(path("second.log"), vlo::PlayMode, &timeless);
    bool value = false;
    EXPECT_EQ(first.fetch(value), 1);
    EXPECT_EQ(second.fetch(value), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.fetch(value), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatch log: " + path("second.log") + "\n");

    // A record of the other direction is left for its thread to take, at
    // its tick; not one whose tick cannot be.
    PlaybackScheduler later(&farFuture);
    writeFile(path("other.log"), "2147483647,3 # send()\nQT\r\n");
    MonitorDataHandler other(path("other.log"), vlo::PlayMode, &later);
    testing::internal::CaptureStderr();
    auto received = std::async(std::launch::async, [&] {
        char buffer[8];
        return other.fetch(buffer, sizeof buffer, "recv()");
    });
    const bool ready = received.wait_for(kDeadline) == std::future_status::ready;
    later.terminate();  // frees the fetch if it waits after all
    EXPECT_TRUE(ready);
    EXPECT_EQ(received.get(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatch log: " + path("other.log") + "\n");
}

// The other thread runs seconds behind the recording (a loaded machine): a
// record of the other direction still waits for it rather than being taken
// by this one as a mismatch.
std::atomic<long> g_late_clock{0};
long lateClock() {
    return g_late_clock.load();
}

TEST_F(MonitorDataHandlerTest, ARecordOfTheOtherThreadWaitsForItInALateReplay) {
    g_late_clock.store(4000);  // 3 s after both ticks
    PlaybackScheduler late(&lateClock);
    writeFile(path("stop.log"), "1000,3 # send()\nQT\r\n1000,3 # recv()\nQT\n\n");
    MonitorDataHandler log(path("stop.log"), vlo::PlayMode, &late);
    testing::internal::CaptureStderr();
    std::atomic<bool> received{false};
    auto reader = std::async(std::launch::async, [&] {
        char buffer[8];
        const int n = log.fetch(buffer, sizeof buffer, "recv()");
        received.store(true);
        return n;
    });
    EXPECT_TRUE(staysFalse(received));
    EXPECT_EQ(log.fetch(static_cast<const char*>("QT\r"), 3, "send()"), 3);
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A recording cut off anywhere (a killed viewer leaves its last buffer
// half-written) replays up to its last whole record and then ends as a
// recording's end does: "cut short" said once, no mismatch, and nothing of
// the cut record.
TEST_F(MonitorDataHandlerTest, ACutRecordingReplaysUpToItsLastWholeRecord) {
    const std::string whole = path("whole.log");
    {
        MonitorDataHandler log(whole, vlo::RecordMode);
        char received[] = "a\nb";
        log.fetch(received, 3, "recv()");
        int i = -42;
        log.fetch(i);
        bool b = true;
        log.fetch(b);
        std::string text = "hi";
        log.fetch(text);
        long l = 1234567;
        log.fetch(l);
        log.fetch(static_cast<const char*>("QT\r"), 3, "send()");
    }
    const std::string bytes = readFile(whole);
    // Where each record ends: after its header line and its payload line(s).
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    for (int lines : {3, 2, 2, 2, 2, 2}) {  // the received bytes hold an LF
        for (int k = 0; k < lines; ++k) {
            at = bytes.find('\n', at) + 1;
        }
        ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), bytes.size());

    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        writeFile(path("cut.log"), bytes.substr(0, cut));
        std::size_t expected = 0;
        while (expected < ends.size() && ends[expected] <= cut) {
            ++expected;
        }
        testing::internal::CaptureStderr();
        MonitorDataHandler replay(path("cut.log"), vlo::PlayMode, &scheduler_);
        char buffer[3] = {};
        int i = 0;
        bool b = false;
        std::string text;
        long l = 0;
        const bool got[] = {
            replay.fetch(buffer, 3, "recv()") == 3 && std::string(buffer, 3) == "a\nb",
            replay.fetch(i) == -42 && i == -42,
            replay.fetch(b) == 1 && b,
            replay.fetch(text) == 2 && text == "hi",
            replay.fetch(l) != -1 && l == 1234567,
            replay.fetch(static_cast<const char*>(nullptr), 3, "send()") == 3,
        };
        const std::string err = testing::internal::GetCapturedStderr();
        for (std::size_t k = 0; k < ends.size(); ++k) {
            EXPECT_EQ(got[k], k < expected) << "cut at " << cut << ", record " << k;
        }
        EXPECT_EQ(count(err, "cut short log: " + path("cut.log") + ": the recording ends here\n"),
                  expected < ends.size() ? 1 : 0)
            << "cut at " << cut << ": " << err;
        EXPECT_EQ(count(err, "mismatch"), 0) << "cut at " << cut << ": " << err;
    }
}

// In a folder that others may write to, a recording writes only files of
// its own making: a link under a log's name is refused (its target, if any,
// is left untouched), and an existing log is replaced, so that a hard link
// to it keeps its content.
TEST_F(MonitorDataHandlerTest, RecordingNeverWritesThroughALink) {
    const std::string victim = path("victim.txt");
    const char kLinkReason[] = "is a symbolic link; a recording never writes through one";
    struct Case {
        const char* name;
        std::function<int(const char*)> make;
        const char* reason;  // null: recorded
    };
    const Case cases[] = {
        {"link to a file", [&](const char* p) { return ::symlink(victim.c_str(), p); },
         kLinkReason},
        {"dangling link", [&](const char* p) { return ::symlink(path("made.txt").c_str(), p); },
         kLinkReason},
        {"FIFO", [](const char* p) { return ::mkfifo(p, 0600); }, "not a regular file (a FIFO)"},
        {"directory", [](const char* p) { return ::mkdir(p, 0700); },
         "not a regular file (a directory)"},
        {"hard link to a file", [&](const char* p) { return ::link(victim.c_str(), p); }, nullptr},
        {"previous log",
         [](const char* p) {
             writeFile(p, "old recording");
             return 0;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        writeFile(victim, "keep me");
        const std::string file = path("record.log");
        std::remove(file.c_str());
        ASSERT_EQ(c.make(file.c_str()), 0) << c.name;
        testing::internal::CaptureStderr();
        {
            MonitorDataHandler log(file, vlo::RecordMode);
            bool b = true;
            log.fetch(b);
            EXPECT_EQ(log.isOpen(), c.reason == nullptr) << c.name;
            EXPECT_EQ(std::string(log.what()),
                      c.reason ? "open log file: " + file + ": " + c.reason : "")
                << c.name;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(victim), "keep me") << c.name;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path("made.txt")))) << c.name;
        if (c.reason) {
            EXPECT_EQ(err, "open log file: " + file + ": " + c.reason + "\n") << c.name;
        } else {
            EXPECT_EQ(err, "") << c.name;
            EXPECT_EQ(readFile(file).substr(readFile(file).find(',')), ",1\n1\n") << c.name;
        }
        std::remove(file.c_str());
    }

    // A new log has the permissions that the user's umask leaves.
    for (mode_t mask : {022, 077}) {
        const mode_t previous = ::umask(mask);
        { MonitorDataHandler log(path("mode.log"), vlo::RecordMode); }
        ::umask(previous);
        struct stat st {};
        ASSERT_EQ(::stat(path("mode.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        std::remove(path("mode.log").c_str());
    }
}

}  // namespace

namespace {

// A log that stops taking writes (the file size limit stands in for a full
// disk: both fail the write with a reason) says so with the reason, and a
// log that takes every write says nothing. Run in a child process (the
// limit is the process's): exits 0 when told.
[[noreturn]] void writePastTheLimit(const std::string& folder) {
    MonitorDataHandler fine(folder + "/mPyxCtrl_0.log", vlo::RecordMode);
    int value = 1;
    fine.fetch(value);
    if (!fine.writeFailure().empty()) {
        std::_Exit(2);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    MonitorDataHandler full(folder + "/mConnection_0.log", vlo::RecordMode);
    std::string record(1000, 'x');
    for (int i = 0; i < 20; ++i) {
        full.fetch(record);
    }
    const std::string failure = full.writeFailure();
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::_Exit(failure.empty() ? 1 : 0);
}

TEST(MonitorDataHandlerWriteFailure, AFailedWriteIsToldWithItsReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    EXPECT_EXIT(writePastTheLimit(folder), ::testing::ExitedWithCode(0),
                "write log file: .*mConnection_0.log: File too large");
}

}  // namespace
