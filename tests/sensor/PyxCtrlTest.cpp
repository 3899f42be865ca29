// The controller's own logic on a byte-scripted connection: requests, the
// intensity split, conversions and the timestamp arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "ScriptedConnection.h"
#include "TavoWire.h"
#include "TypicalParameter.h"
#include "sensor/PyxCtrl.h"
#include "sensor/RawAutoCapture.h"
#include "sensor/RawIntensityCapture.h"
#include "sensor/RawManualCapture.h"
#include "sensor/TavoHandler.h"

namespace {

using vlo::PyxCtrl;

// The low six bits of the byte sum, moved up by 0x30, so the result lies in 0x30-0x6f and can't be
// mistaken for a line feed. For "00": 0x30 + 0x30 = 0x60, masked to 0x20, plus 0x30 gives 'P'. The
// loop reads unsigned chars, so bytes above 0x7f don't enter the sum as negative numbers.
char checksumOf(const std::string& s) {
    unsigned sum = 0;
    for (unsigned char c : s) {
        sum += c;
    }
    return static_cast<char>((sum & 0x3f) + 0x30);
}

// Makes one checked line of a reply: withSum("00") is "00P" and a line feed. Echo lines are built
// without it, since they carry no checksum.
std::string withSum(const std::string& s) {
    return s + checksumOf(s) + "\n";
}

// Writes the value as base-64 digits, the highest first, each digit being six bits plus '0'. 5000
// in four characters has the digits 0, 1, 14, 8 and becomes "01>8". Bits that don't fit are
// dropped silently: three characters hold at most 262143, four hold 24 bits.
std::string encode(long value, int chars) {
    std::string out(static_cast<std::size_t>(chars), '0');
    for (int i = chars - 1; i >= 0; --i) {
        // Filled from the right, because each shift by six bits brings the next higher digit down.
        out[static_cast<std::size_t>(i)] = static_cast<char>('0' + (value & 0x3f));
        value >>= 6;
    }
    return out;
}

// A scan reply: echo, status 00, timestamp, the values in lines of 64
// characters, the empty line.
std::string scanReply(const std::string& echo, long timestamp, const std::vector<long>& values) {
    // The timestamp takes four characters and each distance three. The caller's echo goes in as it
    // stands, so it has to match the request that the test makes the controller send.
    std::string reply = echo + "\n" + withSum("00") + withSum(encode(timestamp, 4));
    std::string chars;
    for (long v : values) {
        chars += encode(v, 3);
    }
    // 64 is no multiple of 3, so values straddle lines: the 22nd starts with the 64th character of
    // the first line and ends in the second. A decoder has to join the lines, less their
    // checksums, before it cuts out values. With no values the loop adds nothing and the reply
    // ends after its timestamp.
    for (std::size_t i = 0; i < chars.size(); i += 64) {
        reply += withSum(chars.substr(i, 64));
    }
    return reply + "\n";
}

// Only the model varies. The other values are relied on further down: DMIN 20 is the limit below
// which an intensity becomes 0, AMAX 725 the last step, and SCAN 600 gives a scan period of 100
// ms.
std::string ppReply(const std::string& model) {
    return "PP\n" + withSum("00") + withSum("MODL:" + model + ";") + withSum("DMIN:20;") +
           withSum("DMAX:5600;") + withSum("ARES:1024;") + withSum("AMIN:44;") +
           withSum("AMAX:725;") + withSum("AFRT:384;") + withSum("SCAN:600;") + "\n";
}

// A controller connected to a scripted sensor of the given model.
struct Scripted {
    // Declared before the controller, so it is destroyed after it: the controller holds a plain
    // pointer to this connection and may still use it while it is torn down.
    pyxtest::ScriptedConnection con;
    PyxCtrl ctrl;

