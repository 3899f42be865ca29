#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MonitorChild.h"
#include "SensorEmulator.h"
#include "WindowCalls.h"
#include "connections/TcpipCtrl.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/mConnection.h"
#include "monitor/mPyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

bool folderIsEmpty() {
    return QDir(".").entryList(QDir::Files).isEmpty();
}

class mPyxCtrlTest : public pyxtest::ChildFolderTest {};

void normalWithoutDevice(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    const char* argv[] = {"pyxviewer", "-i"};
    vlo::mPyxCtrl sensor(2, argv);
    CHILD_CHECK(!sensor.connect("/nonexistent/ttyACM9", 115200));
    CHILD_EQ(sensor.failureReason(), vlo::ScanFailure::PortNotFound);
    int used = -1;
    sensor.syncTimestamp(vlo::ticks(), &used, nullptr);
    CHILD_EQ(used, 0);  // given 0, not measured
    CHILD_CHECK(folderIsEmpty());
    pyxtest::childExit();
}

void recordWithoutConnect(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    const char* argv[] = {"pyxviewer", "--record"};
    {
        vlo::mPyxCtrl sensor(2, argv);
        CHILD_CHECK(QFile::exists("mPyxCtrl_0.log"));
        CHILD_CHECK(QFile::exists("mPyxCtrl_thread_0.log"));
    }
    CHILD_EQ(QFile("mPyxCtrl_0.log").size(), 0);
    CHILD_EQ(QFile("mPyxCtrl_thread_0.log").size(), 0);
    CHILD_CHECK(!QFile::exists("mConnection_0.log"));
    pyxtest::childExit();
}

void simulationRefusesEveryConnect(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    const char* argv[] = {"pyxviewer", "-s"};
    vlo::mPyxCtrl sensor(2, argv);
    for (const char* device : {"localhost", "/dev/ttyACM0", ""}) {
        CHILD_CHECK(!sensor.connect(device, 10940));
    }
    CHILD_EQ(std::string(sensor.connection()->what()), std::string("Not implemented."));
    CHILD_EQ(sensor.failureReason(), vlo::ScanFailure::NotImplemented);
    auto* tcp = dynamic_cast<vlo::TcpipCtrl*>(sensor.realConnection());
    CHILD_CHECK(tcp != nullptr);
    CHILD_CHECK(tcp && !tcp->isConnected());
    CHILD_CHECK(folderIsEmpty());
    pyxtest::childExit();
}

TEST_F(mPyxCtrlTest, ModesWithoutADevice) {
    EXPECT_CHILD_PASSES(normalWithoutDevice(folder()));
    EXPECT_CHILD_PASSES(recordWithoutConnect(folder()));
    QFile::remove(QString::fromStdString(file("mPyxCtrl_0.log")));
    QFile::remove(QString::fromStdString(file("mPyxCtrl_thread_0.log")));
    EXPECT_CHILD_PASSES(simulationRefusesEveryConnect(folder()));
}

// The controller's two logs of a recorded run: its calls, and an empty
// capture-thread log.
void writeControllerLogs(const char* calls) {
    std::ofstream("mPyxCtrl_0.log", std::ios::binary) << calls;
    std::ofstream("mPyxCtrl_thread_0.log", std::ios::binary);
}

void playWaitsAndReplaysTheSync(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    writeControllerLogs("0,4\n1234\n0,1\n7\n2000,1\n0\n");
    const char* argv[] = {"pyxviewer", "-p"};
    vlo::mPyxCtrl sensor(2, argv);
    CHILD_EQ(sensor.replayPosition(), -1L);
    int used = -1;
    const int given = 3;
    sensor.syncTimestamp(99999, &used, &given);
    CHILD_EQ(used, 7);  // the recorded delay, not the caller's
    CHILD_CHECK(!sensor.replayEnded());
    std::vector<long> ranges;
    sensor.capture(ranges);
    CHILD_CHECK(vlo::ticks() >= 2000);
    // The last capture call of the recording has been replayed.
    CHILD_EQ(sensor.replayPosition(), 2000L);
    CHILD_CHECK(sensor.replayEnded());
    pyxtest::childExit();
}

