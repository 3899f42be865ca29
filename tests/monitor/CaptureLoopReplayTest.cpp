// The capture loop on the recording and replaying controller: a capture
// recorded through the loop replays through it scan for scan, and a
// recording made by the timer-driven window replays through it with the
// scans that window's replay gave.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MonitorChild.h"
#include "SensorEmulator.h"
#include "WindowCalls.h"
#include "monitor/mPyxCtrl.h"
#include "monitor/mPyxCtrlControl.h"
#include "scan/ScanSink.h"
#include "sensor/CaptureLoop.h"

namespace {

class CaptureLoopReplay : public pyxtest::ChildFolderTest {};

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each scan as "<count> <time stamp> <values...>", a capture call's result
// as the window's session files write it.
struct SessionFile : vlo::ScanSink {
    std::ofstream out;
    explicit SessionFile(const std::string& path) : out(path, std::ios::binary) {}
    void onScan(const vlo::ScanPtr& scan) override {
        out << scan->ranges.size() << ' ' << scan->sensor_time_ms;
        for (long v : scan->ranges) {
            out << ' ' << v;
        }
        out << '\n';
    }
};

// The window's connect flow, then the loop until scans scans.
void loopSession(const char* option, const std::string& device, long scans,
                 const std::string& session, int connected_checks) {
    int argc = 2;
    const char* argv[] = {"pyxviewer", option, nullptr};
    vlo::mPyxCtrl sensor(argc, argv);
    CHILD_CHECK(sensor.connect(device.c_str(), 115200));
    const vlo::SensorParameter p = pyxtest::applyWindowSettings(sensor, connected_checks);
    vlo::mPyxCtrlControl control(sensor);
    vlo::CaptureLoop::Options options;
    options.settings.mode = vlo::ScanSettings::Stream;
    options.settings.first_step = p.first_step;
    options.settings.last_step = p.last_step;
    options.scans_wanted = scans;
    vlo::CaptureLoop loop(control, options);
    SessionFile file(session);
    loop.addSink(&file);
    const vlo::ScanFailure end = loop.run();
    CHILD_EQ(end.reason, vlo::ScanFailure::None);
    CHILD_EQ(loop.published(), scans);
    sensor.disconnect();
    // The meter sits above the recorded line: a replay counts the recorded
    // bytes, as many as the recording read.
    const vlo::LinkStats link = sensor.linkStats();
    std::ofstream(session + ".link", std::ios::binary)
        << link.bytes_in << ' ' << link.bytes_out << ' ' << link.replies << '\n';
}

void recordThroughTheLoop(const std::string& folder, long scans) {
    pyxtest::enterMode(nullptr, folder);
    alarm(60);
    pyxemu::SensorEmulator emulator;
    if (!emulator.startPty()) {
        std::exit(3);
    }
    loopSession("-r", emulator.devicePath(), scans, "loop_record.txt", 1);
    pyxtest::childExit();
}

void replayThroughTheLoop(const std::string& folder, long scans, const char* session,
                          int connected_checks) {
    pyxtest::enterMode(nullptr, folder);
    alarm(60);
    pyxtest::StderrToFile err;
    loopSession("-p", "/dev/no-such-sensor", scans, session, connected_checks);
    std::ofstream("play_stderr.txt", std::ios::binary) << err.stop();
    pyxtest::childExit();
}

void copySample(const std::string& folder) {
    for (const char* log : {"mConnection_0.log", "mPyxCtrl_0.log", "mPyxCtrl_thread_0.log"}) {
        QFile::copy(QStringLiteral(PYX_SAMPLE_DIR "/") + log,
                    QString::fromStdString(folder + "/" + log));
    }
}

// As sample-replay.txt has it: "<count> <FNV-1a of the whole result>".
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

TEST_F(CaptureLoopReplay, ACaptureRecordedThroughTheLoopReplaysScanForScan) {
    constexpr long kScans = 20;
    EXPECT_CHILD_PASSES(recordThroughTheLoop(folder(), kScans));
    EXPECT_CHILD_PASSES(replayThroughTheLoop(folder(), kScans, "loop_play.txt", 1));
    const std::vector<std::string> recorded = lines(file("loop_record.txt"));
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kScans));
    EXPECT_EQ(lines(file("loop_play.txt")), recorded);
    const std::string link = fileText(file("loop_record.txt.link"));
    EXPECT_NE(link.rfind("0 ", 0), 0u) << "no bytes metered: " << link;
    long in[2] = {}, out[2] = {}, replies[2] = {};
    std::istringstream(link) >> in[0] >> out[0] >> replies[0];
    std::istringstream(fileText(file("loop_play.txt.link"))) >> in[1] >> out[1] >> replies[1];
    EXPECT_EQ(in[1], in[0]);
    EXPECT_EQ(replies[1], replies[0]);
    // The stop sent at disconnect finds the replay at the recording's end
    // or just before it, as the replay's reader got there first or not.
    EXPECT_TRUE(out[1] == out[0] || out[1] == out[0] - 3) << out[1] << " of " << out[0];
    EXPECT_EQ(fileText(file("play_stderr.txt")).find("mismatch log"), std::string::npos)
        << fileText(file("play_stderr.txt"));
}

// The sample was recorded by the window's timer, most capture calls finding
// no scan: the loop makes the same calls and gets the same scans.
TEST_F(CaptureLoopReplay, ARecordingOfTheTimerDrivenWindowReplaysWithItsScans) {
    std::vector<std::string> expected;
    for (const std::string& line : lines(PYX_SAMPLE_REPLAY)) {
        if (line.rfind("0 ", 0) != 0) {
            expected.push_back(line);
        }
    }
    ASSERT_FALSE(expected.empty());
    copySample(folder());
    EXPECT_CHILD_PASSES(
        replayThroughTheLoop(folder(), static_cast<long>(expected.size()), "loop_sample.txt", 2));
    std::vector<std::string> replayed;
    for (const std::string& line : lines(file("loop_sample.txt"))) {
        replayed.push_back(digest(line));
    }
    EXPECT_EQ(replayed, expected);
}

}  // namespace