    explicit Scripted(const std::string& model = "PYX-K7QB(scripted)") {
        // Both answers have to be in place before connect(), which sends QT and then PP and fails
        // without them. A constructor can't use ASSERT, so a failed connect is kept as text that
        // each test checks first.
        con.onSend("QT\r", "QT\n" + withSum("00") + "\n", -1);
        con.onSend("PP\r", ppReply(model), -1);
        ctrl.setConnection(&con);
        if (!ctrl.connect("scripted", 115200)) {
            failure = std::string("connect: ") + ctrl.what();
        }
    }
    std::string failure;  // why the set-up failed; empty once connected
    // Needs a connect that succeeded: with fewer than two recorded sends the erased range would
    // reach past the end. That is one more reason to check failure before calling this.
    std::vector<std::string> sendsAfterConnect() const {
        std::vector<std::string> all = con.sends();
        all.erase(all.begin(), all.begin() + 2);  // QT, PP
        return all;
    }
};

// The widths of the fields, shown at their limits: two steps of four digits, a cluster count of
// two, and for streams one digit of frame skips and two of capture times. MD0044072501000 reads
// 0044, 0725, 01, 0, 00. The reason is shared by all calls and has to be still empty at the end.
TEST(PyxCtrlRequest, ExactRequestsForValuesInTheirFields) {
    std::string reason;
    EXPECT_EQ(vlo::RawManualCapture::request(0, 768, 1, &reason), "GD0000076801\r");
    EXPECT_EQ(vlo::RawManualCapture::request(9999, 9999, 99, &reason), "GD9999999999\r");
    EXPECT_EQ(vlo::RawAutoCapture::request(44, 725, 1, 0, 0, &reason), "MD0044072501000\r");
    EXPECT_EQ(vlo::RawAutoCapture::request(0, 9999, 99, 9, 99, &reason), "MD0000999999999\r");
    // The model chooses the form. PYX-K7QB gets MD with FF in place of the cluster count, while
    // ZOL-M2RC gets ME with the count kept.
    EXPECT_EQ(vlo::RawIntensityCapture::request("PYX-K7QB", 44, 725, 1, 0, 0, &reason),
              "MD00440725FF000\r");
    EXPECT_EQ(vlo::RawIntensityCapture::request("ZOL-M2RC", 44, 725, 1, 0, 0, &reason),
              "ME0044072501000\r");
    // The FF request carries no cluster count, so an odd one does not matter.
    EXPECT_EQ(vlo::RawIntensityCapture::request("PYX-K7QB", 44, 725, 500, 2, 3, &reason),
              "MD00440725FF203\r");
    EXPECT_TRUE(reason.empty());
}

// A value too wide for its field would shift all digits behind it and ask for something else, so
// the builders return an empty string and name the field instead. The smallest int is included
// because it has no positive counterpart and is the longest to print.
TEST(PyxCtrlRequest, ValuesOutsideTheirFieldsBuildNoRequest) {
    struct Case {
        int first, last, group, skips, times;
        const char* field;
    } cases[] = {
        {-1, 725, 1, 0, 0, "first step -1"},
        {0, 10000, 1, 0, 0, "last step 10000"},
        {0, 725, 100, 0, 0, "cluster count 100"},
        {0, 725, -1, 0, 0, "cluster count -1"},
        {0, 725, 1, 10, 0, "frame skips 10"},
        {0, 725, 1, 0, 100, "capture times 100"},
        {0, 725, 1, 0, -5, "capture times -5"},
        {std::numeric_limits<int>::min(), 0, 1, 0, 0, "first step -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::string reason;
        EXPECT_EQ(vlo::RawAutoCapture::request(c.first, c.last, c.group, c.skips, c.times, &reason),
                  "");
        // rfind with position 0 tests for a prefix: the reason has to begin with the field and the
        // value that was refused.
        EXPECT_EQ(reason.rfind(c.field, 0), 0u) << reason;
        reason.clear();
        // ZOL-M2RC is used here because its ME request carries the cluster count. With PYX-K7QB
        // the row with cluster count 100 would build a valid FF request.
        EXPECT_EQ(vlo::RawIntensityCapture::request("ZOL-M2RC", c.first, c.last, c.group, c.skips,
                                                    c.times, &reason),
                  "");
        EXPECT_FALSE(reason.empty());
    }
    std::string reason;
    EXPECT_EQ(vlo::RawManualCapture::request(0, 725, 100, &reason), "");
    EXPECT_EQ(reason, "cluster count 100 is outside 0-99.");
    // Skips and count are not part of a GD request.
    EXPECT_EQ(vlo::RawIntensityCapture::request("PYX-B2", 0, 725, 1, 0, 0, &reason), "");
    EXPECT_EQ(reason, "This pyx is not support intensity capture.");
}

// A raw scan holds first leading zeros, then distance and intensity in turn, each repeated group
// times. The split gives each pair group * span steps in both results. In "ff odd first" the pair
// 500, 1200 fills steps 1 and 2 of both. A distance below the minimum of 20 keeps its range but
// gets intensity 0, as 15 does there.
TEST(PyxCtrlIntensity, SplitIndexedByStep) {
    struct Case {
        const char* name;
        std::vector<long> raw;
        int first, group, span;
        std::vector<long> ranges, intensity;
    } cases[] = {
        // The example pair layout: two ME pairs from step 0.
        {"me from 0", {500, 1200, 10, 900}, 0, 1, 1, {500, 10}, {1200, 0}},
        // Leading zeros are not pairs: step 3 keeps its own values.
        {"me odd first",
         {0, 0, 0, 500, 1200, 600, 1300},
         3,
         1,
         1,
         {0, 0, 0, 500, 600},
         {0, 0, 0, 1200, 1300}},
        // Cluster 3: every value repeated three times by the decoder.
        {"me cluster 3",
         {0, 0, 500, 500, 500, 1200, 1200, 1200, 700, 700, 700, 1300, 1300, 1300},
         2,
         3,
         3,
         {0, 0, 500, 500, 500, 700, 700, 700},
         {0, 0, 1200, 1200, 1200, 1300, 1300, 1300}},
        // FF: one pair for two steps, from an odd first step.
        {"ff odd first",
         {0, 500, 1200, 15, 900},
         1,
         1,
         2,
         {0, 500, 500, 15, 15},
         {0, 1200, 1200, 0, 0}},
        // A lone last distance keeps its range, with intensity 0.
        {"odd tail", {500, 1200, 700}, 0, 1, 1, {500, 700}, {1200, 0}},
        {"odd tail ff",
         {0, 0, 500, 1200, 700},
         2,
         1,
         2,
         {0, 0, 500, 500, 700, 700},
         {0, 0, 1200, 1200, 0, 0}},
        // Only the leading zeros arrived.
        {"no values", {0, 0, 0}, 3, 1, 1, {0, 0, 0}, {0, 0, 0}},
        {"empty", {}, 44, 1, 1, {}, {}},
    };
    // Not const, because splitIntensity() rewrites the raw values in place into the ranges.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a stale value, so a split that only appended would show, also in the empty
        // case, where the result has to be empty.
        std::vector<long> intensity{99};
        vlo::RawIntensityCapture::splitIntensity(c.raw, intensity, c.first, c.group, c.span, 20);
        EXPECT_EQ(c.raw, c.ranges);
        EXPECT_EQ(intensity, c.intensity);
    }
}

// No connection is needed: setParameter() alone feeds the conversions. Step 384 is the front, and
// 640 lies 256 steps further, a quarter of a turn of 1024 steps, hence pi/2. The scan period is
// 60000 / 600 = 100 ms.
TEST(PyxCtrlConversions, StepsAnglesAndPeriods) {
    PyxCtrl ctrl;
    EXPECT_STREQ(ctrl.what(), "no error.");
    EXPECT_EQ(ctrl.captureMode(), vlo::ManualCapture);
    vlo::SensorParameter p = pyxtest::typicalParameter();
    ctrl.setParameter(p);
    EXPECT_EQ(ctrl.scanPeriodMsec(), 100);
    EXPECT_EQ(ctrl.scanStepCount(), 726);
    EXPECT_DOUBLE_EQ(ctrl.stepToRadian(384), 0.0);
    EXPECT_NEAR(ctrl.stepToRadian(640), M_PI / 2, 1e-12);
    EXPECT_EQ(ctrl.radianToStep(M_PI / 2), 640);
    // -0.001 rad is about -0.16 steps. Truncated, that is 0 steps from the front; rounded down it
    // would give 383.
    EXPECT_EQ(ctrl.radianToStep(-0.001), 384);  // toward zero, not down
    const double inf = std::numeric_limits<double>::infinity();
    // Converting a double that doesn't fit an int is undefined in C++, so the limits 0 and
    // last_step have to be applied before the conversion. NaN compares false with both limits and
    // needs a case of its own: it gives the front step.
    for (double rad : {-1e300, -inf}) {
        EXPECT_EQ(ctrl.radianToStep(rad), 0);
    }
    for (double rad : {1e300, inf}) {
        EXPECT_EQ(ctrl.radianToStep(rad), 725);
    }
    EXPECT_EQ(ctrl.radianToStep(std::nan("")), 384);

    // A speed of zero or less can't be divided into a period. The result is 1 ms, so callers that
    // multiply or divide by the period still get a usable number.
    for (int rpm : {0, -600}) {
        p.scan_rpm = rpm;
        ctrl.setParameter(p);
        EXPECT_EQ(ctrl.scanPeriodMsec(), 1);
    }
    // A sensor that reported nothing sensible: still defined results.
    p = vlo::SensorParameter();
    // With both steps at the largest int, adding the angle's steps to the front step, or 1 to the
    // last step, would overflow. Both results have to stop at the largest int.
    p.front_step = std::numeric_limits<int>::max();
    p.last_step = std::numeric_limits<int>::max();
    ctrl.setParameter(p);
    EXPECT_EQ(ctrl.radianToStep(1.0), std::numeric_limits<int>::max());
    EXPECT_EQ(ctrl.scanStepCount(), std::numeric_limits<int>::max());
    // The upper limit now lies below the lower one, and the lower one, 0, wins.
    p.last_step = -1;
    ctrl.setParameter(p);
    EXPECT_EQ(ctrl.radianToStep(0.5), 0);
}

TEST(PyxCtrlScripted, ConnectReadsParametersAndModel) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    const vlo::SensorParameter p = s.ctrl.parameter();
    EXPECT_EQ(p.model, "PYX-K7QB(scripted)");
    EXPECT_EQ(p.min_distance, 20);
    EXPECT_EQ(p.last_step, 725);
    EXPECT_TRUE(s.ctrl.isConnected());
    EXPECT_EQ(s.ctrl.connection(), &s.con);
}