// A log that ends in a cut record has not ended: the capture call that
// meets the cut is the mismatch.
void playOfACutLogHasNoCleanEnd(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    writeControllerLogs("0,1\n0\n5,1\n");
    const char* argv[] = {"pyxviewer", "-p"};
    vlo::mPyxCtrl sensor(2, argv);
    std::vector<long> ranges;
    sensor.capture(ranges);
    CHILD_CHECK(!sensor.replayEnded());
    pyxtest::childExit();
}

// A replay needs both of its controller logs: without one every connect is
// refused with the log's name and the reason.
void playWithoutALog(const std::string& folder, const char* missing) {
    pyxtest::enterMode(nullptr, folder);
    for (const char* log : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"}) {
        if (std::string(log) != missing) {
            std::ofstream(log, std::ios::binary) << "0,1\n1\n";
        }
    }
    pyxtest::StderrToFile err;
    const char* argv[] = {"pyxviewer", "-p"};
    vlo::mPyxCtrl sensor(2, argv);
    CHILD_CHECK(!sensor.connect("dummy", 115200));
    const std::string expected =
        std::string("open log file: ") + missing + ": No such file or directory";
    CHILD_EQ(std::string(sensor.what()), expected);
    CHILD_EQ(sensor.failure().reason, vlo::ScanFailure::Other);
    CHILD_EQ(sensor.systemReason(), std::string());
    CHILD_EQ(err.stop(), expected + "\n");
    pyxtest::childExit();
}

TEST_F(mPyxCtrlTest, PlayHoldsACaptureUntilItsTickAndReplaysTheSync) {
    EXPECT_CHILD_PASSES(playWaitsAndReplaysTheSync(folder()));
    EXPECT_CHILD_PASSES(playOfACutLogHasNoCleanEnd(folder()));
}

TEST_F(mPyxCtrlTest, PlayWithoutAControllerLogRefusesTheConnect) {
    for (const char* missing : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log"}) {
        EXPECT_CHILD_PASSES(playWithoutALog(folder(), missing)) << missing;
        QDir(QString::fromStdString(folder())).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder()));
    }
}

enum class SessionEnd {
    Disconnect,
    CloseLikeTheWindow,
    // The sensor is destroyed with its capture thread running and its logs
    // in use: the thread must be joined before a log it uses goes.
    DestroyWhileStreaming,
};

// What the main window does with the sensor: its connect flow, then one
// capture call per scan period on a timer, then a disconnect. Every call and
// every scan handed over goes into the session file: "<tick> <n> <timestamp>
// <values...>" per capture call. connected_checks: how often the flow asks
// isConnected() after the connect (each answer is a record of its own).
void viewerSession(const char* option, const std::string& device, int calls,
                   const std::string& session, SessionEnd end = SessionEnd::Disconnect,
                   int connected_checks = 1) {
    int argc = 2;
    const char* argv[] = {"pyxviewer", option, nullptr};
    QCoreApplication app(argc, const_cast<char**>(argv));
    vlo::mPyxCtrl sensor(argc, argv);
    std::ofstream out(session, std::ios::binary);
    CHILD_CHECK(sensor.connect(device.c_str(), 115200));
    pyxtest::applyWindowSettings(sensor, connected_checks);
    pyxtest::captureOnTimer(
        app, sensor, calls,
        [&](int n, const std::vector<long>& ranges, long timestamp) {
            out << vlo::ticks() << ' ' << n;
            if (n > 0) {
                out << ' ' << timestamp;
                for (long v : ranges) {
                    out << ' ' << v;
                }
            }
            out << '\n';
        },
        [&] {
            if (end == SessionEnd::CloseLikeTheWindow) {
                // The window's close in the middle of a replay: release the
                // waiters, then disconnect; the capture thread is still
                // streaming and asleep on its next record.
                vlo::PlaybackScheduler::object().terminate();
            }
            if (end != SessionEnd::DestroyWhileStreaming) {
                sensor.disconnect();
            }
        });
}

