// The one capture loop against the emulator: scans pushed as the controller
// stores them, their numbering, the top-up of counted streams, and the end
// of every capture with its reason, also when no reply checks out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SensorEmulator.h"
#include "scan/ScanSink.h"
#include "sensor/CaptureLoop.h"
#include "sensor/PyxCtrl.h"
#include "sensor/PyxCtrlControl.h"
#include "system/qt/ticks.h"

namespace {

using vlo::CaptureLoop;
using vlo::ScanFailure;
using vlo::ScanSettings;

// What a sink saw, in order.
struct Recorder : vlo::ScanSink {
    std::vector<vlo::ScanPtr> scans;
    std::vector<vlo::LinkStats> stats;
    // Counted and not just flagged, so that a second onEnd() would show.
    int ends = 0;
    ScanFailure end;
    void onScan(const vlo::ScanPtr& scan) override { scans.push_back(scan); }
    void onLinkStats(const vlo::LinkStats& s) override { stats.push_back(s); }
    void onEnd(const ScanFailure& f) override {
        ++ends;
        end = f;
    }
};

// A sink that holds the first scan until released: the reader that falls
// behind.
struct Stall : vlo::ScanSink {
    // One lock guards both flags, and one condition variable carries both messages: the sink tells
    // that it holds a scan, the test tells that it may go on.
    std::mutex lock;
    std::condition_variable wake;
    bool released = false;
    bool holding = false;
    void onScan(const vlo::ScanPtr&) override {
        std::unique_lock<std::mutex> guard(lock);
        holding = true;
        wake.notify_all();
        // The wait gives up the lock, which lets waitUntilHolding() and release() in while the
        // delivering thread stands here. Because released stays true, later scans pass straight
        // through.
        wake.wait(guard, [this] { return released; });
    }
    bool waitUntilHolding() {
        std::unique_lock<std::mutex> guard(lock);
        // Gives false after ten seconds, so a scan that doesn't arrive fails the test where an
        // endless wait would block it.
        return wake.wait_for(guard, std::chrono::seconds(10), [this] { return holding; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        wake.notify_all();
    }
};

// The order of the members matters: control is built from ctrl and has to follow it, and since
// members are destroyed in reverse, the controller is gone before the emulator it is connected to.
struct Rig {
    pyxemu::SensorEmulator emu;
    vlo::PyxCtrl ctrl;
    vlo::PyxCtrlControl control{ctrl};

    explicit Rig(const pyxemu::EmulatorOptions& options = {}) : emu(options) {}
    // The device path is asked for after startPty() has succeeded; if it fails, connect() isn't
    // tried.
    bool connect() { return emu.startPty() && ctrl.connect(emu.devicePath().c_str(), 115200); }

    // The controller set as the options say, the mode by settings.mode.
    void apply(const CaptureLoop::Options& o) {
        // Any mode other than Single and Intensity is taken as a stream. The loop gets the same
        // options separately, so a test has to change them before it calls this, or controller and
        // loop disagree. Frame skips are not passed on here.
        ctrl.setCaptureMode(o.settings.mode == ScanSettings::Single      ? vlo::ManualCapture
                            : o.settings.mode == ScanSettings::Intensity ? vlo::IntensityCapture
                                                                         : vlo::AutoCapture);
        ctrl.setCaptureRange(o.settings.first_step, o.settings.last_step);
        ctrl.setCaptureTimes(o.settings.scan_count);
    }
};

// count is the number of scans one request asks the sensor for, wanted the number of good scans
// after which the loop is done; 0 sets no limit in either. With count 0 and wanted 2, an endless
// stream is ended by the loop after two scans.
CaptureLoop::Options options(ScanSettings::Mode mode, int count, long wanted, bool top_up) {
    CaptureLoop::Options o;
    o.sensor_id = "pyx_1";
    o.settings.mode = mode;
    o.settings.first_step = 44;
    o.settings.last_step = 725;
    o.settings.scan_count = count;
    o.scans_wanted = wanted;
    o.top_up = top_up;
    return o;
}

TEST(CaptureLoop, PushesEveryScanOnceWithItsNumberTimeAndGeometry) {
    Rig rig;
    ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
    // Nothing is set as wanted, so the five scans of the request itself run out and that counts as
    // complete.
    const CaptureLoop::Options o = options(ScanSettings::Stream, 5, 0, false);
    rig.apply(o);
    CaptureLoop loop(rig.control, o);
    Recorder seen;
    loop.addSink(&seen);
    const ScanFailure end = loop.run();

    EXPECT_EQ(end.reason, ScanFailure::None) << end.what;
    EXPECT_EQ(loop.end(), CaptureLoop::End::Complete);
    ASSERT_EQ(seen.scans.size(), 5u);
    // The emulator's own record of what it sent is the measure for the sensor times, so a scan
    // skipped or delivered twice would shift the comparison.
    const std::vector<long> stamps = rig.emu.sentTimestamps();
    ASSERT_EQ(stamps.size(), 5u);
    for (std::size_t i = 0; i < seen.scans.size(); ++i) {
        const vlo::Scan& s = *seen.scans[i];
        EXPECT_EQ(s.sequence, i + 1);
        EXPECT_EQ(s.sensor_id, "pyx_1");
        EXPECT_EQ(s.sensor_time_ms, stamps[i]);
        EXPECT_EQ(s.geometry, rig.ctrl.geometry());
        EXPECT_EQ(s.settings, o.settings);
        // 725 + 1 values although the capture starts at step 44: the index into the ranges is the
        // step itself.
        EXPECT_EQ(s.ranges.size(), 726u);
        EXPECT_FALSE(s.hasIntensities());
        if (i > 0) {
            EXPECT_GE(s.host_time_ns, seen.scans[i - 1]->host_time_ns);
        }
    }
    EXPECT_EQ(seen.scans.back()->ranges, rig.emu.lastScanRanges());
    ASSERT_FALSE(seen.stats.empty());
    EXPECT_EQ(seen.stats.back().scans, 5u) << "a last snapshot before the end";
    EXPECT_EQ(seen.ends, 1);
}

TEST(CaptureLoop, ACountedStreamIsToppedUpToTheGoodScansWanted) {
    Rig rig;
    ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
    // Two of the first five replies are spoilt, which leaves three good ones. A second request
    // then brings the two that are short, so seven replies were numbered in all.
    rig.emu.damageNextScans(pyxemu::Damage::ChecksumMiddle, 2);
    const CaptureLoop::Options o = options(ScanSettings::Stream, 5, 5, true);
    rig.apply(o);
    CaptureLoop loop(rig.control, o);
    Recorder seen;
    loop.addSink(&seen);
    const ScanFailure end = loop.run();
    EXPECT_EQ(end.reason, ScanFailure::None) << end.what;
    ASSERT_EQ(seen.scans.size(), 5u);
    // The two damaged replies are the gap: the numbers go on after them.
    EXPECT_EQ(seen.scans.back()->sequence, 7u);
    int requests = 0;
    for (const std::string& c : rig.emu.receivedCommands()) {
        // rfind() with position 0 tests whether the command starts with "MD", so other commands
        // that merely contain it don't count.
        requests += c.rfind("MD", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(requests, 2) << "one request for the rest";
}

TEST(CaptureLoop, ScansDroppedForASlowSinkLeaveAGapInTheNumbers) {
    Rig rig;
    ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
    const CaptureLoop::Options o = options(ScanSettings::Stream, 0, 2, false);
    rig.apply(o);
    // With no depth to the buffer, scans that arrive during the stall replace each other, which
    // makes the drop certain and not a matter of timing.
    rig.ctrl.setBufferDepth(0);
    CaptureLoop loop(rig.control, o);
    Stall stall;
    Recorder seen;
    loop.addSink(&seen);
    loop.addSink(&stall);
    // While the sink holds the first scan, the controller keeps only the
    // newest of those that follow.
    bool held = false;
    std::thread releaser([&] {
        // The first scan is in the sink's hands when four have been sent, so the others compete
        // for one place. release() is called whatever the two waits return; without it run() would
        // stay blocked in the sink.
        held = stall.waitUntilHolding() && rig.emu.waitForScans(4, 10000);
        stall.release();
    });
    const ScanFailure end = loop.run();
    releaser.join();
    // Written by the other thread, so it is read after the join.
    ASSERT_TRUE(held);
    EXPECT_EQ(end.reason, ScanFailure::None) << end.what;
    ASSERT_EQ(seen.scans.size(), 2u);
    EXPECT_EQ(seen.scans[0]->sequence, 1u);
    const std::uint64_t dropped = static_cast<std::uint64_t>(rig.ctrl.replyCounters().dropped);
    EXPECT_GE(dropped, 1u);
    // Dropped scans use up numbers as well: if two were dropped after the first, the next one
    // delivered would be number 4.
    EXPECT_GT(seen.scans[1]->sequence, 2u) << "dropped: " << dropped;
}

// However many damaged replies a fast sensor sends, no good scan within the
// silence limit ends every mode, with the reason; a counted stream is not
// topped up for ever.
TEST(CaptureLoop, OnlyDamagedRepliesEndEveryModeWithinTheSilenceLimit) {
    // The four rows cover a request that runs out and gets topped up, one that doesn't run out,
    // the intensity variant, and single requests repeated by the loop. Ten good scans are wanted
    // in each, a goal that can't be reached.
    const struct {
        const char* name;
        ScanSettings::Mode mode;
        int count;
    } cases[] = {{"counted stream", ScanSettings::Stream, 10},
                 {"endless stream", ScanSettings::Stream, 0},
                 {"counted intensity", ScanSettings::Intensity, 10},
                 {"single scans", ScanSettings::Single, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pyxemu::EmulatorOptions e;
        e.model = "ZOL-M2RC";
        e.scan_rpm = 12000;
        e.damage = {{pyxemu::Damage::ValuesHalf, 1.0}};
        Rig rig(e);
        ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
        CaptureLoop::Options o = options(c.mode, c.count, 10, true);
        // Changed before apply(), so that the controller and the loop work with the same range.
        o.settings.last_step = 1080;
        // Single scans give up on the time alone here.
        o.most_rejected_in_a_row = 1000000;
        rig.apply(o);
        const long limit = rig.ctrl.silenceLimitMsec();
        CaptureLoop loop(rig.control, o);
        Recorder seen;
        loop.addSink(&seen);
        const long start = vlo::ticks();
        const ScanFailure end = loop.run();
        const long took = vlo::ticks() - start;
        EXPECT_EQ(end.reason, ScanFailure::SensorSilent) << end.what;
        EXPECT_EQ(loop.end(), CaptureLoop::End::Silent);
        EXPECT_TRUE(seen.scans.empty());
        // Either text will do, since the silence limit and the count of rejected replies are both
        // legitimate ways to this end; the reason code has to be the same.
        const bool says_why = end.what.find("no good scan within") != std::string::npos ||
                              end.what.find("replies in a row were rejected") != std::string::npos;
        EXPECT_TRUE(says_why) << end.what;
        // One counted request brings ten replies, so for those rows more than ten also shows that
        // the stream was topped up at least once before the loop gave up.
        EXPECT_GT(rig.ctrl.replyCounters().rejected(), 10) << "the sensor kept answering";
        // Only a hang reaches this bound.
        EXPECT_LT(took, 10 * limit + 5000) << end.what;
    }
}

TEST(CaptureLoop, ALineThatGoesAwayEndsTheCaptureAsLinkLost) {
    Rig rig;
    ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
    rig.emu.hangupAfter(3);
    // Neither the request nor the loop has a limit here, so the hangup is what ends the capture.
    const CaptureLoop::Options o = options(ScanSettings::Stream, 0, 0, false);
    rig.apply(o);
    CaptureLoop loop(rig.control, o);
    Recorder seen;
    loop.addSink(&seen);
    const ScanFailure end = loop.run();
    EXPECT_EQ(end.reason, ScanFailure::LinkLost) << end.what;
    // The text joins two layers: the loop adds the number of scans delivered, the part in brackets
    // comes from the connection.
    EXPECT_EQ(end.what,
              "the stream ended after 3 scan(s): the line went away (device disconnected.)");
    EXPECT_EQ(seen.scans.size(), 3u);
    EXPECT_EQ(seen.end.reason, ScanFailure::LinkLost);
}

TEST(CaptureLoop, StopIfAndRequestStopEndWithoutAFailure) {
    for (bool from_sink : {false, true}) {
        SCOPED_TRACE(from_sink ? "requestStop() from a sink" : "stop_if");
        Rig rig;
        ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
        CaptureLoop::Options o = options(ScanSettings::Single, 0, 0, false);
        // In the stop_if round the pointer stays null and the sink merely counts. In the other
        // round it asks for the stop from inside its own onScan(), while run() is still busy
        // delivering.
        struct StopAt : vlo::ScanSink {
            CaptureLoop* loop = nullptr;
            std::size_t n = 0;
            void onScan(const vlo::ScanPtr&) override {
                if (++n == 2 && loop) {
                    loop->requestStop();
                }
            }
        } stopper;
        if (!from_sink) {
            // The condition goes into the options before the loop is built from them. It refers to
            // stopper, which has to outlive the run.
            o.stop_if = [&stopper] { return stopper.n >= 2; };
        }
        rig.apply(o);
        CaptureLoop loop(rig.control, o);
        // Can't be set earlier, as the loop doesn't exist until the options are complete.
        stopper.loop = from_sink ? &loop : nullptr;
        loop.addSink(&stopper);
        const ScanFailure end = loop.run();
        EXPECT_EQ(end.reason, ScanFailure::None) << end.what;
        EXPECT_EQ(loop.end(), CaptureLoop::End::Stopped);
        // Exactly two: the stop takes effect before a third scan is delivered, whichever way it
        // was asked for.
        EXPECT_EQ(stopper.n, 2u);
    }
}

TEST(CaptureLoop, ASettingOutsideItsFieldFailsTheFirstCapture) {
    Rig rig;
    ASSERT_TRUE(rig.connect()) << rig.ctrl.what();
    CaptureLoop::Options o = options(ScanSettings::Stream, 0, 0, false);
    rig.apply(o);
    // Set on the controller directly, after apply(). The value 10 needs two digits where the field
    // takes one, so the controller refuses it and the loop passes its text on unchanged.
    rig.ctrl.setFrameSkips(10);
    CaptureLoop loop(rig.control, o);
    const ScanFailure end = loop.run();
    EXPECT_EQ(end.reason, ScanFailure::SettingsRefused);
    EXPECT_EQ(end.what, "frame skips 10 is outside 0-9.");
    EXPECT_EQ(loop.end(), CaptureLoop::End::CaptureFailed);
}

}  // namespace