// No rule is scripted, since the connection itself refuses. The text has to travel from the
// connection up to the controller's what().
TEST(PyxCtrlScripted, ConnectFailureTakesTheHandlersText) {
    pyxtest::ScriptedConnection con;
    con.setConnectResult(false);
    PyxCtrl ctrl;
    ctrl.setConnection(&con);
    EXPECT_FALSE(ctrl.connect("nowhere", 115200));
    EXPECT_STREQ(ctrl.what(), "scripted connect failure.");
}

TEST(PyxCtrlScripted, ManualCaptureSendsOneGdPerCall) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.ctrl.setCaptureRange(0, 768);
    // Steps 0-768 are 769 values, more than the 725 reported as last step allows: a reply is
    // measured against the request, not against the sensor's parameters. The odd value at index 10
    // shows that results are indexed by step.
    std::vector<long> values(769, 1000);
    values[10] = 42;
    s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
    s.con.onSend("GD", scanReply("GD0000076801", 1234, values), 2);
    std::vector<long> ranges;
    long ts = -7;
    ASSERT_EQ(s.ctrl.capture(ranges, &ts), 769);
    EXPECT_EQ(ranges[10], 42);
    EXPECT_EQ(ts, 1234);
    ASSERT_EQ(s.ctrl.capture(ranges, &ts), 769);
    // BM goes out once, before the first GD. The second capture finds the laser on and sends only
    // its request.
    EXPECT_EQ(s.sendsAfterConnect(),
              (std::vector<std::string>{"BM\r", "GD0000076801\r", "GD0000076801\r"}));
}