void recordAgainstEmulator(const std::string& folder, int calls) {
    pyxtest::enterMode(nullptr, folder);
    pyxemu::SensorEmulator emulator;
    if (!emulator.startPty()) {
        std::fprintf(stderr, "emulator: %s\n", emulator.what());
        std::exit(3);
    }
    viewerSession("-r", emulator.devicePath(), calls, "session_record.txt");
    pyxtest::childExit();
}

void replayWithoutDevice(const std::string& folder, int calls) {
    pyxtest::enterMode(nullptr, folder);
    pyxtest::StderrToFile err;
    viewerSession("-p", "/dev/no-such-sensor", calls, "session_play.txt");
    std::ofstream("play_stderr.txt", std::ios::binary) << err.stop();
    pyxtest::childExit();
}

// Closing in the middle of a replay ends at once: no thread left asleep on a
// recorded tick, the capture thread joined before its log goes. A hang ends
// the child by alarm, which fails the test.
void replayClosedMidway(const std::string& folder, int calls) {
    pyxtest::enterMode(nullptr, folder);
    alarm(30);
    pyxtest::StderrToFile err;
    viewerSession("-p", "/dev/no-such-sensor", calls, "session_closed.txt",
                  SessionEnd::CloseLikeTheWindow);
    // Leaving a replay is no log mismatch. (A scan line cut short by the
    // close may still draw the protocol handler's checksum message.)
    const std::string text = err.stop();
    if (text.find("mismatch log: ") != std::string::npos) {
        std::fprintf(stderr, "unexpected messages: %s\n", text.c_str());
        ++pyxtest::childFailures();
    }
    pyxtest::childExit();
}

void replayDestroyedWhileStreaming(const std::string& folder, int calls) {
    pyxtest::enterMode(nullptr, folder);
    alarm(30);
    viewerSession("-p", "/dev/no-such-sensor", calls, "session_destroyed.txt",
                  SessionEnd::DestroyWhileStreaming);
    pyxtest::childExit();
}

void recordDestroyedWhileStreaming(const std::string& folder, int calls) {
    pyxtest::enterMode(nullptr, folder);
    alarm(30);
    pyxemu::SensorEmulator emulator;
    if (!emulator.startPty()) {
        std::exit(3);
    }
    viewerSession("-r", emulator.devicePath(), calls, "session_destroyed.txt",
                  SessionEnd::DestroyWhileStreaming);
    pyxtest::childExit();
}

struct Call {
    long tick;
    std::string result;  // everything after the tick
};

std::vector<Call> sessionCalls(const std::string& path) {
    std::vector<Call> calls;
    for (const std::string& line : lines(path)) {
        const std::size_t blank = line.find(' ');
        calls.push_back({std::stol(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return calls;
}

// The ticks of the capture calls' bool records (the log starts with the two
// records of the timestamp synchronisation).
std::vector<long> recordedCaptureTicks(const std::string& path) {
    const std::vector<std::string> l = lines(path);
    std::vector<long> ticks;
    for (std::size_t i = 4; i + 1 < l.size(); i += 2) {
        ticks.push_back(std::stol(l[i]));
    }
    return ticks;
}

TEST_F(mPyxCtrlTest, ARecordedViewerSessionReplaysWithoutTheSensor) {
    constexpr int kCalls = 40;  // 4 s at 600 rpm
    EXPECT_CHILD_PASSES(recordAgainstEmulator(folder(), kCalls));
    EXPECT_CHILD_PASSES(replayWithoutDevice(folder(), kCalls));
    EXPECT_CHILD_PASSES(replayClosedMidway(folder(), kCalls / 2));
    EXPECT_CHILD_PASSES(replayDestroyedWhileStreaming(folder(), kCalls / 2));

    const std::vector<Call> recorded = sessionCalls(file("session_record.txt"));
    const std::vector<Call> replayed = sessionCalls(file("session_play.txt"));
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kCalls));
    ASSERT_EQ(replayed.size(), recorded.size());
    int scans = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(replayed[i].result, recorded[i].result) << "call " << i;
        scans += recorded[i].result != "0" ? 1 : 0;
    }
    EXPECT_GE(scans, kCalls / 2);

    const std::vector<long> ticks = recordedCaptureTicks(file("mPyxCtrl_0.log"));
    ASSERT_EQ(ticks.size(), recorded.size());
    std::vector<long> errors;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(replayed[i].tick, ticks[i]) << "call " << i << " ran before its tick";
        errors.push_back(replayed[i].tick - ticks[i]);
    }
    std::sort(errors.begin(), errors.end());
    std::printf("capture tick error over %zu calls [ms]: median %ld, p99 %ld, max %ld\n",
                errors.size(), errors[errors.size() / 2], errors[(errors.size() * 99) / 100],
                errors.back());

    // The replay followed the logs without a mismatch.
    std::ifstream err(file("play_stderr.txt"), std::ios::binary);
    std::ostringstream text;
    text << err.rdbuf();
    EXPECT_EQ(text.str(), "");
}

