// The controller against a sensor that misbehaves: the line hangs up during
// the probe or in the middle of a reply, bytes go missing, data lines arrive
// with wrong checksums, and the host connects and changes settings over and
// over. Every case ends by itself; waits are on conditions, with generous
// limits that only a hang reaches.

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PtySensorLoop.h"
#include "ScriptedConnection.h"
#include "SensorEmulator.h"
#include "TavoWire.h"
#include "sensor/PyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

using vlo::PyxCtrl;

// A hang bound: every wait below ends on its condition (a scan, the end of
// the stream thread), even in a sanitizer build on two loaded cores.
constexpr int kWait = 60 * 1000;  // [ms] only a hang reaches it

// The emulator's protocol engine on a pseudo-terminal served from here, so
// that a test can close the line at an exact point: when the n-th command
// arrives, after `keep` bytes of its reply went out.
pyxtest::PtySensorLoop::Options hangingAt(int command, std::size_t keep) {
    pyxtest::PtySensorLoop::Options o;
    o.hang_up_at_command = command;
    o.keep_of_reply = keep;
    return o;
}

// Takes the next scan, starting the stream again when it ended.
int nextScan(PyxCtrl& ctrl, std::vector<long>& ranges) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int n = ctrl.capture(ranges);
        if (n != 0) {
            return n;
        }
        if (ctrl.waitForScan(kWait) == 0) {
            return 0;  // silent: no scan within the wait
        }
    }
    return 0;
}

// The emulator on a pseudo-terminal and the controller connected to it in a
// capture mode: how most cases here begin.
struct Rig {
    explicit Rig(const pyxemu::EmulatorOptions& options) : emu(options) {}

    ::testing::AssertionResult up(vlo::CaptureMode mode) {
        if (!emu.startPty()) {
            return ::testing::AssertionFailure() << "emulator: " << emu.what();
        }
        if (!ctrl.connect(emu.devicePath().c_str(), 115200)) {
            return ::testing::AssertionFailure() << "connect: " << ctrl.what();
        }
        ctrl.setCaptureMode(mode);
        return ::testing::AssertionSuccess();
    }

    // How many stream requests ("MD") the sensor was sent.
    int streamRequests() const {
        int requests = 0;
        for (const std::string& c : emu.receivedCommands()) {
            requests += c.rfind("MD", 0) == 0 ? 1 : 0;
        }
        return requests;
    }

    pyxemu::SensorEmulator emu;
    PyxCtrl ctrl;
};

int openDescriptors() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++n;
        }
        ::closedir(dir);
    }
    return n;
}

TEST(FaultCampaign, HangUpDuringTheProbeFailsTheConnectAndTheNextOneWorks) {
    PyxCtrl ctrl;
    {
        pyxtest::PtySensorLoop sensor(hangingAt(1, 0));  // closes at the first QT, unanswered
        ASSERT_FALSE(sensor.failed()) << sensor.what();
        EXPECT_FALSE(ctrl.connect(sensor.device().c_str(), 115200));
        EXPECT_TRUE(sensor.hungUp()) << ctrl.what();
        EXPECT_FALSE(ctrl.isConnected());
        EXPECT_STRNE(ctrl.what(), "");
    }
    {
        pyxtest::PtySensorLoop sensor(hangingAt(1, 2));  // half an echo, then gone
        ASSERT_FALSE(sensor.failed()) << sensor.what();
        EXPECT_FALSE(ctrl.connect(sensor.device().c_str(), 115200));
        EXPECT_FALSE(ctrl.isConnected());
    }
    pyxemu::SensorEmulator emu;
    ASSERT_TRUE(emu.startPty()) << emu.what();
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    EXPECT_TRUE(ctrl.isConnected());
    ctrl.setCaptureMode(vlo::AutoCapture);
    std::vector<long> ranges;
    EXPECT_EQ(nextScan(ctrl, ranges), 726);
}