// A refused setting gives -1 at once, unlike a stream that fails later on its thread and gives 0.
// The caller's vector stays as it was, and the text names the field.
TEST(PyxCtrlScripted, OutOfFieldSettingsNeverReachTheWire) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    std::vector<long> ranges{5};
    // Each: the setting, then the mode; every capture fails with the field named.
    struct Case {
        vlo::CaptureMode mode;
        void (*set)(PyxCtrl&);
        const char* text;
    } cases[] = {
        {vlo::ManualCapture, [](PyxCtrl& c) { c.setCaptureRange(0, 12345); },
         "last step 12345 is outside 0-9999."},
        {vlo::ManualCapture, [](PyxCtrl& c) { c.setLineGroup(100); },
         "cluster count 100 is outside 0-99."},
        {vlo::AutoCapture, [](PyxCtrl& c) { c.setFrameSkips(10); },
         "frame skips 10 is outside 0-9."},
        {vlo::AutoCapture, [](PyxCtrl& c) { c.setCaptureTimes(1000); },
         "capture times 1000 is outside 0-99."},
        {vlo::IntensityCapture, [](PyxCtrl& c) { c.setCaptureRange(-3, 725); },
         "first step -3 is outside 0-9999."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All settings go back to valid values before each case. Otherwise the bad value of the
        // case before would still be in force and be the one reported.
        s.ctrl.setCaptureRange(44, 725);
        s.ctrl.setLineGroup(1);
        s.ctrl.setFrameSkips(0);
        s.ctrl.setCaptureTimes(0);
        s.ctrl.setCaptureMode(c.mode);
        c.set(s.ctrl);
        // Compared as raw bytes after the capture, so even a part of a request that slipped out
        // would show.
        const std::string before = s.con.sent();
        EXPECT_EQ(s.ctrl.capture(ranges), -1);
        EXPECT_STREQ(s.ctrl.what(), c.text);
        EXPECT_EQ(s.ctrl.waitForScan(0), -1);  // no stream was started
        EXPECT_EQ(s.con.sent(), before);
        EXPECT_EQ(ranges, std::vector<long>{5});
    }
}

// The request is written on the stream's thread, so capture() can only report 0, and the failure
// shows when waitForScan() gives -1. A failed start must not block the next one: the second
// capture sends again, and both cut requests, five characters each, are on record.
TEST(PyxCtrlScripted, IncompleteStreamRequestEndsTheThreadWithItsText) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.ctrl.setCaptureMode(vlo::AutoCapture);
    s.con.setSendLimit(5);
    std::vector<long> ranges;
    EXPECT_EQ(s.ctrl.capture(ranges), 0);
    EXPECT_EQ(s.ctrl.waitForScan(-1), -1);
    EXPECT_STREQ(s.ctrl.what(), "the request MD0044072501000 was not sent: scripted short write.");
    EXPECT_EQ(s.ctrl.capture(ranges), 0);  // tries again, fails again
    EXPECT_EQ(s.ctrl.waitForScan(-1), -1);
    EXPECT_EQ(s.sendsAfterConnect(), (std::vector<std::string>{"MD004", "MD004"}));
}

// The sync keeps an offset of sensor time minus host time plus delay, here 5000 - 1000 + 4 = 4004,
// and each later stamp has it subtracted. Steps 44 and 45 give 46 ranges, the first 44 of them
// zeros.
TEST(PyxCtrlScripted, SyncTimestampShiftsSensorTimesOntoTheHostClock) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.con.onSend("TM0\r", "TM0\n" + withSum("00") + "\n");
    s.con.onSend("TM1\r", "TM1\n" + withSum("00") + withSum(encode(5000, 4)) + "\n");
    s.con.onSend("TM2\r", "TM2\n" + withSum("00") + "\n");
    int measured = -1;
    const int given = 4;
    ASSERT_TRUE(s.ctrl.syncTimestamp(1000, &measured, &given));
    EXPECT_EQ(measured, 4);  // the given delay is used and reported

    s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
    s.con.onSend("GD", scanReply("GD0044004501", 5100, {700, 800}));
    s.ctrl.setCaptureRange(44, 45);
    std::vector<long> ranges;
    long ts = 0;
    ASSERT_EQ(s.ctrl.capture(ranges, &ts), 46);
    EXPECT_EQ(ts, 1096);  // 5100 - (5000 - 1000 + 4)

    // A failed TM1 leaves the offset as it was; TM2 still decides the result.
    s.con.onSend("TM0\r", "TM0\n" + withSum("00") + "\n");
    s.con.onSend("TM1\r", "TM1\n" + withSum("01") + "\n");
    s.con.onSend("TM2\r", "TM2\n" + withSum("00") + "\n");
    // Passes host time 0 on purpose: had the refused TM1 been used after all, the offset would
    // change and the stamp below would no longer be 1096.
    EXPECT_TRUE(s.ctrl.syncTimestamp(0));
    s.con.onSend("GD", scanReply("GD0044004501", 5100, {700, 800}));
    ASSERT_EQ(s.ctrl.capture(ranges, &ts), 46);
    EXPECT_EQ(ts, 1096);
    // No answer to TM0: false, nothing else sent.
    const std::size_t sends = s.con.sends().size();
    // The one send more is TM0 itself. Without its answer neither TM1 nor TM2 may follow.
    EXPECT_FALSE(s.ctrl.syncTimestamp(0));
    EXPECT_EQ(s.con.sends().size(), sends + 1);
}

