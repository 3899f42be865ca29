// The controller's link counters against the emulator, which counts what it
// damaged and what it wrote: every counter equals what the sensor did, in
// single scans and in a stream through the capture loop, and a sensor that
// goes away shows as silence on the line while the host still holds it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SensorEmulator.h"
#include "scan/LinkStats.h"
#include "scan/ScanSink.h"
#include "sensor/CaptureLoop.h"
#include "sensor/PyxCtrl.h"
#include "sensor/PyxCtrlControl.h"
#include "system/qt/ticks.h"

namespace {

using pyxemu::Damage;
using vlo::LinkStats;

// The bytes of every command the sensor received, each with its CR.
std::uint64_t commandBytes(const pyxemu::SensorEmulator& emu) {
    std::uint64_t n = 0;
    for (const std::string& c : emu.receivedCommands()) {
        n += c.size() + 1;
    }
    return n;
}

// What the emulator wrote, once its count has caught up with the host's:
// it counts a write after it returned, by which time the host may have read
// it all. Only a hang reaches the limit.
std::uint64_t bytesWrittenFor(const pyxemu::SensorEmulator& emu, std::uint64_t read) {
    const long until = vlo::ticks() + 5000;
    while (emu.bytesWritten() < read && vlo::ticks() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return emu.bytesWritten();
}

// The rejected counter a fault of this kind lands in.
std::uint64_t LinkStats::Rejected::*counterOf(Damage kind) {
    switch (kind) {
        case Damage::ChecksumFirst:
        case Damage::ChecksumMiddle:
        case Damage::ChecksumLast:
            return &LinkStats::Rejected::checksum;
        case Damage::EchoRange:
        case Damage::EchoCluster:
        case Damage::EchoCommand:
        case Damage::EchoOverlong:
            return &LinkStats::Rejected::echo;
        case Damage::StatusLetters:
            return &LinkStats::Rejected::status;
        case Damage::Alphabet:
            return &LinkStats::Rejected::alphabet;
        default:
            return &LinkStats::Rejected::length;
    }
}

struct Last : vlo::ScanSink {
    LinkStats stats;
    int snapshots = 0;
    void onScan(const vlo::ScanPtr&) override {}
    void onLinkStats(const LinkStats& s) override {
        stats = s;
        ++snapshots;
    }
};

TEST(LinkStatsEmulator, EveryDamageKindCountsExactlyWhatTheSensorDamaged) {
    struct Case {
        Damage kind;
        int captures;
    };
    // A reply cut off costs its wait for the end: fewer of those.
    const Case cases[] = {
        {Damage::ChecksumFirst, 40}, {Damage::ChecksumMiddle, 40}, {Damage::ChecksumLast, 40},
        {Damage::EchoRange, 40},     {Damage::EchoCluster, 40},    {Damage::EchoCommand, 40},
        {Damage::EchoOverlong, 40},  {Damage::StatusLetters, 40},  {Damage::Alphabet, 40},
        {Damage::ValueShort, 40},    {Damage::ValuesHalf, 40},     {Damage::ValueExtra, 40},
        {Damage::CutOff, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pyxemu::damageName(c.kind));
        pyxemu::EmulatorOptions options;
        options.seed = 5;
        options.damage = {{c.kind, 0.25}};
        pyxemu::SensorEmulator emu(options);
        ASSERT_TRUE(emu.startPty()) << emu.what();
        vlo::PyxCtrl ctrl;
        ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
        ctrl.setCaptureMode(vlo::ManualCapture);
        std::vector<long> ranges;
        int good = 0;
        for (int i = 0; i < c.captures; ++i) {
            good += ctrl.capture(ranges) > 0 ? 1 : 0;
        }
        const LinkStats s = ctrl.linkStats();
        const pyxemu::DamageCounts damaged = emu.damageCounts();
        ASSERT_GT(damaged.of(c.kind), 0) << "the rate damaged nothing: a seed that does";
        EXPECT_EQ(damaged.replies, damaged.of(c.kind));
        EXPECT_EQ(s.rejected.*counterOf(c.kind), static_cast<std::uint64_t>(damaged.of(c.kind)));
        EXPECT_EQ(s.rejected.total(), static_cast<std::uint64_t>(damaged.replies));
        EXPECT_EQ(s.replies, static_cast<std::uint64_t>(emu.scansSent()));
        EXPECT_EQ(good, emu.scansSent() - damaged.replies);
        EXPECT_EQ(s.dropped, 0u);
        EXPECT_EQ(s.bytes_in, bytesWrittenFor(emu, s.bytes_in));
        EXPECT_EQ(s.bytes_out, commandBytes(emu));
        EXPECT_EQ(s.probes, 1u);  // the first rate answered
        EXPECT_EQ(s.rate_changes, 0u);
        EXPECT_GE(s.first_byte_ms_p50, 0);
        EXPECT_LE(s.first_byte_ms_p50, s.reply_ms_p50);
        EXPECT_LE(s.reply_ms_p50, s.reply_ms_p99);
        EXPECT_LE(s.reply_ms_p99, s.reply_ms_max + 1);  // a percentile is its bucket's edge
        if (c.kind == Damage::CutOff) {
            // The host waited for an end that never came, on a silent line.
            EXPECT_GE(s.longest_silence_ms, 100);
        }
    }
}

TEST(LinkStatsEmulator, ProbesAndTheLineSpeedChangeOfTheLinkSetup) {
    pyxemu::EmulatorOptions options;
    options.baud = 19200;
    pyxemu::SensorEmulator emu(options);
    ASSERT_TRUE(emu.startPty()) << emu.what();
    vlo::PyxCtrl ctrl;
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    const LinkStats s = ctrl.linkStats();
    EXPECT_EQ(s.probes, 2u);  // 115200 heard nothing, 19200 answered
    EXPECT_EQ(s.rate_changes, 1u);
    EXPECT_EQ(emu.currentBaudrate(), 115200);
    // A connect counts afresh.
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    EXPECT_EQ(ctrl.linkStats().probes, 1u);
    EXPECT_EQ(ctrl.linkStats().rate_changes, 0u);
}

TEST(LinkStatsEmulator, StreamThroughTheCaptureLoopCountsEveryReplyAndByte) {
    pyxemu::EmulatorOptions options;
    options.seed = 3;
    options.checksum_errors = 0.05;
    pyxemu::SensorEmulator emu(options);
    ASSERT_TRUE(emu.startPty()) << emu.what();
    vlo::PyxCtrl ctrl;
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureTimes(30);
    ctrl.setBufferDepth(40);
    vlo::PyxCtrlControl control(ctrl);
    vlo::CaptureLoop::Options o;
    o.sensor_id = "front";
    o.settings.mode = vlo::ScanSettings::Stream;
    o.settings.scan_count = 30;
    vlo::CaptureLoop loop(control, o);
    Last last;
    loop.addSink(&last);
    const vlo::ScanFailure end = loop.run();
    EXPECT_EQ(end.reason, vlo::ScanFailure::None) << end.what;
    const pyxemu::DamageCounts damaged = emu.damageCounts();
    ASSERT_GT(damaged.checksum_error_replies, 0);
    ASSERT_GE(last.snapshots, 1);
    const LinkStats& s = last.stats;
    EXPECT_EQ(s.sensor_id, "front");
    EXPECT_EQ(emu.scansSent(), 30);
    EXPECT_EQ(s.rejected.checksum, static_cast<std::uint64_t>(damaged.checksum_error_replies));
    EXPECT_EQ(s.rejected.total(), s.rejected.checksum);
    EXPECT_EQ(s.scans, static_cast<std::uint64_t>(30 - damaged.checksum_error_replies));
    EXPECT_EQ(s.replies, 31u);  // the acknowledgement and the 30 scans
    EXPECT_EQ(s.bytes_in, bytesWrittenFor(emu, s.bytes_in));
    EXPECT_EQ(s.bytes_out, commandBytes(emu));
    // One request answered as a whole: its acknowledgement.
    EXPECT_GE(s.reply_ms_max, 0);
    // The sensor sends a scan every 100 ms: the line is never silent for long.
    EXPECT_GE(s.longest_silence_ms, 50);
    EXPECT_LT(s.longest_silence_ms, 1000);
}

TEST(LinkStatsEmulator, ASensorThatWentAwayShowsAsTheLostLineAndGrowingSilence) {
    pyxemu::SensorEmulator emu;
    ASSERT_TRUE(emu.startPty()) << emu.what();
    vlo::PyxCtrl ctrl;
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    ctrl.setCaptureMode(vlo::AutoCapture);
    vlo::PyxCtrlControl control(ctrl);
    vlo::CaptureLoop::Options o;
    o.settings.mode = vlo::ScanSettings::Stream;
    vlo::CaptureLoop loop(control, o);
    Last last;
    loop.addSink(&last);
    emu.hangupAfter(5);
    const vlo::ScanFailure end = loop.run();
    EXPECT_EQ(end.reason, vlo::ScanFailure::LinkLost) << end.what;
    EXPECT_EQ(last.stats.scans, 5u);
    // The stream was owed bytes since the sensor went: while the host holds
    // the line, the silence grows.
    const long until = vlo::ticks() + 10000;
    while (ctrl.linkStats().longest_silence_ms < 600 && vlo::ticks() < until) {
        ctrl.waitForScan(50);
    }
    EXPECT_GE(ctrl.linkStats().longest_silence_ms, 600);
    // Closed, the line owes nothing: the silence stands still.
    ctrl.disconnect();
    const std::int64_t closed = ctrl.linkStats().longest_silence_ms;
    ctrl.waitForScan(200);
    EXPECT_EQ(ctrl.linkStats().longest_silence_ms, closed);
}

}  // namespace