TEST(FaultCampaign, HangUpInTheMiddleOfAReplyEndsTheCommandAndTheConnection) {
    // Commands of the link setup and the parameter read: QT, PP; the third is
    // the one cut off.
    // VV: the echo, the status and part of the first line; BM: the echo and
    // a status line without its checksum. (The hang-up may also discard what
    // the host has not read yet: the command fails all the same.)
    for (const char* command : {"VV", "BM"}) {
        SCOPED_TRACE(command);
        pyxtest::PtySensorLoop sensor(hangingAt(3, std::string(command) == "VV" ? 12 : 5));
        ASSERT_FALSE(sensor.failed()) << sensor.what();
        PyxCtrl ctrl;
        ASSERT_TRUE(ctrl.connect(sensor.device().c_str(), 115200)) << ctrl.what();
        if (std::string(command) == "VV") {
            std::vector<std::string> lines;
            ctrl.readVersionLines(lines);
            EXPECT_LE(lines.size(), 1u);
        } else {
            EXPECT_FALSE(ctrl.switchLaser(true));
        }
        EXPECT_TRUE(sensor.hungUp());
        EXPECT_FALSE(ctrl.isConnected());
        // Nothing further hangs or spins on the dead line.
        ctrl.setCaptureMode(vlo::AutoCapture);
        std::vector<long> ranges;
        EXPECT_LE(ctrl.capture(ranges), 0);
        EXPECT_NE(ctrl.waitForScan(kWait), 0);
        EXPECT_LE(ctrl.capture(ranges), 0);
        ctrl.disconnect();
    }
}

TEST(FaultCampaign, HangUpInTheMiddleOfAScanKeepsTheScansBefore) {
    // QT, PP, MD: the stream's scans follow; the fourth command never comes,
    // so cut the line from the outside half-way through the stream instead.
    pyxemu::EmulatorOptions options;
    options.model = "ZOL-M2RC";
    Rig rig(options);
    ASSERT_TRUE(rig.up(vlo::IntensityCapture));
    rig.ctrl.setBufferDepth(10);
    std::vector<long> ranges, intensity;
    ASSERT_EQ(rig.ctrl.captureWithIntensity(ranges, intensity), 0);
    ASSERT_EQ(rig.ctrl.waitForScan(kWait), 1);
    rig.emu.hangupAfter(2);
    int got = 0;
    while (rig.ctrl.waitForScan(kWait) == 1) {
        const int n = rig.ctrl.captureWithIntensity(ranges, intensity);
        EXPECT_GT(n, 0);
        ++got;
    }
    EXPECT_GE(got, 1);
    EXPECT_TRUE(rig.emu.hungUp());
    EXPECT_FALSE(rig.ctrl.isConnected());
}

// The fixed scan that every intact reply carries.
std::vector<long> fixedRanges() {
    std::vector<long> ranges(726, 0);
    for (int step = 44; step <= 725; ++step) {
        ranges[static_cast<std::size_t>(step)] = 1000 + step;
    }
    return ranges;
}