// The -1 is about the intensities only: the single scan is made first and ranges is filled, while
// the intensity vector keeps its old content. A caller can't take -1 here to mean that nothing was
// captured.
TEST(PyxCtrlScripted, CaptureWithIntensityOutsideIntensityModeFails) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
    s.con.onSend("GD", scanReply("GD0044004501", 10, {700, 800}));
    s.ctrl.setCaptureRange(44, 45);
    std::vector<long> ranges, intensity{1, 2};
    EXPECT_EQ(s.ctrl.captureWithIntensity(ranges, intensity), -1);
    EXPECT_STREQ(s.ctrl.what(), "please call setCaptureMode(IntensityCapture).");
    EXPECT_EQ(ranges.size(), 46u);  // the scan was taken all the same
    EXPECT_EQ(intensity, (std::vector<long>{1, 2}));
}

// The mode is stored as given, but no capture object belongs to 5, so the one for single scans
// goes on working. captureMode() and the behaviour of capture() therefore differ here.
TEST(PyxCtrlScripted, UnknownModeKeepsTheCaptureInForce) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.ctrl.setCaptureMode(static_cast<vlo::CaptureMode>(5));
    EXPECT_EQ(static_cast<int>(s.ctrl.captureMode()), 5);
    s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
    s.con.onSend("GD", scanReply("GD0044004501", 10, {700, 800}));
    s.ctrl.setCaptureRange(44, 45);
    std::vector<long> ranges;
    EXPECT_EQ(s.ctrl.capture(ranges), 46);  // still single scans
    EXPECT_EQ(s.ctrl.remainingCaptureTimes(), 0);
}

TEST(PyxCtrlScripted, VersionLinesAndLaserSwitch) {
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.con.onSend("VV\r", "VV\n" + withSum("00") + withSum("VEND:Quorvi;") + "\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(s.ctrl.readVersionLines(lines));
    ASSERT_EQ(lines.size(), 1u);
    // Compares just the 12 characters of the text, so a checksum character left at the end of the
    // line makes no difference.
    EXPECT_EQ(lines[0].substr(0, 12), "VEND:Quorvi;");

    // Forced: QT goes out although the handler already believes it is off.
    const std::size_t sends = s.con.sends().size();
    EXPECT_TRUE(s.ctrl.switchLaser(false));
    EXPECT_EQ(s.con.sends().size(), sends + 1);
    EXPECT_FALSE(s.ctrl.switchLaser(true));  // no BM rule: no answer
    EXPECT_STREQ(s.ctrl.what(), "BM fail.");
}

// ---------------------------------------------------------------- damaged replies

// A hang bound: every wait below ends on its condition (a scan, the end of
// the stream thread) long before it.
constexpr int kWait = 60 * 1000;  // [ms] only a hang reaches it

// Values from 100 to 3099, all different for the lengths used here, so a scan shifted by one value
// can't pass for the right one. They start 100, 137, 174 and wrap at index 82 to 134. None is
// below the minimum distance of 20, so no intensity is turned to 0.
std::vector<long> someValues(std::size_t n) {
    std::vector<long> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = 100 + static_cast<long>((i * 37) % 3000);
    }
    return v;
}

// A request of each capture mode over steps 44-108, and what its good reply
// gives the caller.
struct ModeCase {
    // Steps 44-108 are 65 steps. GD and MD need 65 values, ME 65 pairs or 130 values, and FF 33
    // pairs or 66 values, whose last pair reaches one step past 108. The status is that of the
    // scan reply: 00 for a single scan, 99 in a stream.
    const char* name;
    vlo::CaptureMode mode;
    const char* model;
    const char* request;
    const char* status;
    std::size_t values;
    std::vector<long> ranges;
    std::vector<long> intensities;
};

