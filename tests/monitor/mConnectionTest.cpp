/*
 * Checks that a monitored connection logs the results of its calls and can later give them back
 * without the device. Child processes run the sessions: a recording child drives mConnection over
 * a scripted device and leaves mConnection_0.log, then a replaying child makes matching calls
 * against that log, so the order of the two matters. The parent reads the log with parseLog() or
 * compares transcripts that the children wrote. Other children check normal and simulation mode,
 * which must leave no log, and two threads that use one connection at once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MonitorChild.h"
#include "ScriptedConnection.h"
#include "connections/ConnectionUtils.h"
#include "monitor/RecordedConnection.h"
#include "monitor/mConnection.h"

namespace {

// A missing file reads as an empty string, and parseLog() accepts that as zero records, so callers
// also have to check how many records they got.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One log entry. The header starts at the comma, as in ",3 # send()", and the payload leaves out
// the line feed that closes it.
struct Record {
    std::string header;  // without the tick
    std::string payload;
};

// Splits a log into records, using each header's size to find its payload.
// False when the bytes are not a clean sequence of records.
bool parseLog(const std::string& log, std::vector<Record>& records) {
    // Start of the next record. For "5,1\n1\n" the header ends at index 3, the payload "1" starts
    // at 4, and the position moves to 6, the end of the log.
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t lf = log.find('\n', at);
        if (lf == std::string::npos) {
            return false;
        }
        const std::string line = log.substr(at, lf - at);
        const std::size_t comma = line.find(',');
        // The first character that is not a digit must be the comma, and at least one digit must
        // come before it. This catches a parse that has slipped into payload bytes.
        if (comma == std::string::npos || comma == 0 ||
            line.find_first_not_of("0123456789") != comma) {
            return false;
        }
        const std::string rest = line.substr(comma);
        // atoi() stops at the first character after the number, so ",3 # send()" gives 3.
        const int size = std::atoi(rest.c_str() + 1);
        at = lf + 1;
        std::string payload;
        // A negative size has no payload line, so the next header follows directly.
        if (size >= 0) {
            const bool bytes = rest.find(" # ") != std::string::npos;
            if (bytes) {
                // Byte payloads are cut by their size, not at a line feed, because they may
                // contain one: "AB\r\n" has size 4 and its closing line feed is the fifth byte.
                // That fifth byte must lie inside the log, hence the >= in the bounds check.
                if (at + static_cast<std::size_t>(size) >= log.size() ||
                    log[at + static_cast<std::size_t>(size)] != '\n') {
                    return false;
                }
                payload = log.substr(at, static_cast<std::size_t>(size));
                at += static_cast<std::size_t>(size) + 1;
            } else {
                // Text payloads run to the end of the line; their stated size is not compared with
                // the length found.
                const std::size_t end = log.find('\n', at);
                if (end == std::string::npos) {
                    return false;
                }
                payload = log.substr(at, end - at);
                at = end + 1;
            }
        }
        records.push_back({rest, payload});
    }
    return true;
}

class mConnectionTest : public pyxtest::ChildFolderTest {};

// The session recorded below, and what replay must give back.
void recordSession(const std::string& folder) {
    pyxtest::enterMode("-r", folder);
    pyxtest::ScriptedConnection device;
    // The length is given because the data holds a zero byte, where a plain C string would end
    // after four of the six bytes.
    device.queue(std::string("AB\r\n\0Z", 6));
    {
        // The inner block destroys m before childExit() is called, and before the device it points
        // to.
        vlo::mConnection m(&device);
        CHILD_CHECK(!m.isConnected());  // before the first connect: passed through, no log
        CHILD_CHECK(!QFile::exists("mConnection_0.log"));
        CHILD_CHECK(m.connect("/dev/ttyACM0", 19200));
        CHILD_CHECK(m.setBaudrate(115200));
        CHILD_CHECK(m.isConnected());
        CHILD_EQ(m.send("QT\r", 3), 3);
        char buffer[16];
        // The six queued bytes are taken as 4, then 2, then none, which gives three receive
        // records, the last one empty.
        CHILD_EQ(m.receive(buffer, 4, 100), 4);
        CHILD_EQ(m.receive(buffer, 16, 100), 2);
        CHILD_EQ(m.receive(buffer, 16, 0), 0);
        CHILD_EQ(std::string(m.what()), std::string("no error."));
        // The device now takes one byte per send, so of "GD" only "G" is sent, and the record must
        // hold the accepted byte alone.
        device.setSendLimit(1);
        CHILD_EQ(m.send("GD", 2), 1);
        // This leaves no record: in the expected list the failed connect directly follows the
        // short send.
        m.disconnect();
        device.setConnectResult(false);
        CHILD_CHECK(!m.connect("/dev/ttyACM0", 19200));
        CHILD_EQ(device.sent(), std::string("QT\rG"));
    }
    pyxtest::childExit();
}

void replaySession(const std::string& folder) {
    pyxtest::enterMode("-p", folder);
    pyxtest::ScriptedConnection never_opened;
    vlo::mConnection m(&never_opened);
    CHILD_CHECK(!m.isConnected());
    // Name and rate differ from the recording on purpose; the result comes from the log.
    CHILD_CHECK(m.connect("any name at all", 0));
    // baudrate() uses up no record. The recording never called it, yet the calls after it still
    // meet their own records. The rate is the one given to connect() until setBaudrate() replaces
    // it with the recorded 115200, not the 9600 asked for here.
    CHILD_EQ(m.baudrate(), 0L);
    CHILD_CHECK(m.setBaudrate(9600));
    CHILD_EQ(m.baudrate(), 115200L);
    CHILD_CHECK(m.isConnected());
    // Neither the bytes nor the length are compared with the log: 14 bytes are offered and the
    // recorded result 3 comes back.
    CHILD_EQ(m.send("something else", 14), 3);
    char buffer[16] = {};
    CHILD_EQ(m.receive(buffer, 4, 0), 4);
    CHILD_EQ(std::string(buffer, 4), std::string("AB\r\n"));
    CHILD_EQ(m.receive(buffer, 16, 0), 2);
    CHILD_EQ(std::string(buffer, 2), std::string("\0Z", 2));
    CHILD_EQ(m.receive(buffer, 16, 0), 0);
    CHILD_EQ(std::string(m.what()), std::string("no error."));
    CHILD_EQ(m.send("GD", 2), 1);
    // Capture starts before the recorded failure, so a message printed by that connect would also
    // break the exact comparison below.
    pyxtest::StderrToFile err;
    CHILD_CHECK(!m.connect("x", 0));  // the recorded failure, no mismatch
    // The log has ended: the first extra call reports it, all fail.
    CHILD_EQ(m.receive(buffer, 16, 0), -1);
    CHILD_EQ(m.send("QT\r", 3), -1);
    CHILD_CHECK(!m.connect("x", 0));
    CHILD_EQ(err.stop(),
             std::string("cut short log: mConnection_0.log: the recording ends here\n"));
    CHILD_CHECK(!never_opened.isConnected());
    CHILD_EQ(never_opened.sent(), std::string());
    pyxtest::childExit();
}

TEST_F(mConnectionTest, RecordsEveryResultAndByteThenReplaysThemWithoutTheDevice) {
    EXPECT_CHILD_PASSES(recordSession(folder()));
    std::vector<Record> records;
    ASSERT_TRUE(parseLog(readFile(file("mConnection_0.log")), records));
    // Ticks are left out because they vary between runs. For text records the size is the length
    // of the text: "115200" has 6, "no error." has 9.
    const std::vector<Record> expected = {
        {",1", "1"},  // connect
        {",1", "1"},  // setBaudrate: result, then the rate
        {",6", "115200"},
        {",1", "1"},  // isConnected
        {",3 # send()", "QT\r"},
        {",4 # recv()", "AB\r\n"},
        {",2 # recv()", std::string("\0Z", 2)},
        {",0 # recv()", ""},
        {",9", "no error."},  // what()
        {",1 # send()", "G"},
        {",1", "0"},  // the failed connect
    };
    // Stops the test on a different count, since the loop indexes both vectors by the expected
    // size.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].header, expected[i].header) << i;
        EXPECT_EQ(records[i].payload, expected[i].payload) << i;
    }
    EXPECT_CHILD_PASSES(replaySession(folder()));
}

void normalSession(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    pyxtest::ScriptedConnection device;
    device.queue("ok\n");
    vlo::mConnection m(&device);
    CHILD_CHECK(m.connect("/dev/ttyACM0", 115200));
    CHILD_CHECK(device.isConnected());
    CHILD_EQ(m.send("VV\r", 3), 3);
    char buffer[8];
    CHILD_EQ(m.receive(buffer, 8, 0), 3);
    CHILD_CHECK(m.setBaudrate(19200));
    CHILD_EQ(m.baudrate(), 19200L);
    CHILD_EQ(std::string(m.what()), std::string(device.what()));
    CHILD_EQ(device.sent(), std::string("VV\r"));
    CHILD_CHECK(QDir(".").entryList(QDir::Files).isEmpty());
    pyxtest::childExit();
}

// Refused calls return false or 0, not -1. The device has "ok\n" queued, so a receive that reached
// it would return 3.
void simulationSession(const std::string& folder) {
    pyxtest::enterMode("-s", folder);
    pyxtest::ScriptedConnection device;
    device.queue("ok\n");
    vlo::mConnection m(&device);
    CHILD_CHECK(!m.connect("localhost", 10940));
    CHILD_EQ(std::string(m.what()), std::string("Not implemented."));
    CHILD_EQ(m.send("VV\r", 3), 0);
    char buffer[8];
    CHILD_EQ(m.receive(buffer, 8, 0), 0);
    CHILD_CHECK(!m.setBaudrate(19200));
    CHILD_CHECK(!m.isConnected());
    CHILD_CHECK(!device.isConnected());
    CHILD_EQ(device.sent(), std::string());
    CHILD_CHECK(QDir(".").entryList(QDir::Files).isEmpty());
    pyxtest::childExit();
}

TEST_F(mConnectionTest, NormalModePassesEverythingAndSimulationRefusesIt) {
    EXPECT_CHILD_PASSES(normalSession(folder()));
    EXPECT_CHILD_PASSES(simulationSession(folder()));
    EXPECT_TRUE(QDir(QString::fromStdString(folder())).entryList(QDir::Files).isEmpty());
}

// The capture thread receives while the GUI thread sends the stop: every
// record must still come out whole. Two bytes a call: one record per call
// (a read of one byte would take all that has arrived in one chunk).
void twoThreadSession(const std::string& folder) {
    pyxtest::enterMode("-r", folder);
    constexpr int kRounds = 20000;
    pyxtest::ScriptedConnection device;
    // Exactly two bytes for each round, so none of the reads comes back short.
    device.queue(std::string(2 * kRounds, 'x'));
    {
        vlo::mConnection m(&device);
        CHILD_CHECK(m.connect("/dev/ttyACM0", 115200));
        // Holds the reader back until the sender is about to start, so that the two loops overlap.
        std::atomic<bool> go{false};
        std::thread reader([&] {
            while (!go.load()) {
            }
            char two[2];
            for (int i = 0; i < kRounds; ++i) {
                m.receive(two, 2, 0);
            }
        });
        go.store(true);
        for (int i = 0; i < kRounds; ++i) {
            m.send("QT\r", 3);
        }
        // The reader uses m, so it has to finish before the block ends and destroys it.
        reader.join();
    }
    pyxtest::childExit();
}

TEST_F(mConnectionTest, TwoThreadsWriteWholeRecords) {
    EXPECT_CHILD_PASSES(twoThreadSession(folder()));
    std::vector<Record> records;
    ASSERT_TRUE(parseLog(readFile(file("mConnection_0.log")), records));
    int sends = 0, receives = 0;
    for (const Record& r : records) {
        // A record torn by the other thread either breaks parseLog() or matches neither pattern,
        // which leaves a count short.
        if (r.header == ",3 # send()" && r.payload == "QT\r") {
            ++sends;
        } else if (r.header == ",2 # recv()" && r.payload == "xx") {
            ++receives;
        }
    }
    EXPECT_EQ(sends, 20000);
    EXPECT_EQ(receives, 20000);
    EXPECT_EQ(records.size(), 40001u);  // and the connect
}

// The reads of a protocol session, every result into a transcript: lines
// whole and partial (a silence), single bytes and a few, lines longer than
// the count (the push-back), a byte pushed back by the caller, CR LF, a
// clear, a skip.
std::string readSession(vlo::Connection& con) {
    std::ostringstream t;
    char line[81];
    const auto readLine = [&](std::size_t count, int timeout) {
        const int n = vlo::readline(&con, line, count, timeout);
        t << n << ' ' << (n >= 0 ? vlo::printable(line) : "") << '\n';
    };
    const auto receive = [&](std::size_t count, int timeout) {
        char bytes[16];
        const int n = con.receive(bytes, count, timeout);
        // A failed receive returns a negative count, which must not be converted to a huge size.
        t << 'r' << n << ' ' << vlo::printable(bytes, n > 0 ? static_cast<std::size_t>(n) : 0)
          << '\n';
    };
    readLine(81, 100);
    readLine(81, 100);
    readLine(81, 100);
    readLine(81, 0);
    receive(1, 100);
    receive(3, 0);
    // "AB" has no line feed, so this read returns it when its wait runs out, and the next one gets
    // -1. The 300 given with the second batch outlasts these two waits of 100, but not the
    // following one of 1000.
    readLine(81, 100);  // AB, then silence
    readLine(81, 100);  // nothing yet
    readLine(81, 1000);
    // The count includes the terminating zero, so 8 leaves room for 7 characters and the line of
    // 20 comes back as 7, 7 and 6.
    for (int i = 0; i < 3; ++i) {
        readLine(8, 100);
    }
    // The pushed-back byte comes before the queued "X\r\n", giving "QX". The CR ends that line and
    // the LF then counts as an empty one, so the three reads return 2, 0 and 1.
    con.ungetc('Q');
    for (int i = 0; i < 3; ++i) {
        readLine(81, 100);
    }
    // Drops the queued "tail", which is why the next read returns -1.
    con.clear();
    readLine(81, 0);
    vlo::skip(&con, 50);
    return t.str();
}

void queueDevice(pyxtest::ScriptedConnection& device) {
    device.queue("QT\n00P\n\nMD0000\n99b\nAB");
    device.queue("CD\n0123456789ABCDEFGHIJ\nX\r\nY\n", 300);
    device.queue("tail");
}

void writeFile(const char* name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(name, std::ios::binary) << text;
}

void recordReads(const std::string& folder) {
    pyxtest::enterMode("-r", folder);
    // Reading uses up the queue, so the reference transcript needs a device of its own with the
    // same input.
    pyxtest::ScriptedConnection plain;
    queueDevice(plain);
    writeFile("device.txt", readSession(plain));
    pyxtest::ScriptedConnection device;
    queueDevice(device);
    {
        vlo::mConnection m(&device);
        CHILD_CHECK(m.connect("/dev/ttyACM0", 115200));
        writeFile("record.txt", readSession(m));
    }
    pyxtest::childExit();
}

void replayReads(const std::string& folder) {
    pyxtest::enterMode("-p", folder);
    pyxtest::ScriptedConnection never_opened;
    vlo::mConnection m(&never_opened);
    CHILD_CHECK(m.connect("any", 0));
    writeFile("play.txt", readSession(m));
    pyxtest::childExit();
}

// Recorded at the wire's size, a session replays call for call what the
// device gave, and what the same reads give on the device without a monitor.
TEST_F(mConnectionTest, ReceivedBytesAreRecordedInChunksAndReplayExactly) {
    EXPECT_CHILD_PASSES(recordReads(folder()));
    EXPECT_CHILD_PASSES(replayReads(folder()));
    const std::string device = readFile(file("device.txt"));
    // The literal pins the reference itself; comparing only the transcripts would miss a mistake
    // common to all of them. The line feed taken by the three-byte receive shows up as \x0a.
    EXPECT_EQ(device,
              "2 QT\n3 00P\n0 \n6 MD0000\nr1 9\nr3 9b\\x0a\n2 AB\n-1 \n2 CD\n7 0123456\n"
              "7 789ABCD\n6 EFGHIJ\n2 QX\n0 \n1 Y\n-1 \n");
    EXPECT_EQ(readFile(file("record.txt")), device);
    EXPECT_EQ(readFile(file("play.txt")), device);
    // The recording served as a connection, without its waits, as
    // pyx-capture reads it.
    vlo::RecordedConnection recorded;
    ASSERT_TRUE(recorded.connect(file("mConnection_0.log").c_str(), 0)) << recorded.what();
    EXPECT_EQ(readSession(recorded), device);

    std::vector<Record> records;
    ASSERT_TRUE(parseLog(readFile(file("mConnection_0.log")), records));
    std::size_t received = 0;
    int chunks = 0;
    for (const Record& r : records) {
        if (r.header.find("recv()") != std::string::npos) {
            received += r.payload.size();
            ++chunks;
        }
    }
    // One record per read that brought bytes (and per wait that brought
    // none), not one per byte.
    EXPECT_GE(received, 61u);
    EXPECT_LE(chunks, 16);
}

// A log that mixes records of one byte (as recordings were once made) with
// chunks, and a recorded silence, replays line for line.
void replayMixedLog(const std::string& folder) {
    pyxtest::enterMode("-p", folder);
    // Each payload is followed by one extra line feed. The six bytes "AB\nCD\n" therefore end in
    // two, and a record holding just a line feed shows as two empty lines. The record of size 0 is
    // the silence.
    writeFile("mConnection_0.log",
              "5,1\n1\n"
              "6,6 # recv()\nAB\nCD\n\n"
              "6,1 # recv()\nE\n6,1 # recv()\nF\n6,1 # recv()\n\n\n"
              "7,4 # recv()\nGH\nI\n"
              "7,1 # recv()\nJ\n7,1 # recv()\n\n\n"
              "8,0 # recv()\n\n"
              "9,3 # recv()\nK\r\n\n");
    pyxtest::ScriptedConnection never_opened;
    vlo::mConnection m(&never_opened);
    CHILD_CHECK(m.connect("any", 0));
    char line[81];
    // "AB" and "CD" share one record, "EF" is put together from three, and "GH" leaves the "I" of
    // its record unread.
    for (const char* expected : {"AB", "CD", "EF", "GH"}) {
        CHILD_EQ(vlo::readline(&m, line, sizeof line, 100), static_cast<int>(strlen(expected)));
        CHILD_EQ(std::string(line), std::string(expected));
    }
    char ch = 0;
    // A plain receive must get the byte left over from the record that readline() began.
    CHILD_EQ(m.receive(&ch, 1, 100), 1);
    CHILD_EQ(ch, 'I');
    CHILD_EQ(vlo::readline(&m, line, sizeof line, 100), 1);
    CHILD_EQ(std::string(line), std::string("J"));
    CHILD_EQ(vlo::readline(&m, line, sizeof line, 100), -1);  // the recorded silence
    CHILD_EQ(vlo::readline(&m, line, sizeof line, 100), 1);
    CHILD_EQ(std::string(line), std::string("K"));
    // The CR of "K\r\n" ended the previous line, so its LF is read as an empty line.
    CHILD_EQ(vlo::readline(&m, line, sizeof line, 100), 0);
    pyxtest::StderrToFile err;
    CHILD_EQ(vlo::readline(&m, line, sizeof line, 100), -1);  // the log has ended
    CHILD_EQ(err.stop(),
             std::string("cut short log: mConnection_0.log: the recording ends here\n"));
    pyxtest::childExit();
}

TEST_F(mConnectionTest, ALogMixingOneByteAndChunkRecordsReplays) {
    EXPECT_CHILD_PASSES(replayMixedLog(folder()));
}

}  // namespace
