// The controller against the sensor emulator on a pseudo-terminal, through the
// real serial port: streams, the capture thread, settings and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SensorEmulator.h"
#include "sensor/PyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

using vlo::PyxCtrl;

// A hang bound: every wait below ends on its condition (a scan, the end of
// the stream thread) long before it, even in a sanitizer build on two loaded
// cores.
constexpr int kWait = 60 * 1000;  // [ms]

struct Rig {
    pyxemu::SensorEmulator emu;
    PyxCtrl ctrl;
    std::string failure;  // why the set-up failed; empty once the link is up

    explicit Rig(const pyxemu::EmulatorOptions& options) : emu(options) {
        if (!emu.startPty()) {
            failure = std::string("emulator: ") + emu.what();
        } else if (!ctrl.connect(emu.devicePath().c_str(), 115200)) {
            failure = std::string("connect: ") + ctrl.what();
        }
    }

    // Takes the next scan of a running (or starting) stream.
    int next(std::vector<long>& ranges, long* timestamp = nullptr) {
        // The first call either takes a scan that is already buffered or, with no stream running,
        // starts one and returns 0. That is why the wait comes after it and not before.
        int n = ctrl.capture(ranges, timestamp);
        if (n != 0) {
            return n;
        }
        // A timeout (0) and an ended stream (-1) both come back as 0 from here. Tests that must
        // tell them apart call waitForScan() themselves.
        if (ctrl.waitForScan(kWait) != 1) {
            return 0;
        }
        return ctrl.capture(ranges, timestamp);
    }