// The committed sample was recorded by the viewer when every received byte
// was a record of its own. It replays value for value as it did with the
// reader of that time: each of its first capture calls (the count, the time
// stamp, every value) against sample-replay.txt, which that reader wrote.
// (The viewer that recorded it asked isConnected() twice after connecting.)
constexpr int kSampleCalls = 50;

void replaySample(const std::string& folder) {
    pyxtest::enterMode(nullptr, folder);
    alarm(60);
    for (const char* log : {"mConnection_0.log", "mPyxCtrl_0.log", "mPyxCtrl_thread_0.log"}) {
        CHILD_CHECK(QFile::copy(QStringLiteral(PYX_SAMPLE_DIR "/") + log, log));
    }
    pyxtest::StderrToFile err;
    viewerSession("-p", "/dev/no-such-sensor", kSampleCalls, "session_sample.txt",
                  SessionEnd::Disconnect, 2);
    std::ofstream("play_stderr.txt", std::ios::binary) << err.stop();
    pyxtest::childExit();
}

// A capture call's result as "<count> <FNV-1a of the whole result text>".
std::string digest(const std::string& result) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : result) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s %016llx", result.substr(0, result.find(' ')).c_str(),
                  static_cast<unsigned long long>(hash));
    return text;
}

TEST_F(mPyxCtrlTest, TheCommittedSampleReplaysValueForValueAsBefore) {
    EXPECT_CHILD_PASSES(replaySample(folder()));
    const std::vector<Call> calls = sessionCalls(file("session_sample.txt"));
    const std::vector<std::string> expected = lines(PYX_SAMPLE_REPLAY);
    ASSERT_EQ(calls.size(), expected.size());
    int scans = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(digest(calls[i].result), expected[i]) << "call " << i;
        scans += calls[i].result != "0" ? 1 : 0;
    }
    EXPECT_GE(scans, kSampleCalls / 2);
    // The replay followed the logs up to its last call. (Its disconnect comes
    // where the recording streamed on, so the records it takes are bytes of
    // the stream: the scan then in progress may fail its checksum.)
    std::ifstream err(file("play_stderr.txt"), std::ios::binary);
    std::ostringstream text;
    text << err.rdbuf();
    EXPECT_EQ(text.str().find("mismatch log"), std::string::npos) << text.str();
}

TEST_F(mPyxCtrlTest, DestroyedWhileStreamingJoinsTheCaptureThreadFirst) {
    EXPECT_CHILD_PASSES(recordDestroyedWhileStreaming(folder(), 10));
    EXPECT_GT(QFile(QString::fromStdString(file("mPyxCtrl_thread_0.log"))).size(), 0);
}