TEST(FaultCampaign, BadChecksumsLoseTheirScansAndTheStreamGoesOn) {
    // Paced (40 Hz), so that every scan counted as sent went out on the line.
    pyxemu::EmulatorOptions options;
    options.model = "ZOL-M2RC";
    Rig rig(options);
    std::vector<long> fixed(1081);
    for (std::size_t step = 0; step < fixed.size(); ++step) {
        fixed[step] = 1000 + static_cast<long>(step);
    }
    rig.emu.setFixedScan(fixed);
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    // A short range: three data lines a scan, so that most scans arrive whole.
    rig.ctrl.setCaptureRange(0, 56);
    rig.ctrl.setBufferDepth(1000);
    rig.emu.setChecksumErrorRate(0.1);

    const std::vector<long> expected(fixed.begin(), fixed.begin() + 57);
    std::vector<long> ranges;
    int delivered = 0;
    const int sent_before = rig.emu.scansSent();
    while (delivered < 80) {
        const int n = nextScan(rig.ctrl, ranges);
        ASSERT_GT(n, 0) << rig.ctrl.what();
        // A scan that arrives is the one the sensor sent, whole.
        ASSERT_EQ(ranges, expected) << "scan " << delivered;
        ++delivered;
    }
    rig.ctrl.stopCapture();  // the scans read up to the stop stay buffered
    while (rig.ctrl.waitForScan(0) == 1 && rig.ctrl.capture(ranges) > 0) {
        ASSERT_EQ(ranges, expected) << "scan " << delivered;
        ++delivered;
    }
    const int sent = rig.emu.scansSent() - sent_before;
    // Five checked lines a scan (status, time stamp, three data lines): about
    // 0.9^5 = 59 % of the scans are intact, and those arrive (the exact count
    // is the scripted case below).
    EXPECT_GE(delivered, sent * 45 / 100) << "sent " << sent;
    // The stream went on: no new request for every broken scan.
    int requests = 0;
    for (const std::string& c : rig.emu.receivedCommands()) {
        requests += c.rfind("MD", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(requests, 1);
}

// Exactly the damaged scans go: a wrong checksum in the first or the last
// data line, or in the status line, loses that scan and no other, in one
// stream request.
TEST(FaultCampaign, EachDamagedReplyCostsItsOwnScanOnly) {
    using tavowire::line;
    pyxtest::ScriptedConnection con;
    con.onSend("QT\r", "QT\n" + line("00") + "\n", -1);
    con.onSend("PP\r", "PP\n" + line("00") + line("MODL:PYX-K7QB(scripted);") + line("DMIN:20;") +
                           line("DMAX:5600;") + line("ARES:1024;") + line("AMIN:44;") +
                           line("AMAX:725;") + line("AFRT:384;") + line("SCAN:600;") + "\n");
    const std::string echo = "MD0044007001000";
    std::vector<long> values(27);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 500 + static_cast<long>(i);
    }
    const std::string chars = tavowire::encodeAll(values, 3);  // 81: two data lines
    std::string stream = tavowire::shortReply(echo, "00");
    for (long stamp = 1; stamp <= 12; ++stamp) {
        std::string reply = tavowire::scanReply(echo, "99", stamp, chars);
        const std::size_t status = echo.size() + 1;
        const std::size_t first_data = status + 4 + 6;
        const auto breakLineAt = [&reply](std::size_t begin) {
            const std::size_t end = reply.find('\n', begin);
            reply[end - 1] = reply[end - 1] == '0' ? '1' : '0';  // its checksum
        };
        if (stamp == 3) {
            breakLineAt(first_data);
        } else if (stamp == 7) {
            breakLineAt(first_data + 66);  // the last data line
        } else if (stamp == 10) {
            breakLineAt(status);
        }
        stream += reply;
    }
    con.onSend(echo + "\r", stream);

    PyxCtrl ctrl;
    ctrl.setConnection(&con);
    ASSERT_TRUE(ctrl.connect("scripted", 115200)) << ctrl.what();
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureRange(44, 70);
    ctrl.setBufferDepth(20);
    std::vector<long> ranges;
    ASSERT_EQ(ctrl.capture(ranges), 0);
    std::vector<long> stamps;
    std::vector<long> expected_ranges(44, 0);
    expected_ranges.insert(expected_ranges.end(), values.begin(), values.end());
    long stamp = 0;
    while (ctrl.waitForScan(kWait) == 1 && ctrl.capture(ranges, &stamp) > 0) {
        EXPECT_EQ(ranges, expected_ranges) << "scan " << stamp;
        stamps.push_back(stamp);
    }
    EXPECT_EQ(stamps, (std::vector<long>{1, 2, 4, 5, 6, 8, 9, 11, 12}));
    const std::vector<std::string> sends = con.sends();
    EXPECT_EQ(std::count(sends.begin(), sends.end(), echo + "\r"), 1);
}

TEST(FaultCampaign, DroppedBytesNeverYieldAWrongScan) {
    pyxemu::EmulatorOptions options;
    options.unpaced = true;
    Rig rig(options);
    rig.emu.setFixedScan(fixedRanges());
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    rig.ctrl.setCaptureRange(44, 100);
    rig.ctrl.setBufferDepth(1000);
    rig.emu.setDropByteRate(0.002);

    const std::vector<long> all = fixedRanges();
    const std::vector<long> expected(all.begin(), all.begin() + 101);
    std::vector<long> ranges;
    int delivered = 0;
    while (delivered < 100) {
        const int n = nextScan(rig.ctrl, ranges);
        ASSERT_GT(n, 0) << rig.ctrl.what();
        // A dropped byte in a data line fails its checksum, in the echo it
        // garbles the echo, at a line end it leaves too few values or a line
        // too long: the scan is lost, never bent or cut short.
        ASSERT_EQ(ranges, expected) << "scan " << delivered;
        ++delivered;
    }
    rig.ctrl.stopCapture();
    EXPECT_GT(rig.ctrl.replyCounters().rejected(), 0);
}

TEST(FaultCampaign, HundredConnectDisconnectCyclesLeakNothing) {
    pyxemu::EmulatorOptions options;
    options.unpaced = true;
    pyxemu::SensorEmulator emu(options);
    ASSERT_TRUE(emu.startPty());
    const int descriptors = openDescriptors();
    PyxCtrl ctrl;
    std::vector<long> ranges;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
        ASSERT_TRUE(ctrl.isConnected());
        if (i % 4 == 0) {
            ctrl.setCaptureMode(vlo::AutoCapture);
            ASSERT_EQ(nextScan(ctrl, ranges), 726) << ctrl.what();
        } else if (i % 4 == 1) {
            ctrl.setCaptureMode(vlo::ManualCapture);
            ctrl.setCaptureRange(44, 725);
            ASSERT_EQ(ctrl.capture(ranges), 726) << ctrl.what();
        } else if (i % 4 == 2) {
            // Start a stream and leave it running into the disconnect.
            ctrl.setCaptureMode(vlo::IntensityCapture);
            std::vector<long> intensity;
            ctrl.captureWithIntensity(ranges, intensity);
        }
        if (i % 10 != 9) {  // and now and then connect over an open line
            ctrl.disconnect();
            EXPECT_FALSE(ctrl.isConnected());
        }
    }
    ctrl.disconnect();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_FALSE(emu.streaming());
}

