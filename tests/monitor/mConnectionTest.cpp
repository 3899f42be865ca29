#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MonitorChild.h"
#include "ScriptedConnection.h"
#include "monitor/mConnection.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Record {
    std::string header;  // without the tick
    std::string payload;
};

// Splits a log into records, using each header's size to find its payload.
// False when the bytes are not a clean sequence of records.
bool parseLog(const std::string& log, std::vector<Record>& records) {
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t lf = log.find('\n', at);
        if (lf == std::string::npos) {
            return false;
        }
        const std::string line = log.substr(at, lf - at);
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || comma == 0 ||
            line.find_first_not_of("0123456789") != comma) {
            return false;
        }
        const std::string rest = line.substr(comma);
        const int size = std::atoi(rest.c_str() + 1);
        at = lf + 1;
        std::string payload;
        if (size >= 0) {
            const bool bytes = rest.find(" # ") != std::string::npos;
            if (bytes) {
                if (at + static_cast<std::size_t>(size) >= log.size() ||
                    log[at + static_cast<std::size_t>(size)] != '\n') {
                    return false;
                }
                payload = log.substr(at, static_cast<std::size_t>(size));
                at += static_cast<std::size_t>(size) + 1;
            } else {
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

class mConnectionTest : public ::testing::Test {
protected:
    std::string folder() const { return dir_.path(); }
    std::string file(const char* name) const { return dir_.file(name); }

    pyxtest::ChildFolder dir_;
};

// The session recorded below, and what replay must give back.
void recordSession(const std::string& folder) {
    pyxtest::enterMode("-r", folder);
    pyxtest::ScriptedConnection device;
    device.queue(std::string("AB\r\n\0Z", 6));
    {
        vlo::mConnection m(&device);
        CHILD_CHECK(!m.isConnected());  // before the first connect: passed through, no log
        CHILD_CHECK(!QFile::exists("mConnection_0.log"));
        CHILD_CHECK(m.connect("/dev/ttyACM0", 19200));
        CHILD_CHECK(m.setBaudrate(115200));
        CHILD_CHECK(m.isConnected());
        CHILD_EQ(m.send("QT\r", 3), 3);
        char buffer[16];
        CHILD_EQ(m.receive(buffer, 4, 100), 4);
        CHILD_EQ(m.receive(buffer, 16, 100), 2);
        CHILD_EQ(m.receive(buffer, 16, 0), 0);
        CHILD_EQ(std::string(m.what()), std::string("no error."));
        device.setSendLimit(1);
        CHILD_EQ(m.send("GD", 2), 1);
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
    CHILD_CHECK(m.connect("any name at all", 0));
    CHILD_EQ(m.baudrate(), 0L);
    CHILD_CHECK(m.setBaudrate(9600));
    CHILD_EQ(m.baudrate(), 115200L);
    CHILD_CHECK(m.isConnected());
    CHILD_EQ(m.send("something else", 14), 3);
    char buffer[16] = {};
    CHILD_EQ(m.receive(buffer, 4, 0), 4);
    CHILD_EQ(std::string(buffer, 4), std::string("AB\r\n"));
    CHILD_EQ(m.receive(buffer, 16, 0), 2);
    CHILD_EQ(std::string(buffer, 2), std::string("\0Z", 2));
    CHILD_EQ(m.receive(buffer, 16, 0), 0);
    CHILD_EQ(std::string(m.what()), std::string("no error."));
    CHILD_EQ(m.send("GD", 2), 1);
    pyxtest::StderrToFile err;
    CHILD_CHECK(!m.connect("x", 0));  // the recorded failure, no mismatch
    // The log has ended: the first extra call reports it, all fail.
    CHILD_EQ(m.receive(buffer, 16, 0), -1);
    CHILD_EQ(m.send("QT\r", 3), -1);
    CHILD_CHECK(!m.connect("x", 0));
    CHILD_EQ(err.stop(), std::string("mismatch log: mConnection_0.log\n"));
    CHILD_CHECK(!never_opened.isConnected());
    CHILD_EQ(never_opened.sent(), std::string());
    pyxtest::childExit();
}

TEST_F(mConnectionTest, RecordsEveryResultAndByteThenReplaysThemWithoutTheDevice) {
    EXPECT_CHILD_PASSES(recordSession(folder()));
    std::vector<Record> records;
    ASSERT_TRUE(parseLog(readFile(file("mConnection_0.log")), records));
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
// record must still come out whole.
void twoThreadSession(const std::string& folder) {
    pyxtest::enterMode("-r", folder);
    constexpr int kRounds = 20000;
    pyxtest::ScriptedConnection device;
    device.queue(std::string(kRounds, 'x'));
    {
        vlo::mConnection m(&device);
        CHILD_CHECK(m.connect("/dev/ttyACM0", 115200));
        std::atomic<bool> go{false};
        std::thread reader([&] {
            while (!go.load()) {
            }
            char c;
            for (int i = 0; i < kRounds; ++i) {
                m.receive(&c, 1, 0);
            }
        });
        go.store(true);
        for (int i = 0; i < kRounds; ++i) {
            m.send("QT\r", 3);
        }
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
        if (r.header == ",3 # send()" && r.payload == "QT\r") {
            ++sends;
        } else if (r.header == ",1 # recv()" && r.payload == "x") {
            ++receives;
        }
    }
    EXPECT_EQ(sends, 20000);
    EXPECT_EQ(receives, 20000);
    EXPECT_EQ(records.size(), 40001u);  // and the connect
}

}  // namespace
