// A recording's connection log served as a connection (RecordedConnection),
// and the synchronisations of its controller log (RecordedSyncs): what the
// recorded sensor sent, in order and at once; silence for a command the
// recording did not send there; damaged and hostile logs end with their
// reason.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "monitor/RecordedConnection.h"
#include "monitor/RecordedSyncs.h"

namespace {

using vlo::RecordedConnection;

std::string write(const pyxtest::TempDir& dir, const std::string& name,
                  const std::string& content) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string received(RecordedConnection& c, std::size_t count, int* result = nullptr) {
    char buffer[64] = {};
    const int n = c.receive(buffer, std::min(count, sizeof buffer), 100);
    if (result) {
        *result = n;
    }
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

int sendText(RecordedConnection& c, const std::string& text) {
    return c.send(text.data(), text.size());
}

// As mConnection records a link setup: the results of connect and
// setBaudrate, commands sent, what came back (bytes, a timeout, a failed
// read), and a what() text with a line end inside it.
const char kLog[] =
    "10,1\n1\n"
    "10,1\n1\n"
    "10,6\n115200\n"
    "11,3 # send()\nQT\r\n"
    "12,5 # recv()\nQT\n00\n"
    "12,0 # recv()\n\n"
    "12,-1 # recv()\n"
    "12,9\ntwo\nlines\n"
    "13,3 # send()\nPP\r\n"
    "14,2 # recv()\nab\n";

TEST(RecordedConnection, ServesTheRecordedAnswersInOrderAndAtOnce) {
    pyxtest::TempDir dir;
    const std::string log = write(dir, "mConnection_0.log", kLog);
    RecordedConnection c;
    EXPECT_FALSE(c.isConnected());
    ASSERT_TRUE(c.connect(log.c_str(), 115200)) << c.what();
    EXPECT_TRUE(c.isConnected());
    EXPECT_TRUE(c.setBaudrate(19200));
    EXPECT_EQ(c.baudrate(), 19200);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendText(c, "QT\r"), 3);
    EXPECT_EQ(received(c, 2), "QT");  // the rest of the record comes next
    EXPECT_EQ(received(c, 10), "\n00");
    int n = 99;
    received(c, 1, &n);
    EXPECT_EQ(n, 0);  // the recorded timeout
    received(c, 1, &n);
    EXPECT_EQ(n, -1);  // the recorded failure
    c.ungetc('x');     // the recording holds a byte pushed back again itself
    // A command that the recording did not send here meets silence...
    EXPECT_EQ(sendText(c, "VV\r"), 3);
    received(c, 1, &n);
    EXPECT_EQ(n, 0);
    // ...until the one it sent.
    EXPECT_EQ(sendText(c, "PP\r"), 3);
    EXPECT_EQ(received(c, 10), "ab");
    EXPECT_EQ(c.lastTick(), 14);
    received(c, 1, &n);
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(c.isConnected());
    EXPECT_STREQ(c.what(), "end of the recording");
    EXPECT_EQ(sendText(c, "QT\r"), -1);
    // A hang bound: nothing here waits for the recorded times.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(c.size(), 0u);
}

// As mConnection records received bytes in chunks: a read that brought a
// line and a half, the same chunk logged anew from a byte pushed back, then
// a wait that ended without a byte.
const char kChunkLog[] =
    "11,3 # send()\nGD\r\n"
    "12,9 # recv()\nabcdef\nxy\n"
    "12,5 # recv()\nef\nxy\n"
    "13,0 # recv()\n\n";

TEST(RecordedConnection, ChunkRecordsServeLineReadsAndAPushedBackByte) {
    pyxtest::TempDir dir;
    const std::string log = write(dir, "mConnection_0.log", kChunkLog);
    RecordedConnection c;
    ASSERT_TRUE(c.connect(log.c_str(), 115200)) << c.what();
    EXPECT_EQ(sendText(c, "GD\r"), 3);
    char line[16] = {};
    // A line longer than the count: cut, and its last byte pushed back.
    ASSERT_EQ(c.receiveLine(line, 5, 100), 5);
    EXPECT_EQ(std::string(line, 5), "abcde");
    c.ungetc('e');
    ASSERT_EQ(c.receiveLine(line, sizeof line, 100), 3);
    EXPECT_EQ(std::string(line, 3), "ef\n");
    // The rest of the chunk, then the recorded silence ends the line read.
    ASSERT_EQ(c.receiveLine(line, sizeof line, 100), 2);
    EXPECT_EQ(std::string(line, 2), "xy");
    EXPECT_EQ(c.receiveLine(line, sizeof line, 100), 0);
    EXPECT_FALSE(c.isConnected());
    EXPECT_STREQ(c.what(), "end of the recording");
}

TEST(RecordedConnection, NextCommandPassesOverAnswersNobodyRead) {
    pyxtest::TempDir dir;
    const std::string log = write(dir, "mConnection_0.log",
                                  "1,3 # send()\nQT\r\n"
                                  "1,1 # recv()\nq\n"
                                  "1,1\n1\n"
                                  "2,4 # send()\nTM0\r\n"
                                  "2,1 # recv()\nt\n"
                                  "3,16 # send()\nMD0044072501000\r\n"
                                  "4,1 # recv()\nm\n"
                                  "5,3 # send()\nQT\r\n"
                                  "5,1 # recv()\nz\n");
    RecordedConnection c;
    std::string command;
    EXPECT_FALSE(c.nextCommand(command));  // nothing before the connect
    ASSERT_TRUE(c.connect(log.c_str(), 115200)) << c.what();
    ASSERT_TRUE(c.nextCommand(command));
    EXPECT_EQ(command, "QT");
    // Not sent: the next one comes, past QT's answer.
    ASSERT_TRUE(c.nextCommand(command));
    EXPECT_EQ(command, "TM0");
    EXPECT_EQ(c.lastTick(), 2);
    sendText(c, "TM0\r");
    EXPECT_EQ(received(c, 8), "t");
    ASSERT_TRUE(c.nextCommand(command));
    EXPECT_EQ(command, "MD0044072501000");
    sendText(c, "MD0044072501000\r");
    // A stream goes on past a stop that another thread sent.
    EXPECT_EQ(received(c, 8), "m");
    EXPECT_EQ(received(c, 8), "z");
    EXPECT_FALSE(c.nextCommand(command));
    EXPECT_STREQ(c.what(), "end of the recording");
}

TEST(RecordedConnection, DamagedAndHostileLogsEndWithTheirReason) {
    pyxtest::TempDir dir;
    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string content;  // empty: the file is not written
        bool connects;
        const char* served;  // the bytes handed out before the end
        std::string what;
    } cases[] = {
        {"missing.log", "", false, "", "open log file: MISSING: No such file or directory"},
        {"fifo.log", "", false, "", "open log file: " + fifo + ": not a regular file (a FIFO)"},
        {"cut.log", "5,1 # recv()\na\n6,4 # recv()\nbc", true, "a",
         "the recording CUT cannot be read past tick 6"},
        {"garbage.log", "5,1 # recv()\na\nthis is no header\n", true, "a",
         "the recording CUT cannot be read past tick 5"},
        // More than a receive ever takes.
        {"huge.log", "5,2000000 # recv()\n" + std::string(2000000, 'x') + "\n", true, "",
         "the recording CUT cannot be read past tick 5"},
        // A size field that claims what no file holds.
        {"claims.log", "5,1 # recv()\na\n6,9223372036854775807 # recv()\nb\n", true, "a",
         "the recording CUT cannot be read past tick 6"},
        // A tick far beyond the run: the reader refuses it, as a replay does.
        {"far.log", "5,1 # recv()\na\n99999999,1 # recv()\nb\n", true, "a",
         "the recording CUT cannot be read past tick 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (!c.content.empty()) {
            write(dir, c.name, c.content);
        }
        std::string what = c.what;
        for (const char* mark : {"MISSING", "CUT"}) {
            const std::size_t at = what.find(mark);
            if (at != std::string::npos) {
                what.replace(at, std::string(mark).size(), path);
            }
        }
        RecordedConnection connection;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(connection.connect(path.c_str(), 115200), c.connects) << connection.what();
        std::string served;
        int n = 0;
        while (c.connects && (served += received(connection, 64, &n), n > 0)) {
        }
        EXPECT_EQ(served, c.served);
        EXPECT_FALSE(connection.isConnected());
        EXPECT_EQ(std::string(connection.what()), what);
        // A hang bound: no case waits on a writer that never comes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // No room was ever made for what a size field claims.
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "kB at the peak";
}

TEST(RecordedConnection, LogEndIsTheLastTickAndTheFilesTime) {
    pyxtest::TempDir dir;
    const std::string log = write(dir, "mConnection_0.log", kLog);
    const timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    RecordedConnection::LogEnd end;
    std::string error;
    ASSERT_TRUE(RecordedConnection::logEnd(log, end, error)) << error;
    EXPECT_EQ(end.last_tick, 14);
    EXPECT_EQ(end.modified_ns, 1700000000250000000LL);

    const std::string empty = write(dir, "empty.log", "");
    EXPECT_FALSE(RecordedConnection::logEnd(empty, end, error));
    EXPECT_EQ(error, empty + " holds no record");
}

TEST(RecordedSyncs, EverySynchronisationOfTheControllerLogInOrder) {
    pyxtest::TempDir dir;
    // Two synchronisations (host ticks, then the delay) among capture calls.
    const std::string log = write(dir, "mPyxCtrl_0.log",
                                  "0,4\n1234\n0,1\n7\n100,1\n0\n200,1\n0\n"
                                  "300,4\n5000\n301,1\n0\n400,1\n0\n");
    vlo::RecordedSyncs syncs;
    ASSERT_TRUE(syncs.read(log)) << syncs.what();
    ASSERT_EQ(syncs.syncs().size(), 2u);
    EXPECT_EQ(syncs.syncs()[0].host_ticks, 1234);
    EXPECT_EQ(syncs.syncs()[0].delay_ms, 7);
    EXPECT_EQ(syncs.syncs()[1].host_ticks, 5000);
    EXPECT_EQ(syncs.syncs()[1].delay_ms, 0);

    // Not two whole numbers, or a host tick that no recorder writes.
    for (const char* content : {"0,4\n1234\n0,3\nabc\n", "0,19\n9223372036854775807\n0,1\n0\n"}) {
        const std::string broken = write(dir, "broken.log", content);
        EXPECT_FALSE(syncs.read(broken));
        EXPECT_EQ(syncs.what(), broken + ": no time-stamp synchronisation at tick 0");
    }
    EXPECT_FALSE(syncs.read(dir.file("none.log")));
    EXPECT_EQ(syncs.what(),
              "open log file: " + dir.file("none.log") + ": No such file or directory");
}

}  // namespace