TEST(FaultCampaign, FiveHundredSettingChangesWhileStreaming) {
    pyxemu::EmulatorOptions options;
    options.unpaced = true;
    Rig rig(options);
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    std::vector<long> ranges;
    int first = 44;
    int last = 725;
    int group = 1;
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        switch (i % 5) {
            case 0:
                first = 44 + (i * 7) % 300;
                last = first + 50 + (i * 13) % 300;
                rig.ctrl.setCaptureRange(first, last);
                break;
            case 1:
                group = 1 + i % 4;
                rig.ctrl.setLineGroup(group);
                break;
            case 2:
                rig.ctrl.setFrameSkips(i % 3);
                break;
            case 3:
                rig.ctrl.setBufferDepth(i % 6);
                break;
            default:
                rig.ctrl.setCaptureTimes(i % 7 == 0 ? 5 : 0);
                break;
        }
        // Most changes land on a stream that was just started again, some on
        // one that has delivered.
        if (i % 10 == 9) {
            ASSERT_GT(nextScan(rig.ctrl, ranges), 0) << rig.ctrl.what();
            // The scan follows the settings in force: whole clusters from the
            // first step, the last one possibly running past the range.
            const std::size_t clusters = static_cast<std::size_t>((last - first + group) / group);
            EXPECT_EQ(ranges.size(), static_cast<std::size_t>(first) + clusters * group);
        } else {
            rig.ctrl.capture(ranges);
        }
    }
    rig.ctrl.stopCapture();
    EXPECT_FALSE(rig.emu.streaming());
    EXPECT_EQ(rig.emu.receivedCommands().back(), "QT");
}

// A fixed room with a value for every step, so that every intact scan is
// the same.
std::vector<long> fixedRoom(std::size_t steps) {
    std::vector<long> room(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        room[i] = 1000 + static_cast<long>(i);
    }
    return room;
}