std::vector<ModeCase> modeCases() {
    std::vector<ModeCase> cases = {
        {"single", vlo::ManualCapture, "PYX-K7QB(scripted)", "GD0044010801", "00", 65, {}, {}},
        {"auto", vlo::AutoCapture, "PYX-K7QB(scripted)", "MD0044010801000", "99", 65, {}, {}},
        {"intensity ME",
         vlo::IntensityCapture,
         "ZOL-M2RC(scripted)",
         "ME0044010801000",
         "99",
         130,
         {},
         {}},
        {"intensity FF",
         vlo::IntensityCapture,
         "PYX-K7QB(scripted)",
         "MD00440108FF000",
         "99",
         66,
         {},
         {}},
    };
    for (ModeCase& c : cases) {
        const std::vector<long> v = someValues(c.values);
        c.ranges.assign(44, 0);
        if (c.mode != vlo::IntensityCapture) {
            c.ranges.insert(c.ranges.end(), v.begin(), v.end());
            continue;
        }
        c.intensities.assign(44, 0);
        // The steps one pair covers: two for FF, one for ME. The expected results are thus 44 + 66
        // = 110 long for FF and 44 + 65 = 109 for ME.
        const std::size_t span = std::string(c.request).find("FF") != std::string::npos ? 2 : 1;
        for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
            c.ranges.insert(c.ranges.end(), span, v[k]);
            c.intensities.insert(c.intensities.end(), span, v[k + 1]);
        }
    }
    return cases;
}

struct Taken {
    int n = 0;
    std::vector<long> ranges;
    std::vector<long> intensities;
};

// The next scan in the case's mode: a single scan, or the next of the stream
// (started first when none runs).
Taken takeScan(PyxCtrl& ctrl, const ModeCase& c) {
    Taken t;
    long stamp = 0;
    const auto once = [&] {
        return c.mode == vlo::IntensityCapture
                   ? ctrl.captureWithIntensity(t.ranges, t.intensities, &stamp)
                   : ctrl.capture(t.ranges, &stamp);
    };
    // In a stream 0 means started or nothing new yet, so it waits and asks again. For a single
    // scan 0 means the reply gave no scan and is handed back, as a retry here would hide the
    // damage from the test.
    t.n = once();
    if (t.n == 0 && c.mode != vlo::ManualCapture && ctrl.waitForScan(kWait) == 1) {
        t.n = once();
    }
    return t;
}

std::int64_t byKind(const vlo::ReplyCounters& c, vlo::TavoHandler::ReplyFault kind) {
    // Indexed by the enumerator's value, so the list has to keep the order of ReplyFault, with 0
    // in the place of no fault.
    const std::int64_t counts[] = {0, c.checksum, c.echo, c.status, c.alphabet, c.length};
    return counts[kind];
}

// The fault kinds the controller's counters must show, per wire fault.
vlo::TavoHandler::ReplyFault kindOf(tavowire::Fault f) {
    using F = tavowire::Fault;
    // What isn't listed counts as a length fault: short, halved or extra values and a reply cut
    // off. A new wire fault lands there too until it gets its own case.
    switch (f) {
        case F::ChecksumStatus:
        case F::ChecksumStamp:
        case F::ChecksumFirst:
        case F::ChecksumMiddle:
        case F::ChecksumLast:
            return vlo::TavoHandler::ChecksumFault;
        case F::EchoRange:
        case F::EchoCluster:
        case F::EchoCommand:
        case F::EchoOverlong:
            return vlo::TavoHandler::EchoFault;
        case F::StatusLetters:
            return vlo::TavoHandler::StatusFault;
        case F::AlphabetNul:
        case F::AlphabetHigh:
        case F::StampAlphabet:
            return vlo::TavoHandler::AlphabetFault;
        default:
            return vlo::TavoHandler::LengthFault;
    }
}

// Written out by hand: a fault added to tavowire is tested only once it is listed here as well.
const tavowire::Fault kAllFaults[] = {
    tavowire::Fault::ChecksumStatus, tavowire::Fault::ChecksumStamp,
    tavowire::Fault::ChecksumFirst,  tavowire::Fault::ChecksumMiddle,
    tavowire::Fault::ChecksumLast,   tavowire::Fault::EchoRange,
    tavowire::Fault::EchoCluster,    tavowire::Fault::EchoCommand,
    tavowire::Fault::EchoOverlong,   tavowire::Fault::StatusLetters,
    tavowire::Fault::AlphabetNul,    tavowire::Fault::AlphabetHigh,
    tavowire::Fault::StampAlphabet,  tavowire::Fault::ValueShort,
    tavowire::Fault::ValuesHalf,     tavowire::Fault::ValueExtra,
    tavowire::Fault::HalfValueExtra, tavowire::Fault::CutOff,
};

