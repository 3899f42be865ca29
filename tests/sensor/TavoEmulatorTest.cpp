// TavoHandler against the sensor emulator on a pseudo-terminal, through the
// real serial port.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ParameterCheck.h"
#include "SensorEmulator.h"
#include "connections/SerialCtrl.h"
#include "sensor/SensorParameter.h"
#include "sensor/TavoHandler.h"

namespace {

using vlo::TavoHandler;

// The emulator, the port and the handler of one link. The handler is given a pointer to port, so
// the declaration order matters: members are destroyed in reverse, the handler first, then the
// port, and the emulator last.
struct Link {
    pyxemu::SensorEmulator emulator;
    vlo::SerialCtrl port;
    TavoHandler tavo;

    // Only wires the handler to the port; nothing is opened before up() runs.
    explicit Link(const pyxemu::EmulatorOptions& options) : emulator(options) {
        tavo.setConnection(&port);
    }

    // Starts the emulator and brings the link up at rate.
    ::testing::AssertionResult up(long rate) {
        // The pseudo-terminal has to exist first, because connect() opens the path that the
        // emulator reports.
        if (!emulator.startPty()) {
            return ::testing::AssertionFailure() << "emulator: " << emulator.what();
        }
        if (!tavo.connect(emulator.devicePath().c_str(), rate)) {
            return ::testing::AssertionFailure() << "connect: " << tavo.what();
        }
        return ::testing::AssertionSuccess();
    }