std::int64_t countOf(const vlo::ReplyCounters& c, pyxemu::Damage d) {
    using pyxemu::Damage;
    switch (d) {
        case Damage::ChecksumFirst:
        case Damage::ChecksumMiddle:
        case Damage::ChecksumLast:
            return c.checksum;
        case Damage::EchoRange:
        case Damage::EchoCluster:
        case Damage::EchoCommand:
        case Damage::EchoOverlong:
            return c.echo;
        case Damage::StatusLetters:
            return c.status;
        case Damage::Alphabet:
            return c.alphabet;
        default:
            return c.length;
    }
}

// Capture mode x damage against the emulator on a pseudo-terminal: no value
// of a damaged reply ever reaches the reader, the next scan is whole, and the
// counters count the damage.
TEST(FaultCampaign, DamagedRepliesNeverReachTheReaderInAnyMode) {
    using pyxemu::Damage;
    const Damage kinds[] = {
        Damage::ChecksumFirst, Damage::ChecksumMiddle, Damage::ChecksumLast, Damage::EchoRange,
        Damage::EchoCluster,   Damage::EchoCommand,    Damage::EchoOverlong, Damage::StatusLetters,
        Damage::Alphabet,      Damage::ValueShort,     Damage::ValuesHalf,   Damage::ValueExtra,
        Damage::CutOff,
    };
    const struct {
        const char* name;
        const char* model;
        vlo::CaptureMode mode;
    } modes[] = {
        {"single", "PYX-K7QB", vlo::ManualCapture},
        {"auto", "PYX-K7QB", vlo::AutoCapture},
        {"intensity FF", "PYX-K7QB", vlo::IntensityCapture},
        {"intensity ME", "ZOL-M2RC", vlo::IntensityCapture},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        pyxemu::EmulatorOptions options;
        options.model = m.model;
        options.unpaced = true;
        Rig rig(options);
        rig.emu.setFixedScan(fixedRoom(1440));
        ASSERT_TRUE(rig.up(m.mode));
        rig.ctrl.setCaptureRange(44, 300);  // five data lines
        rig.ctrl.setBufferDepth(1000);
        const bool intensity = m.mode == vlo::IntensityCapture;
        std::vector<long> ranges, levels, expected;
        const auto take = [&]() {
            for (int attempt = 0; attempt < 50; ++attempt) {
                const int n = intensity ? rig.ctrl.captureWithIntensity(ranges, levels)
                                        : rig.ctrl.capture(ranges);
                if (n > 0) {
                    return true;
                }
                if (m.mode != vlo::ManualCapture && rig.ctrl.waitForScan(kWait) == 0) {
                    return false;
                }
            }
            return false;
        };
        ASSERT_TRUE(take()) << rig.ctrl.what();
        expected = ranges;
        ::testing::internal::CaptureStderr();
        for (Damage kind : kinds) {
            SCOPED_TRACE(pyxemu::damageName(kind));
            const std::int64_t before = countOf(rig.ctrl.replyCounters(), kind);
            rig.emu.damageNextScans(kind, 1);
            // Every scan that arrives is whole, until the damaged one was
            // counted, and the one after it too.
            // (The queue may hold many scans read before the damaged one.)
            const long deadline = vlo::ticks() + kWait;
            while (countOf(rig.ctrl.replyCounters(), kind) == before && vlo::ticks() < deadline) {
                ASSERT_TRUE(take()) << rig.ctrl.what();
                ASSERT_EQ(ranges, expected);
            }
            EXPECT_EQ(countOf(rig.ctrl.replyCounters(), kind), before + 1);
            ASSERT_TRUE(take()) << rig.ctrl.what();
            EXPECT_EQ(ranges, expected);
        }
        ::testing::internal::GetCapturedStderr();
        rig.ctrl.stopCapture();
        EXPECT_EQ(rig.ctrl.replyCounters().rejected(), 13);
    }
}