// Recording into a folder where a log's name is a link to somebody else's
// file: the file stays as it was, the recording is not started (the device
// is not even opened), and the user is told which log and why.
void recordIntoALink(const std::string& folder, const char* log) {
    pyxtest::enterMode(nullptr, folder);
    alarm(30);
    pyxemu::SensorEmulator emulator;
    if (!emulator.startPty()) {
        std::exit(3);
    }
    std::ofstream("victim.txt", std::ios::binary) << "keep me";
    CHILD_EQ(::symlink("victim.txt", log), 0);
    const std::string expected = std::string("open log file: ") + log +
                                 ": is a symbolic link; a recording never writes "
                                 "through one";
    pyxtest::StderrToFile err;
    {
        const char* argv[] = {"pyxviewer", "-r"};
        vlo::mPyxCtrl sensor(2, argv);
        CHILD_CHECK(!sensor.connect(emulator.devicePath().c_str(), 115200));
        CHILD_EQ(std::string(sensor.what()), expected);
        CHILD_CHECK(!sensor.isConnected());
    }
    const std::string text = err.stop();
    CHILD_EQ(text, expected + "\n");
    std::ifstream victim("victim.txt", std::ios::binary);
    std::string content;
    std::getline(victim, content);
    CHILD_EQ(content, std::string("keep me"));
    if (std::string(log) != "mConnection_0.log") {
        CHILD_CHECK(!QFile::exists("mConnection_0.log"));  // nothing recorded
    }
    pyxtest::childExit();
}

TEST_F(mPyxCtrlTest, RecordingIntoALinkIsRefusedAndLeavesItsTarget) {
    for (const char* log : {"mConnection_0.log", "mPyxCtrl_0.log", "mPyxCtrl_thread_0.log"}) {
        EXPECT_CHILD_PASSES(recordIntoALink(folder(), log)) << log;
        QDir(QString::fromStdString(folder())).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder()));
    }
}

// The capture thread asleep until a far tick (a 50 s pause in its log after
// its third scan) holds up neither the capture calls nor the close: it
// waits without the controller's lock. And it hands out no scan before the
// moment recorded for it: the calls get the scans from before the pause,
// as recorded, and nothing after.
void replayWithAPausedCaptureThread(const std::string& folder, int calls) {
    pyxtest::enterMode(nullptr, folder);
    alarm(30);  // a capture call held for the pause ends the child
    const std::vector<std::string> l = lines("mPyxCtrl_thread_0.log");
    std::ofstream out("mPyxCtrl_thread_0.log", std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i + 1 < l.size(); i += 2) {
        const long tick = std::stol(l[i]);
        out << (i >= 6 ? tick + 50000 : tick) << l[i].substr(l[i].find(',')) << '\n'
            << l[i + 1] << '\n';
    }
    out.close();
    viewerSession("-p", "/dev/no-such-sensor", calls, "session_paused.txt",
                  SessionEnd::CloseLikeTheWindow);
    pyxtest::childExit();
}

TEST_F(mPyxCtrlTest, ACaptureThreadAsleepOnAFarTickHoldsUpNoCaptureCall) {
    constexpr int kCalls = 12;
    EXPECT_CHILD_PASSES(recordAgainstEmulator(folder(), kCalls));
    EXPECT_CHILD_PASSES(replayWithAPausedCaptureThread(folder(), kCalls));
    std::vector<std::string> recorded_scans;
    for (const Call& c : sessionCalls(file("session_record.txt"))) {
        if (c.result != "0") {
            recorded_scans.push_back(c.result);
        }
    }
    const std::vector<Call> calls = sessionCalls(file("session_paused.txt"));
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
    std::vector<std::string> scans;
    for (const Call& c : calls) {
        if (c.result != "0") {
            scans.push_back(c.result);
        }
    }
    EXPECT_GE(scans.size(), 1u);
    EXPECT_LE(scans.size(), 3u);
    ASSERT_GE(recorded_scans.size(), scans.size());
    for (std::size_t i = 0; i < scans.size(); ++i) {
        EXPECT_EQ(scans[i], recorded_scans[i]) << "scan " << i;
    }
    EXPECT_EQ(calls.back().result, "0");
}

}  // namespace