    // The stream requests (and stops) the emulator received after the link
    // setup.
    std::vector<std::string> requests() const {
        // Order of arrival is kept, and whatever has another prefix is dropped, QT included. Tests
        // that check for stops read receivedCommands() directly.
        std::vector<std::string> out;
        for (const std::string& c : emu.receivedCommands()) {
            if (c.rfind("MD", 0) == 0 || c.rfind("ME", 0) == 0 || c.rfind("GD", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
};

// Fields other than these two keep their defaults; a test that needs more, such as stall_after,
// sets it on the returned value.
pyxemu::EmulatorOptions model(const char* name, bool unpaced = false) {
    pyxemu::EmulatorOptions o;
    o.model = name;
    o.unpaced = unpaced;
    return o;
}

TEST(PyxCtrlEmulator, AutoCaptureDeliversEachScanOnceIndexedByStep) {
    Rig rig(model("PYX-K7QB"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    std::vector<long> ranges;
    EXPECT_EQ(rig.ctrl.capture(ranges), 0);  // starts the stream
    EXPECT_TRUE(ranges.empty());

    long previous = -1;
    for (int i = 0; i < 5; ++i) {
        long ts = 0;
        ASSERT_EQ(rig.next(ranges, &ts), 726) << rig.ctrl.what();
        EXPECT_TRUE(
            std::all_of(ranges.begin(), ranges.begin() + 44, [](long v) { return v == 0; }));
        EXPECT_GT(*std::max_element(ranges.begin() + 44, ranges.end()), 0);
        EXPECT_GT(ts, previous);  // a new scan every time, never one twice
        previous = ts;
    }
    EXPECT_EQ(rig.requests(), std::vector<std::string>{"MD0044072501000"});
    EXPECT_EQ(rig.ctrl.remainingCaptureTimes(), 100);
}

TEST(PyxCtrlEmulator, ReaderThatFallsBehindLosesTheOldestScans) {
    Rig rig(model("PYX-K7QB", true));
    ASSERT_EQ(rig.failure, "");
    for (int depth : {1, 4}) {
        SCOPED_TRACE(depth);
        rig.ctrl.setCaptureMode(vlo::AutoCapture);
        rig.ctrl.setBufferDepth(depth);
        std::vector<long> ranges;
        const int before = rig.emu.scansSent();
        ASSERT_EQ(rig.ctrl.capture(ranges), 0);
        ASSERT_TRUE(rig.emu.waitForScans(before + 40, kWait));
        rig.ctrl.stopCapture();  // buffered scans stay
        const int sent = rig.emu.scansSent() - before;

        std::vector<long> stamps;
        long ts = 0;
        while (rig.ctrl.waitForScan(0) == 1 && rig.ctrl.capture(ranges, &ts) > 0) {
            stamps.push_back(ts);
        }
        EXPECT_GE(sent, 40);
        EXPECT_GE(stamps.size(), 1u);
        EXPECT_LE(stamps.size(), static_cast<std::size_t>(depth + 1));
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
        rig.ctrl.stopCapture();
    }
}

TEST(PyxCtrlEmulator, ManualCaptureSendsOneGdPerCall) {
    Rig rig(model("ZOL-M2RC"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureRange(0, 768);
    std::vector<long> ranges;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.ctrl.capture(ranges), 769) << rig.ctrl.what();
        EXPECT_EQ(ranges, rig.emu.lastScanRanges());
    }
    EXPECT_EQ(rig.requests(), std::vector<std::string>(3, "GD0000076801"));
}

TEST(PyxCtrlEmulator, IntensityAlignedByStepWithWhatWasSent) {
    struct Case {
        const char* model;
        int first, group;
        const char* request;
    } cases[] = {
        {"PYX-K7QB", 44, 1, "MD00440725FF000"}, {"PYX-K7QB", 45, 1, "MD00450725FF000"},
        {"PYX-K7QB", 44, 3, "MD00440725FF000"}, {"ZOL-M2RC", 44, 1, "ME0044072501000"},
        {"ZOL-M2RC", 45, 1, "ME0045072501000"}, {"ZOL-M2RC", 45, 3, "ME0045072503000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.request);
        Rig rig(model(c.model));
        ASSERT_EQ(rig.failure, "");
        const vlo::SensorParameter p = rig.ctrl.parameter();
        // A fixed room: every scan is the same, so the last one sent is the
        // one delivered. Step 300 lies below the minimum distance.
        std::vector<long> room(static_cast<std::size_t>(p.last_step) + 1);
        std::vector<long> levels(room.size());
        for (std::size_t i = 0; i < room.size(); ++i) {
            room[i] = 1000 + static_cast<long>(i);
            levels[i] = 200 + static_cast<long>(i % 97);
        }
        for (std::size_t i = 296; i <= 305; ++i) {
            room[i] = p.min_distance - 1;
        }
        rig.emu.setFixedScan(room, levels);

        rig.ctrl.setCaptureMode(vlo::IntensityCapture);
        rig.ctrl.setCaptureRange(c.first, 725);
        rig.ctrl.setLineGroup(c.group);
        std::vector<long> ranges, intensity;
        ASSERT_EQ(rig.ctrl.captureWithIntensity(ranges, intensity), 0);
        ASSERT_EQ(rig.ctrl.waitForScan(kWait), 1) << rig.ctrl.what();
        const int n = rig.ctrl.captureWithIntensity(ranges, intensity);
        ASSERT_GT(n, 0);
        rig.ctrl.stopCapture();

        const std::vector<long> sent_ranges = rig.emu.lastScanRanges();
        const std::vector<long> sent_levels = rig.emu.lastScanIntensities();
        ASSERT_EQ(intensity.size(), ranges.size());
        ASSERT_GE(ranges.size(), sent_ranges.size());
        for (std::size_t i = 0; i < sent_ranges.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(ranges[i], sent_ranges[i]);
            const long expected = sent_ranges[i] < p.min_distance ? 0 : sent_levels[i];
            ASSERT_EQ(intensity[i], expected);
        }
        EXPECT_EQ(ranges[static_cast<std::size_t>(c.first) - 1], 0);
        EXPECT_EQ(intensity[300], 0);
        EXPECT_EQ(rig.requests().at(0), c.request);
    }
}

TEST(PyxCtrlEmulator, ModelWithoutIntensityKeepsReturningZero) {
    Rig rig(model("PYX-B2"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::IntensityCapture);
    std::vector<long> ranges, intensity;
    for (int i = 0; i < 3; ++i) {
        // Out-of-field settings too: the model's refusal comes first.
        rig.ctrl.setFrameSkips(i == 2 ? 10 : 0);
        EXPECT_EQ(rig.ctrl.captureWithIntensity(ranges, intensity), 0);
        EXPECT_EQ(rig.ctrl.waitForScan(kWait), -1);  // the thread ended at once
        EXPECT_STREQ(rig.ctrl.what(), "This pyx is not support intensity capture.");
    }
    EXPECT_TRUE(rig.requests().empty());
}

TEST(PyxCtrlEmulator, RefusedStreamRequestIsNoScan) {
    Rig rig(model("PYX-K7QB"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    rig.ctrl.setCaptureRange(44, 5000);  // beyond the sensor's steps
    std::vector<long> ranges{1};
    EXPECT_EQ(rig.ctrl.capture(ranges), 0);
    EXPECT_EQ(rig.ctrl.waitForScan(kWait), -1);
    EXPECT_STREQ(rig.ctrl.what(), "the sensor answered MD0044500001000 without scan data.");
    EXPECT_EQ(ranges, std::vector<long>{1});
}

TEST(PyxCtrlEmulator, CountedStreamEndsAfterItsLastScan) {
    Rig rig(model("PYX-K7QB"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    EXPECT_EQ(rig.ctrl.remainingCaptureTimes(), 100);  // endless
    rig.ctrl.setCaptureTimes(3);
    rig.ctrl.setBufferDepth(5);
    std::vector<long> ranges;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rig.next(ranges), 726) << i;
    }
    EXPECT_EQ(rig.ctrl.waitForScan(kWait), -1);  // no fourth scan: the stream ended
    EXPECT_EQ(rig.ctrl.remainingCaptureTimes(), 0);
    EXPECT_EQ(rig.requests(), std::vector<std::string>{"MD0044072501003"});
}

TEST(PyxCtrlEmulator, SettingChangedWhileStreamingGoesOutInAFreshRequest) {
    Rig rig(model("PYX-K7QB"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    rig.ctrl.setCaptureRange(100, 200);
    std::vector<long> ranges;
    ASSERT_EQ(rig.next(ranges), 201);
    ASSERT_TRUE(rig.emu.waitForScans(rig.emu.scansSent() + 2, kWait));

    rig.ctrl.setCaptureRange(44, 725);
    EXPECT_EQ(rig.ctrl.waitForScan(0), -1);  // stopped, queue emptied
    EXPECT_FALSE(rig.emu.streaming());
    ASSERT_EQ(rig.next(ranges), 726);
    const std::vector<std::string> commands = rig.emu.receivedCommands();
    const std::vector<std::string> tail(commands.end() - 3, commands.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"MD0100020001000", "QT", "MD0044072501000"}));
}

TEST(PyxCtrlEmulator, TimestampsTrackTheHostClockAfterSync) {
    Rig rig(model("PYX-K7QB"));
    ASSERT_EQ(rig.failure, "");
    int delay = -1;
    ASSERT_TRUE(rig.ctrl.syncTimestamp(vlo::ticks(), &delay)) << rig.ctrl.what();
    EXPECT_GE(delay, 0);
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    // One scan per request, so that the emulator's last scan is the one
    // delivered.
    rig.ctrl.setCaptureTimes(1);
    std::vector<long> ranges;
    for (int i = 0; i < 3; ++i) {
        long ts = 0;
        ASSERT_GT(rig.next(ranges, &ts), 0);
        // When the sensor stamped the scan, in host time: now, less the
        // sensor time passed since the stamp.
        const long host = vlo::ticks();
        const long age =
            (rig.emu.sensorTime() - rig.emu.lastScanTimestamp() + (1L << 24)) % (1L << 24);
        // The sync subtracts the whole measured exchange time, while the
        // sensor stamped its time somewhere inside that exchange: the error
        // is at most that delay (large on a loaded machine), plus jitter.
        EXPECT_NEAR(static_cast<double>(ts), static_cast<double>(host - age), 15.0 + delay);
    }
}

TEST(PyxCtrlEmulator, HangupMidStreamThenReconnect) {
    pyxemu::SensorEmulator emu(model("PYX-K7QB", true));
    ASSERT_TRUE(emu.startPty());
    PyxCtrl ctrl;
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    ctrl.setCaptureMode(vlo::AutoCapture);
    // Armed before the stream starts, because an unpaced emulator could otherwise be past the
    // third scan already.
    emu.hangupAfter(3);
    std::vector<long> ranges;
    EXPECT_EQ(ctrl.capture(ranges), 0);
    int results = 0;
    while (ctrl.waitForScan(kWait) == 1) {
        EXPECT_GT(ctrl.capture(ranges), 0);
        ++results;
    }
    // Only an upper bound holds: scans arrive unpaced, and a reader that falls behind loses some
    // of them.
    EXPECT_LE(results, 3);
    EXPECT_EQ(ctrl.waitForScan(kWait), -1);  // the thread has ended
    EXPECT_GE(ctrl.capture(ranges), 0);      // no crash, no error
    // Either a scan or an ended stream is acceptable here; 0 would mean that the wait ran its full
    // time with no outcome.
    EXPECT_NE(ctrl.waitForScan(kWait), 0);   // and no hang

    pyxemu::SensorEmulator second(model("ZOL-M2RC"));
    ASSERT_TRUE(second.startPty());
    // The same controller is connected again with no explicit disconnect after the hangup.
    ASSERT_TRUE(ctrl.connect(second.devicePath().c_str(), 115200)) << ctrl.what();
    EXPECT_EQ(ctrl.parameter().model.substr(0, 8), "ZOL-M2RC");
    // The 0 shows that the streaming mode outlived the reconnect, since in the default mode this
    // call would have returned the scan itself.
    ASSERT_EQ(ctrl.capture(ranges), 0);
    ASSERT_EQ(ctrl.waitForScan(kWait), 1);
    // 1081 entries are steps 0 to 1080. The range follows the newly connected model and is not
    // left at the 726 of the first one.
    EXPECT_EQ(ctrl.capture(ranges), 1081);
}

TEST(PyxCtrlEmulator, StalledSensorEndsTheThreadAfterItsTimeout) {
    Rig rig(model("PYX-K7QB"));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    rig.emu.stallAfter(2);
    std::vector<long> ranges;
    EXPECT_EQ(rig.ctrl.capture(ranges), 0);
    int got = 0;
    int r;
    while ((r = rig.ctrl.waitForScan(kWait)) == 1) {
        rig.ctrl.capture(ranges);
        ++got;
    }
    EXPECT_EQ(r, -1);
    EXPECT_LE(got, 2);
}

// Another thread sees which rate a connect to a silent sensor is trying, and
// 0 again once the connect has given up.
TEST(PyxCtrlEmulator, ProbingRateShowsTheRateBeingTried) {
    pyxemu::EmulatorOptions options = model("PYX-K7QB");
    // With a limit of 0 the emulator is silent from the start, so connect() gets no answer at any
    // rate.
    options.stall_after = 0;
    pyxemu::SensorEmulator emu(options);
    ASSERT_TRUE(emu.startPty());
    PyxCtrl ctrl;
    EXPECT_EQ(ctrl.probingRate(), 0);
    std::atomic<bool> done{false};
    // A plain bool is enough: the other thread writes it, and it is read here only after join().
    bool connected = true;
    std::thread connecting([&] {
        connected = ctrl.connect(emu.devicePath().c_str(), 115200);
        done = true;
    });
    std::vector<long> seen;
    while (!done) {
        const long rate = ctrl.probingRate();
        // Zero and repeats are skipped, so the list holds one entry per change of rate. A rate
        // tried for less than the 2 ms between polls could be missed.
        if (rate != 0 && (seen.empty() || seen.back() != rate)) {
            seen.push_back(rate);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    connecting.join();
    EXPECT_FALSE(connected);
    // The rate passed to connect() is tried first, then the other two, each once.
    EXPECT_EQ(seen, (std::vector<long>{115200, 19200, 38400}));
    EXPECT_EQ(ctrl.probingRate(), 0);
}

TEST(PyxCtrlEmulator, TeardownWhileStreamingAndAfterTheLineWentDead) {
    pyxemu::SensorEmulator emu(model("PYX-K7QB"));
    ASSERT_TRUE(emu.startPty());
    {
        PyxCtrl ctrl;
        ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200));
        ctrl.setCaptureMode(vlo::IntensityCapture);
        std::vector<long> ranges;
        ctrl.capture(ranges);
        // Waiting for a scan makes sure that the destructor meets a stream that is really running.
        ASSERT_EQ(ctrl.waitForScan(kWait), 1);
    }  // destroyed mid-stream
    // The destructor has to stop the sensor itself, and QT must be the last thing it sends.
    EXPECT_EQ(emu.receivedCommands().back(), "QT");
    EXPECT_FALSE(emu.streaming());

    // Held by pointer so that ownership can be moved into the teardown thread below.
    auto ctrl = std::make_unique<PyxCtrl>();
    ASSERT_TRUE(ctrl->connect(emu.devicePath().c_str(), 115200));
    ctrl->setCaptureMode(vlo::AutoCapture);
    std::vector<long> ranges;
    ctrl->capture(ranges);
    ASSERT_EQ(ctrl->waitForScan(kWait), 1);
    emu.stop();  // the line goes away under a running stream
    // Destroyed on a thread of its own that owns all it touches, so that a
    // teardown that hangs fails here instead of hanging the suite.
    std::promise<void> done;
    // The future must be taken before the promise is moved into the lambda.
    std::future<void> ended = done.get_future();
    std::thread teardown([owned = std::move(ctrl), done = std::move(done)]() mutable {
        owned.reset();
        done.set_value();
    });
    const bool returned =
        ended.wait_for(std::chrono::milliseconds(kWait)) == std::future_status::ready;
    if (returned) {
        teardown.join();
    } else {
        // Destroying a joinable std::thread would terminate the whole program. Detaching is
        // possible because the lambda owns the controller and the promise and refers to no local
        // of this test.
        teardown.detach();
    }
    EXPECT_TRUE(returned) << "the teardown after the line went dead did not return";
}

TEST(PyxCtrlEmulator, StressSettingsChangedWhileStreaming) {
    Rig rig(model("PYX-K7QB", true));
    ASSERT_EQ(rig.failure, "");
    rig.ctrl.setCaptureMode(vlo::AutoCapture);
    std::vector<long> ranges;
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        const int first = 44 + i;
        const int group = 1 + i % 3;
        const int skips = i % 2;
        switch (i % 4) {
            case 0:
                rig.ctrl.setCaptureRange(first, 725);
                break;
            case 1:
                rig.ctrl.setLineGroup(group);
                break;
            case 2:
                rig.ctrl.setFrameSkips(skips);
                break;
            default:
                rig.ctrl.setBufferDepth(i % 5);
                rig.ctrl.setCaptureMode(i % 8 == 3 ? vlo::IntensityCapture : vlo::AutoCapture);
                break;
        }
        if (i % 5 == 4) {
            // Stopped again before the request was even answered.
            EXPECT_EQ(rig.ctrl.capture(ranges), 0);
            continue;
        }
        ASSERT_GT(rig.next(ranges), 0) << rig.ctrl.what();
        EXPECT_GE(rig.ctrl.remainingCaptureTimes(), 0);
    }
    rig.ctrl.stopCapture();
    EXPECT_EQ(rig.emu.receivedCommands().back(), "QT");
    // Every stream request was stopped before the next one went out.
    bool open = false;
    int requests = 0;
    for (const std::string& c : rig.emu.receivedCommands()) {
        if (c.rfind("MD", 0) == 0 || c.rfind("ME", 0) == 0) {
            EXPECT_FALSE(open) << c;
            open = true;
            ++requests;
        } else if (c == "QT") {
            open = false;
        }
    }
    EXPECT_GE(requests, 96);
}

}  // namespace