// A sensor that floods well-formed lines after a correct echo and status, or
// acknowledges a stream request without end and ignores the stop: each ends
// within its bound, with the reason.
TEST(FaultCampaign, FloodsAndEndlessAcknowledgementsEndWithinTheirBounds) {
    for (const char* flood : {"QT", "PP", "VV"}) {
        SCOPED_TRACE(flood);
        pyxemu::EmulatorOptions options;
        options.flood = flood;
        pyxemu::SensorEmulator emu(options);
        ASSERT_TRUE(emu.startPty());
        PyxCtrl ctrl;
        const long start = vlo::ticks();
        const bool connected = ctrl.connect(emu.devicePath().c_str(), 115200);
        std::vector<std::string> lines;
        if (connected) {
            EXPECT_FALSE(ctrl.readVersionLines(lines));
        }
        EXPECT_EQ(connected, std::string(flood) == "VV");
        EXPECT_LE(lines.size(), 32u);
        EXPECT_EQ(std::string(ctrl.what()),
                  "the reply to " + std::string(flood) + " does not end: more than 32 lines.");
        // A hang bound: the flood is cut by its line count, not by a time.
        EXPECT_LT(vlo::ticks() - start, 30 * 1000);
    }

    pyxemu::EmulatorOptions options;
    options.flood = "MD";
    Rig rig(options);
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    std::vector<long> ranges;
    // Without a stop: no good scan within the silence limit ends the stream.
    ASSERT_EQ(rig.ctrl.capture(ranges), 0);
    EXPECT_EQ(rig.ctrl.waitForScan(kWait), -1);
    const std::string why = rig.ctrl.what();
    EXPECT_EQ(why.rfind("no good scan within 2000 ms; the sensor acknowledged the request ", 0), 0u)
        << why;
    // With a stop that the sensor does not hear: the thread ends all the same.
    ASSERT_EQ(rig.ctrl.capture(ranges), 0);
    ASSERT_EQ(rig.ctrl.waitForScan(300), 0);  // streaming acknowledgements
    const long start = vlo::ticks();
    rig.ctrl.stopCapture();
    const long stop = vlo::ticks() - start;
    EXPECT_LT(stop, 2000);
    std::printf("stop under a flood of acknowledgements: %ld ms\n", stop);
    EXPECT_EQ(rig.ctrl.waitForScan(0), -1);
    EXPECT_GT(rig.ctrl.replyCounters().received, 10);
}

// Scans that come slower than once a second, and a pause of 1.5 s, are no
// dead sensor: the silence limit follows the sensor's period and skips.
TEST(FaultCampaign, SlowSensorWithNineSkipsStreamsOn) {
    pyxemu::EmulatorOptions options;
    options.slowdown = 1.02;  // 1.02 s between two delivered scans
    Rig rig(options);
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    rig.ctrl.setFrameSkips(9);
    EXPECT_EQ(rig.ctrl.silenceLimitMsec(), 3800);
    std::vector<long> ranges;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(nextScan(rig.ctrl, ranges), 726) << i << ": " << rig.ctrl.what();
    }
    rig.ctrl.stopCapture();
    EXPECT_EQ(rig.streamRequests(), 1);
}

TEST(FaultCampaign, SensorAtFiftyRpmStreamsOn) {
    pyxemu::EmulatorOptions options;
    options.scan_rpm = 50;  // 1.2 s a scan
    Rig rig(options);
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    EXPECT_EQ(rig.ctrl.silenceLimitMsec(), 4200);
    std::vector<long> ranges;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(nextScan(rig.ctrl, ranges), 726) << i << ": " << rig.ctrl.what();
    }
    EXPECT_EQ(rig.ctrl.capture(ranges), 0);
    EXPECT_NE(rig.ctrl.waitForScan(0), -1);  // the same stream runs on
}

TEST(FaultCampaign, PauseOfOneAndAHalfSecondsInATenHertzStream) {
    pyxemu::EmulatorOptions options;
    options.pause_after = 3;
    options.pause_msec = 1500;
    Rig rig(options);
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    ASSERT_GT(rig.ctrl.silenceLimitMsec(), 1500);
    rig.ctrl.setBufferDepth(10);
    std::vector<long> ranges;
    long longest = 0;
    long last = vlo::ticks();
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(nextScan(rig.ctrl, ranges), 726) << i << ": " << rig.ctrl.what();
        longest = std::max(longest, vlo::ticks() - last);
        last = vlo::ticks();
    }
    EXPECT_GE(longest, 1300);  // the pause happened
    rig.ctrl.stopCapture();
    EXPECT_EQ(rig.streamRequests(), 1);
}