// Capture mode x fault: the damaged reply's scan never reaches the caller,
// the next capture gives the good one, what() names the fault and the
// counters count it, once.
TEST(PyxCtrlScripted, DamagedReplyCostsItsOwnScanInEveryMode) {
    // The good reply is built once per mode, while each fault gets a fresh controller, so
    // counters, buffered bytes and what() start clean. The 300 ms pause in the stream's script
    // lets a reply cut off end in silence, well short of the 2000 ms after which a stream at 600
    // rpm is given up.
    for (const ModeCase& m : modeCases()) {
        const std::string chars = tavowire::encodeAll(someValues(m.values), 3);
        const std::string good = tavowire::scanReply(m.request, m.status, 77, chars);
        for (tavowire::Fault f : kAllFaults) {
            SCOPED_TRACE(std::string(m.name) + ": " + tavowire::faultName(f));
            Scripted s(m.model);
            ASSERT_EQ(s.failure, "");
            s.ctrl.setCaptureMode(m.mode);
            s.ctrl.setCaptureRange(44, 108);
            const std::string damaged = tavowire::damagedReply(m.request, m.status, 66, chars, f);
            const std::string request = std::string(m.request) + "\r";
            if (m.mode == vlo::ManualCapture) {
                s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
                s.con.onSend(request, damaged);
                s.con.onSend(request, good);
            } else {
                // Acknowledged, the damaged scan, after a pause the good one, then the
                // stream ends as after a stop.
                s.con.onSend(request, {{tavowire::shortReply(m.request, "00") + damaged, 0},
                                       {good + "QT\n" + withSum("00") + "\n", 300}});
            }
            ::testing::internal::CaptureStderr();
            // The captured stderr is fetched again before the next ASSERT: an early return with
            // the capture open would break the next case, as gtest allows one capture at a time.
            // For a stream this first call already gives the good scan, since the damaged one is
            // skipped on the thread.
            Taken first = takeScan(s.ctrl, m);
            if (m.mode == vlo::ManualCapture) {
                EXPECT_EQ(first.n, 0);  // the damaged reply gave no scan
                EXPECT_TRUE(first.ranges.empty());
                first = takeScan(s.ctrl, m);
            }
            ::testing::internal::GetCapturedStderr();
            ASSERT_GT(first.n, 0) << s.ctrl.what();
            EXPECT_EQ(first.ranges, m.ranges);
            EXPECT_EQ(first.intensities, m.intensities);
            if (m.mode != vlo::ManualCapture) {
                EXPECT_EQ(s.ctrl.waitForScan(kWait), -1);  // the one good scan, no more
                // The stream read past the damage in one request.
                const std::vector<std::string> sends = s.con.sends();
                EXPECT_EQ(std::count(sends.begin(), sends.end(), request), 1);
            }
            const vlo::ReplyCounters c = s.ctrl.replyCounters();
            EXPECT_EQ(c.rejected(), 1);
            // Together with the total of 1 above, this shows that the fault landed in its own
            // counter and in no other.
            EXPECT_EQ(byKind(c, kindOf(f)), 1);
            // Streams: the acknowledgement and the stop's answer as well.
            EXPECT_EQ(c.received, m.mode == vlo::ManualCapture ? 2 : 4);
            EXPECT_EQ(c.dropped, 0);
            if (m.mode == vlo::ManualCapture) {
                // Nothing of the damaged reply is left for the next exchange.
                EXPECT_EQ(s.con.unread(), "");
                s.con.onSend("VV\r", "VV\n" + withSum("00") + withSum("VEND:Quorvi;") + "\n");
                std::vector<std::string> lines;
                EXPECT_TRUE(s.ctrl.readVersionLines(lines));
            }
            // For a single scan this is read after a good capture and a good VV, so success must
            // not wipe the text of the last fault.
            const std::string what = s.ctrl.what();
            const bool named = what.find(m.request) != std::string::npos ||
                               what.find("packet has arrived") != std::string::npos ||
                               what.find("malformed echo") != std::string::npos;
            EXPECT_TRUE(named) << what;
        }
    }
}

// Counted streams with their first, a middle or their last reply damaged:
// exactly the good scans arrive, the count reaches 0, and the stream ends by
// its count, not by waiting for the silence limit.
TEST(PyxCtrlScripted, CountedStreamEndsAtItsLastReplyDamagedOrNot) {
    const std::vector<long> values = someValues(27);
    const std::string chars = tavowire::encodeAll(values, 3);
    std::vector<long> expected(44, 0);
    expected.insert(expected.end(), values.begin(), values.end());
    const struct {
        const char* where;
        tavowire::Fault fault;
    } places[] = {
        {"first", tavowire::Fault::ChecksumFirst}, {"middle", tavowire::Fault::EchoRange},
        {"last", tavowire::Fault::EchoOverlong},  // its count unreadable
        {"last", tavowire::Fault::CutOff},         {"last", tavowire::Fault::ValuesHalf},
    };
    for (int count : {1, 3, 12}) {
        for (const auto& p : places) {
            SCOPED_TRACE(std::to_string(count) + " scans, " + p.where + ": " +
                         tavowire::faultName(p.fault));
            char request[32];
            // The three digits are the frame skips, 0, and the two-digit count, so 3 gives
            // MD0044007001003. This holds for counts up to 99.
            std::snprintf(request, sizeof(request), "MD0044007001%03d", count);
            std::string stream = tavowire::shortReply(request, "00");
            // For 12 scans the damaged one is number 0, 6 or 11. With a count of 1 all three
            // places are the same reply, and no scan arrives.
            const int damaged = std::string(p.where) == "first"  ? 0
                                : std::string(p.where) == "last" ? count - 1
                                                                 : count / 2;
            for (int k = 0; k < count; ++k) {
                std::string echo = request;
                char left[16];
                std::snprintf(left, sizeof(left), "%02d", count - 1 - k);
                // Characters 13 and 14 of the echo hold how many scans are still to come: a count
                // of 3 gives 02, 01, 00. The stream ends on 00, which is why a damaged last echo
                // is the hard case. The timestamp is k, so stamps later tell which scans came
                // through.
                echo.replace(13, 2, left);
                stream += k == damaged ? tavowire::damagedReply(echo, "99", k, chars, p.fault)
                                       : tavowire::scanReply(echo, "99", k, chars);
            }
            Scripted s;
            ASSERT_EQ(s.failure, "");
            s.ctrl.setCaptureMode(vlo::AutoCapture);
            s.ctrl.setCaptureRange(44, 70);
            s.ctrl.setCaptureTimes(count);
            // Deeper than the longest stream of 12, so no scan is pushed out when the reader is
            // slower than the script, and the count of stamps is exact.
            s.ctrl.setBufferDepth(20);
            s.con.onSend(std::string(request) + "\r", stream);
            std::vector<long> ranges;
            ::testing::internal::CaptureStderr();
            ASSERT_EQ(s.ctrl.capture(ranges), 0);
            std::vector<long> stamps;
            long stamp = 0;
            while (s.ctrl.waitForScan(kWait) == 1 && s.ctrl.capture(ranges, &stamp) > 0) {
                EXPECT_EQ(ranges, expected);
                stamps.push_back(stamp);
            }
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(stamps.size(), static_cast<std::size_t>(count - 1));
            EXPECT_EQ(std::find(stamps.begin(), stamps.end(), damaged), stamps.end());
            EXPECT_EQ(s.ctrl.remainingCaptureTimes(), 0);
            // At 600 rpm with no skips the silence limit is 2000 ms, so a stream that ended by it
            // would have passed this mark on the connection's own clock.
            EXPECT_LT(s.con.virtualTime(), 1000) << "the stream waited for silence";
            EXPECT_EQ(std::string(s.ctrl.what()).find("stopped answering"), std::string::npos)
                << s.ctrl.what();
            EXPECT_EQ(s.ctrl.replyCounters().rejected(), 1);
        }
    }
}