    // The sensor's parameters over the link: that it carries a reply.
    ::testing::AssertionResult parameters(vlo::SensorParameter& p) {
        if (!tavo.loadParameter(p)) {
            return ::testing::AssertionFailure() << "PP: " << tavo.what();
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult answers() {
        // The values are dropped; only whether the PP reply loads counts.
        vlo::SensorParameter p;
        return parameters(p);
    }
};

// Sets the model and the sensor's starting rate and leaves the other options at their defaults,
// which single tests then override.
pyxemu::EmulatorOptions options(long baud, const std::string& model = "PYX-K7QB") {
    pyxemu::EmulatorOptions o;
    o.model = model;
    o.baud = baud;
    return o;
}

// Each case starts the sensor at one rate and asks for another. Both ends are compared afterwards,
// since a port that moved without the sensor, or the reverse, would leave a dead link.
TEST(TavoEmulator, LinkSetupFindsTheSensorAndMovesItToTheRequestedRate) {
    struct Case {
        long sensor_at;
        long requested;
    };
    const Case cases[] = {
        {115200, 115200}, {19200, 115200}, {38400, 115200}, {115200, 57600}, {38400, 19200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sensor_at) + " -> " + std::to_string(c.requested));
        // A new link per case, because the case before has left its emulator at the requested
        // rate.
        Link link(options(c.sensor_at));
        ASSERT_TRUE(link.up(c.requested));
        EXPECT_EQ(link.port.baudrate(), c.requested);
        EXPECT_EQ(link.emulator.currentBaudrate(), c.requested);
        EXPECT_EQ(link.tavo.laserState(), TavoHandler::LaserOff);
        EXPECT_TRUE(link.answers());  // at the new rate
    }
}

// Starts the sensor in a state that a plain QT exchange does not expect and checks that connect()
// alone brings it back to answering PP.
TEST(TavoEmulator, OldProtocolTimestampModeAndRunningStreamAreRecovered) {
    struct Case {
        const char* name;
        pyxemu::EmulatorOptions options;
    };
    pyxemu::EmulatorOptions old_protocol = options(115200);
    old_protocol.protocol = "1.1";
    pyxemu::EmulatorOptions timestamp_mode = options(115200);
    timestamp_mode.timestamp_mode = true;
    pyxemu::EmulatorOptions streaming = options(115200);
    streaming.start_streaming = true;
    pyxemu::EmulatorOptions streaming_slow = options(38400);
    streaming_slow.start_streaming = true;
    const Case cases[] = {
        {"TAVO 1.1", old_protocol},
        {"time-stamp mode", timestamp_mode},
        {"streaming", streaming},
        {"streaming at 38400", streaming_slow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(c.options);
        // The rate asked for is the sensor's own, so the recovery is tested without a rate change
        // mixed in.
        ASSERT_TRUE(link.up(c.options.baud));
        EXPECT_EQ(link.port.baudrate(), c.options.baud);
        vlo::SensorParameter p;
        EXPECT_TRUE(link.parameters(p));
        // 725 is this model's last step, which shows that the reply was decoded and not merely
        // received.
        EXPECT_EQ(p.last_step, 725);
        EXPECT_FALSE(link.emulator.streaming());
    }
}

// The stream is noise at the first probe rate and never pauses there; at its
// own rate the probe stops it.
TEST(TavoEmulator, StreamAtAnotherRateIsFoundAtItsOwnRate) {
    pyxemu::EmulatorOptions o = options(19200);
    o.start_streaming = true;
    Link link(o);
    // The sensor is found at 19200 and then moved up, so both ends finish at 115200 with the
    // stream stopped.
    ASSERT_TRUE(link.up(115200));
    EXPECT_EQ(link.port.baudrate(), 115200);
    EXPECT_EQ(link.emulator.currentBaudrate(), 115200);
    EXPECT_FALSE(link.emulator.streaming());
    EXPECT_TRUE(link.answers());
}

TEST(TavoEmulator, ParametersAndVersionOfEachModel) {
    struct Case {
        const char* model;
        vlo::SensorParameter p;
    };
    // The numbers follow the order of the PP lines: minimum and maximum distance, steps per
    // revolution, first, last and front step, scan speed.
    const Case cases[] = {
        {"PYX-K7QB", {"PYX-K7QB(Quorvi LTD.)", 20, 5600, 1024, 44, 725, 384, 600}},
        {"ZOL-M2RC", {"ZOL-M2RC(Quorvi LTD.)", 100, 30000, 1440, 0, 1080, 540, 2400}},
        {"PYX-B2", {"PYX-B2(Quorvi LTD.)", 20, 5600, 1024, 44, 725, 384, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Link link(options(115200, c.model));
        ASSERT_TRUE(link.up(115200));
        vlo::SensorParameter p;
        ASSERT_TRUE(link.parameters(p));
        EXPECT_TRUE(pyxtest::sameParameter(p, c.p));

        std::vector<std::string> lines;
        ASSERT_TRUE(link.tavo.versionLines(lines)) << link.tavo.what();
        // An ASSERT, because the next check indexes lines[1].
        ASSERT_EQ(lines.size(), 5u);
        // A version line keeps its checksum character at the end, so the last character is cut off
        // before the comparison.
        EXPECT_EQ(lines[1].substr(0, lines[1].size() - 1),
                  std::string("PROD:") + c.model + " laser range sensor;");
    }
}

TEST(TavoEmulator, TimestampCommands) {
    Link link(options(115200));
    ASSERT_TRUE(link.up(115200));
    long t = -1;
    EXPECT_FALSE(link.tavo.sensorTimestamp(t));  // not in time-stamp mode
    EXPECT_STREQ(link.tavo.what(), "TM1 fail.");
    ASSERT_TRUE(link.tavo.setTimestampMode(true));
    ASSERT_TRUE(link.tavo.sensorTimestamp(t)) << link.tavo.what();
    EXPECT_GE(t, 0);
    // The time stamp travels as four characters of six bits each, which makes 24 bits and a
    // largest value of 16777215.
    EXPECT_LT(t, 1L << 24);
    EXPECT_TRUE(link.tavo.setTimestampMode(false));
    // The laser is checked on the emulator too, so a handler that only changed its own state would
    // fail.
    EXPECT_TRUE(link.tavo.laserOn(true, false));
    EXPECT_TRUE(link.emulator.laserOn());
    EXPECT_TRUE(link.tavo.laserOn(false, false));
    EXPECT_FALSE(link.emulator.laserOn());
}

// Each request's decoded values against what the emulator says it sent.
TEST(TavoEmulator, ScanRepliesDecodeToWhatTheSensorSent) {
    struct Case {
        const char* model;
        std::string request;
        vlo::CaptureType type;  // of the scan reply
        int group;              // steps per value
        bool intensity;         // distance and intensity alternate
        bool paired;            // one distance/intensity pair per two steps
    };
    // GS comes back as TypeGD and MS as TypeMD: the type names the family of the reply, not the
    // two letters of the request.
    const Case cases[] = {
        {"PYX-K7QB", "GD0044072501\r", vlo::TypeGD, 1, false, false},
        {"PYX-K7QB", "GD0100050003\r", vlo::TypeGD, 3, false, false},
        {"PYX-K7QB", "GS0044072501\r", vlo::TypeGD, 1, false, false},
        {"PYX-K7QB", "MD0044072501001\r", vlo::TypeMD, 1, false, false},
        {"PYX-K7QB", "MS0044072502001\r", vlo::TypeMD, 2, false, false},
        {"PYX-K7QB", "MD00440725FF001\r", vlo::TypeMD, 1, true, true},
        {"ZOL-M2RC", "ME0000108001001\r", vlo::TypeME, 1, true, false},
        {"ZOL-M2RC", "ME0100090004001\r", vlo::TypeME, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Link link(options(115200, c.model));
        ASSERT_TRUE(link.up(115200));
        // Characters 2 to 5 hold the first step and 6 to 9 the last, both decimal with leading
        // zeros: "MD0044072501001" gives 44 and 725.
        const int first = std::stoi(c.request.substr(2, 4));
        const int last = std::stoi(c.request.substr(6, 4));
        const bool stream = c.type != vlo::TypeGD;
        // The single-scan requests get the laser switched on beforehand; the M requests are sent
        // without that.
        if (!stream) {
            ASSERT_TRUE(link.tavo.laserOn(true, false)) << link.tavo.what();
        }

        ASSERT_EQ(link.tavo.send(c.request.data(), c.request.size()),
                  static_cast<int>(c.request.size()));
        std::vector<long> data;
        long timestamp = -1;
        int remain = -5, total = -5;
        // An M request is answered twice, first by an acknowledgement without data and then by the
        // scan. The requests here end in 01, hence the total of 1.
        if (stream) {
            ASSERT_EQ(link.tavo.receiveCaptureData(data, &timestamp, &remain, &total),
                      vlo::TypeMxAck);
            EXPECT_EQ(total, 1);
        }
        ASSERT_EQ(link.tavo.receiveCaptureData(data, &timestamp, &remain, &total), c.type)
            << link.tavo.what();
        // The only scan of a count of one leaves nothing to come, so remain is 0; a GD or GS echo
        // has no count field and gives -1.
        EXPECT_EQ(remain, stream ? 0 : -1);
        EXPECT_EQ(timestamp, link.emulator.lastScanTimestamp());

        const std::vector<long> ranges = link.emulator.lastScanRanges();
        const std::vector<long> intensities = link.emulator.lastScanIntensities();
        // The emulator's ranges are indexed by absolute step from 0 up to and including the last,
        // hence the size of last + 1.
        ASSERT_EQ(ranges.size(), static_cast<std::size_t>(last) + 1);
        ASSERT_GE(data.size(), static_cast<std::size_t>(first));
        // The handler fills the steps before the first requested one with zeros, so that the data
        // begins at step 0.
        for (int i = 0; i < first; ++i) {
            ASSERT_EQ(data[static_cast<std::size_t>(i)], 0) << i;
        }

        // One entry per value of the wire, each value as many times as the
        // handler repeats it (the cluster count, 1 for the paired layout).
        const int per_value = c.paired ? 1 : c.group;
        const int steps_per_value = c.paired ? 2 : c.group;
        const int values_per_cluster = c.intensity ? 2 : 1;
        // Rounds up, since a last incomplete cluster still sends a value. Steps 100 to 500 by 3
        // give (400 + 3) / 3 = 134, and steps 44 to 725 in pairs give (681 + 2) / 2 = 341.
        const int clusters = (last - first + steps_per_value) / steps_per_value;
        ASSERT_EQ(data.size(),
                  static_cast<std::size_t>(first) +
                      static_cast<std::size_t>(clusters * values_per_cluster * per_value));
        int nonzero = 0;
        for (int k = 0; k < clusters; ++k) {
            // The position in the sensor's scan and the one in the data drift apart when
            // intensities are interleaved. For ME from step 100 with clusters of 4, k = 1 is step
            // 104 but data index 108, as four distances and four intensities came before.
            const std::size_t step = static_cast<std::size_t>(first + k * steps_per_value);
            const std::size_t at =
                static_cast<std::size_t>(first + k * values_per_cluster * per_value);
            for (int r = 0; r < per_value; ++r) {
                ASSERT_EQ(data[at + r], ranges[step]) << "step " << step;
                if (c.intensity) {
                    ASSERT_EQ(data[at + per_value + r], intensities[step]) << "step " << step;
                }
            }
            nonzero += ranges[step] != 0;
        }
        EXPECT_GT(nonzero, clusters / 2);  // a real scene, not an empty one
    }
}

// As the controller runs it: one thread reads the stream, another stops it.
TEST(TavoEmulator, StopFromAnotherThreadIsMetInTheStream) {
    pyxemu::EmulatorOptions o = options(115200);
    o.unpaced = true;
    Link link(o);
    ASSERT_TRUE(link.up(115200));
    // The count 00 at the end asks for a stream without end, so only the stop can finish the
    // reader.
    const std::string request = "MD0044072501000\r";
    ASSERT_EQ(link.tavo.send(request.data(), request.size()), static_cast<int>(request.size()));

    // Atomic because this thread polls it while the reader counts. The plain variables below are
    // written by the reader and read here only after join().
    std::atomic<int> scans{0};
    int total = -5, remain = -5;
    bool sizes_right = true;
    vlo::CaptureType last = vlo::TypeUnknown;
    std::thread reader([&] {
        std::vector<long> data;
        for (;;) {
            last = link.tavo.receiveCaptureData(data, nullptr, &remain, &total);
            if (last == vlo::TypeMD) {
                ++scans;
                // Steps 0 to 725 make 726 entries, the zeros before step 44 included.
                sizes_right = sizes_right && data.size() == 726u;
            } else if (last != vlo::TypeMxAck) {
                break;
            }
        }
    });
    // Stop only once the reader has seen the stream start, as the
    // controller's stop follows its first capture.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (scans < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // An EXPECT and not an ASSERT: returning here would destroy a joinable thread, which ends the
    // whole program.
    EXPECT_GE(scans, 2);
    EXPECT_TRUE(link.tavo.isStreaming());
    EXPECT_TRUE(link.tavo.laserOn(false, false));  // only writes QT
    reader.join();

    // The reader meets the QT echo, which is reported as TypeUnknown and sets remain to 0. The
    // total of 0 comes from the acknowledgement of the request with count 00.
    EXPECT_EQ(last, vlo::TypeUnknown);
    EXPECT_GE(scans, 1);
    EXPECT_TRUE(sizes_right);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(remain, 0);
    EXPECT_FALSE(link.tavo.isStreaming());
    EXPECT_EQ(link.tavo.laserState(), TavoHandler::LaserOff);
    EXPECT_FALSE(link.emulator.streaming());
}

}  // namespace