// The sensor-parameter faults every program must name the same way: the
// ones a PP reply cannot carry fail the connect, the ones that leave no scan
// to request fail the first capture call, before any request goes out.
TEST(FaultCampaign, SensorParameterFaultsGiveTheirReasonBeforeAnyRequest) {
    struct Case {
        const char* field;
        long value;
        bool connects;
        const char* reason;
    } cases[] = {
        {"STRT", 800, true,
         "the sensor's first step (800) lies after its last step (725): no scan can be "
         "requested."},
        {"STOP", 99999999999, false,
         "the sensor reports its last step as \"99999999999\", which is not a number from 0 to "
         "2147483647."},
        {"RMAX", 2147483648, false,
         "the sensor reports its largest distance as \"2147483648\", which is not a number from "
         "0 to 2147483647."},
        {"RESO", 0, true, "the sensor reports 0 steps per revolution: its scans cannot be drawn."},
        {"STOP", 1024, true,
         "the sensor's steps 44-1024 lie outside its 1024 steps per revolution: no scan can be "
         "requested."},
        {"STRT", -5, false,
         "the sensor reports its first step as \"-5\", which is not a number from 0 to "
         "2147483647."},
        {"RMIN", -1, false,
         "the sensor reports its smallest distance as \"-1\", which is not a number from 0 to "
         "2147483647."},
        {"RATE", -600, false,
         "the sensor reports its motor speed as \"-600\", which is not a number from 0 to "
         "2147483647."},
    };
    for (const Case& c : cases) {
        for (const vlo::CaptureMode mode : {vlo::AutoCapture, vlo::ManualCapture}) {
            SCOPED_TRACE(std::string(c.field) + "=" + std::to_string(c.value) +
                         (mode == vlo::AutoCapture ? " streaming" : " single scans"));
            pyxemu::EmulatorOptions options;
            options.pp_fields = {{c.field, c.value}};
            pyxemu::SensorEmulator emu(options);
            ASSERT_TRUE(emu.startPty()) << emu.what();
            PyxCtrl ctrl;
            ASSERT_EQ(ctrl.connect(emu.devicePath().c_str(), 115200), c.connects) << ctrl.what();
            if (c.connects) {
                ctrl.setCaptureMode(mode);
                std::vector<long> ranges;
                EXPECT_EQ(ctrl.capture(ranges), -1);
                EXPECT_EQ(ctrl.waitForScan(0), -1);  // no stream was started
            }
            EXPECT_STREQ(ctrl.what(), c.reason);
            for (const std::string& command : emu.receivedCommands()) {
                EXPECT_NE(command.rfind("MD", 0), 0u) << command;
                EXPECT_NE(command.rfind("GD", 0), 0u) << command;
            }
        }
    }
}

// A request the port does not take (output held back by flow control) is
// reported as that, with the connection's reason.
TEST(FaultCampaign, ARequestHeldBackByFlowControlSaysSo) {
    Rig rig{pyxemu::EmulatorOptions()};
    ASSERT_TRUE(rig.up(vlo::AutoCapture));
    const int line = ::open(rig.emu.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::tcflow(line, TCOOFF), 0);
    std::vector<long> ranges;
    EXPECT_EQ(rig.ctrl.capture(ranges), 0);
    EXPECT_EQ(rig.ctrl.waitForScan(kWait), -1);
    const std::string reason = rig.ctrl.what();
    EXPECT_EQ(reason.rfind("the request MD0044072501000 was not sent: send timed out: the port "
                           "took ",
                           0),
              0u)
        << reason;
    EXPECT_NE(reason.find("flow control"), std::string::npos) << reason;
    ::tcflow(line, TCOON);
    ::close(line);
}

}  // namespace