// Scans of a request stopped before, and its stop's answer, still on the line
// when the next request goes out (a stop that took longer than its grace):
// none of them is taken for a scan of the new request.
TEST(PyxCtrlScripted, LeftoversOfAnEarlierStreamAreNoScans) {
    const std::vector<long> values = someValues(27);
    const std::string chars = tavowire::encodeAll(values, 3);
    // Differs from the new request in its first and last step. Its 27 values don't fit steps 0-725
    // either, yet it has to count as an echo fault, so the echo is checked before the length.
    const std::string stale = tavowire::scanReply("MD0000072501000", "99", 1, chars);
    Scripted s;
    ASSERT_EQ(s.failure, "");
    s.ctrl.setCaptureMode(vlo::AutoCapture);
    s.ctrl.setCaptureRange(44, 70);
    const std::string request = "MD0044007001000";
    s.con.onSend(request + "\r", stale + stale + "QT\n" + withSum("00") + "\n" +
                                     tavowire::shortReply(request, "00") +
                                     tavowire::scanReply(request, "99", 2, chars));
    std::vector<long> ranges;
    ASSERT_EQ(s.ctrl.capture(ranges), 0);
    ASSERT_EQ(s.ctrl.waitForScan(kWait), 1);
    long stamp = 0;
    ASSERT_GT(s.ctrl.capture(ranges, &stamp), 0);
    // The stale scans carry stamp 1 and the same distances as the good one, so only the stamp can
    // tell them apart here.
    EXPECT_EQ(stamp, 2);
    std::vector<long> expected(44, 0);
    expected.insert(expected.end(), values.begin(), values.end());
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(s.ctrl.replyCounters().echo, 2);

    // The same before a single scan: read past, and the reply follows.
    s.ctrl.setCaptureMode(vlo::ManualCapture);
    s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
    s.con.onSend("GD0044007001\r", stale + "QT\n" + withSum("00") + "\n" +
                                       tavowire::scanReply("GD0044007001", "00", 3, chars));
    ASSERT_GT(s.ctrl.capture(ranges, &stamp), 0) << s.ctrl.what();
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(stamp, 3);
}

// The silence limit follows the sensor's scan period and the frame skips.
TEST(PyxCtrlScripted, SilenceLimitFollowsTheSensor) {
    PyxCtrl ctrl;
    vlo::SensorParameter p;
    p.last_step = 725;
    const struct {
        int rpm, skips, mode_limit;
    } cases[] = {
        {600, 0, 2000}, {600, 9, 3800}, {50, 0, 4200}, {2400, 0, 1850}, {0, 0, 1802}, {1, 9, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rpm) + " rpm, " + std::to_string(c.skips) + " skips");
        p.scan_rpm = c.rpm;
        ctrl.setParameter(p);
        ctrl.setCaptureMode(vlo::AutoCapture);
        ctrl.setFrameSkips(c.skips);
        EXPECT_EQ(ctrl.silenceLimitMsec(), c.mode_limit);
        ctrl.setCaptureMode(vlo::ManualCapture);
        // A single scan has no frame skips, so they drop out although they are still set: 600 rpm
        // with 9 skips gives 2000 here, not 3800.
        EXPECT_EQ(ctrl.silenceLimitMsec(),
                  std::min(60000, 2 * (c.rpm > 0 ? 60000 / c.rpm : 1) + 1800));
    }
}

}  // namespace
