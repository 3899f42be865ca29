// What the viewer says: the reasons it gives for the library's failures,
// the parameters and settings it refuses, and the status line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QFontMetrics>

#include "StatusLabel.h"
#include "ViewerStatus.h"
#include "session/FailureTexts.h"

namespace {

// Checks the viewer's wording against literal expected strings, with no window, sensor or ROS 2
// domain behind it. The failure functions are fed one table row or literal at a time and depend on
// nothing but their arguments. ViewerStatus is different: a test drives one object through a chain
// of setters and reads text() between them, so an expectation rests on the calls before it and the
// steps cannot be reordered freely. StatusLabel comes last in the path, taking the pieces of a
// ViewerStatus and shortening them to a width in pixels.
struct ConnectTextCase {
    vlo::ScanFailure::Reason reason;
    std::string what;
    // Handed over apart from the library's text and joined to it with a colon; rows without one
    // expect no colon added.
    std::string system_reason;
    QString text;
};

// A reason code alone does not settle the wording: the two ParametersBad rows differ only in the
// library's text, yet expect different explanations. Advice that follows a system reason is set
// off by a dash, an explanation without one stands in parentheses, and the Other rows come back
// unchanged.
TEST(FailureTexts, ConnectFailuresKeepTheLibrarysTextAndSayWhatItMeans) {
    const std::vector<ConnectTextCase> cases = {
        {vlo::ScanFailure::PortNotFound, "open failed: /dev/ttyACM0", "No such file or directory",
         "open failed: /dev/ttyACM0: No such file or directory"},
        {vlo::ScanFailure::PortDenied, "open failed: /dev/ttyACM0", "Permission denied",
         "open failed: /dev/ttyACM0: Permission denied - add your user to the group \"dialout\" "
         "(sudo usermod -aG dialout $USER), then log in again"},
        {vlo::ScanFailure::PortBusy, "open failed: /dev/ttyUSB1", "held by another program",
         "open failed: /dev/ttyUSB1: held by another program - close the other program, or pick "
         "another port"},
        {vlo::ScanFailure::PortNotSerial, "open failed: /dev/null", "not a terminal",
         "open failed: /dev/null: not a terminal - this is no serial port"},
        {vlo::ScanFailure::PortFailed, "open failed: COM3", "", "open failed: COM3"},
        {vlo::ScanFailure::NoSensor, "baudrate is not detected.", "",
         "baudrate is not detected. (no sensor answered at 115200, 19200 or 38400 bit/s)"},
        {vlo::ScanFailure::ProtocolRefused,
         "TAVO1.1 protocol is not supported. Please update PYX firmware.", "",
         "TAVO1.1 protocol is not supported. Please update PYX firmware. (the sensor refused to "
         "switch to the TAVO 2.0 protocol)"},
        {vlo::ScanFailure::NotImplemented, "Not implemented.", "",
         "Not implemented. (the simulation mode (-s) has no simulated sensor)"},
        {vlo::ScanFailure::ParametersBad, "Invalid PP response.", "",
         "Invalid PP response. (the sensor's parameters could not be read)"},
        {vlo::ScanFailure::ParametersBad, "the reply to PP does not end: more than 32 lines.", "",
         "the reply to PP does not end: more than 32 lines. (the sensor floods the line after "
         "its echo)"},
        {vlo::ScanFailure::LinkLost, "device disconnected.", "", "device disconnected."},
        {vlo::ScanFailure::Other, "open log file: mConnection_0.log: No such file or directory", "",
         "open log file: mConnection_0.log: No such file or directory"},
        {vlo::ScanFailure::Other, "something new.", "", "something new."},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the library's text
    // printed with it identifies the row.
    for (const ConnectTextCase& c : cases) {
        EXPECT_EQ(connectFailureText({c.reason, c.what}, c.system_reason), c.text) << c.what;
    }
    // While streaming, the second argument is the sensor's model, which the explanation of an
    // unsupported mode quotes.
    EXPECT_EQ(streamFailureText(
                  {vlo::ScanFailure::NotSupported, "This pyx is not support intensity capture."},
                  "PYX-B2"),
              "This pyx is not support intensity capture. (intensity capture is not supported by "
              "this model (PYX-B2))");
    // The same LinkLost failure gains an explanation here, whereas connectFailureText leaves it
    // bare. The model is not quoted for this reason.
    EXPECT_EQ(streamFailureText({vlo::ScanFailure::LinkLost, "device disconnected."}, "PYX-K7QB"),
              "device disconnected. (the line went away)");
}

// Sets just the three fields these checks vary: steps per revolution, then the first and last
// step.
vlo::SensorParameter sensor(int reso, int first, int last) {
    vlo::SensorParameter p;
    p.steps_per_revolution = reso;
    p.first_step = first;
    p.last_step = last;
    return p;
}

// The range is a request to the sensor, in contrast to the limits the sensor itself reports
// through sensor().
vlo::CaptureSettings range(int first, int last) {
    vlo::CaptureSettings s;
    s.range_first = first;
    s.range_last = last;
    return s;
}

TEST(FailureTexts, ParametersAndRangesThatCannotBeRequested) {
    struct Case {
        vlo::SensorParameter p;
        const char* problem;  // a part of it; "" none
    };
    // Steps count from 0, so a sensor of 1024 steps ends at 1023 and a last step of 1024 is
    // already one too far. The row 0-15000 fits within its 20000 steps and is still refused, so
    // staying below the steps per revolution is not enough.
    for (const Case& c : std::vector<Case>{
             {sensor(1024, 44, 725), ""},
             {sensor(0, 44, 725), "0 steps per revolution"},
             {sensor(-5, 44, 725), "-5 steps per revolution"},
             {sensor(1024, 800, 725), "first step (800) lies after its last step (725)"},
             {sensor(1024, 44, 1024), "steps 44-1024 lie outside its 1024 steps"},
             {sensor(1024, -1, 725), "steps -1-725 lie outside"},
             {sensor(20000, 0, 15000), "steps 0-15000 lie outside"},
         }) {
        const QString problem = parameterProblem(c.p);
        // This check carries the valid row: contains() is true for an empty part whatever the
        // text, so the next line alone would let a false alarm through.
        EXPECT_EQ(problem.isEmpty(), *c.problem == '\0') << problem.toStdString();
        EXPECT_TRUE(problem.contains(c.problem)) << problem.toStdString();
    }
    const vlo::SensorParameter p = sensor(1024, 44, 725);
    EXPECT_EQ(settingsProblem(range(44, 725), p), "");
    // A request may reach beyond the sensor's own 44-725: the bound is the full revolution, 0 to
    // 1024 - 1 = 1023.
    EXPECT_EQ(settingsProblem(range(0, 1023), p), "");
    EXPECT_TRUE(settingsProblem(range(500, 400), p).contains("starts at step 500, after its last"));
    EXPECT_TRUE(settingsProblem(range(0, 9000), p)
                    .contains("0-9000 lies outside the sensor's steps 0-1023"));
}

TEST(ViewerStatus, SaysTheStateWithRateCountersAndRecording) {
    ViewerStatus s;
    EXPECT_EQ(s.text(), "Disconnected");
    // A bit rate of 0 means none is being probed, and the parenthesis is left out.
    s.setConnecting("/dev/ttyACM0", 0);
    EXPECT_EQ(s.text(), "Connecting to /dev/ttyACM0…");
    s.setConnecting("/dev/ttyACM0", 19200);
    EXPECT_EQ(s.text(), "Connecting to /dev/ttyACM0… (probing 19200 bit/s)");
    // The last two arguments pick the sentence: the first of them true gives "Single scans from",
    // the second "Replaying", both false "Streaming".
    s.setCapturing("PYX-K7QB", 10.0, false, false);
    // No rate until one is measured: "at 0.0 Hz" would say the sensor stands.
    EXPECT_EQ(s.text(), "Streaming PYX-K7QB (nominal 10.0 Hz)");
    // One time stamp spans no interval, so there is still no rate to show.
    s.addScan(900);
    EXPECT_EQ(s.text(), "Streaming PYX-K7QB (nominal 10.0 Hz)");
    // The scan at 900 must have left the window by the end: counted in, 26 intervals over 5.1 s
    // would give about 5.1 Hz. The last 2 s hold 10 intervals of 200 ms, exactly 5.0.
    for (long t = 1000; t <= 6000; t += 200) {
        s.addScan(t);  // 5 Hz, over the last 2 s only
    }
    EXPECT_DOUBLE_EQ(s.measuredRate(), 5.0);
    vlo::ReplyCounters c;
    // Checksum and length errors are summed into one figure: 2 + 1 = 3 damaged.
    c.checksum = 2;
    c.length = 1;
    s.setCounters(c);
    EXPECT_EQ(s.text(), "Streaming PYX-K7QB at 5.0 Hz (nominal 10.0 Hz) · 3 damaged, 0 dropped");
    s.setRecordingFolder("/home/me/runs");
    // The total shown is the argument, not a tally of addScan(), which ran 27 times here. Counters
    // and recording folder outlast the stop.
    s.setStopped(26);
    EXPECT_EQ(s.text(),
              "Stopped after 26 scans · 3 damaged, 0 dropped · Recording to /home/me/runs");
    // The recording's time and size, at the edges of their units.
    const struct {
        long msec;
        qint64 bytes;
        const char* figures;
    } progress[] = {
        {0, 0, " (0:00, 0 kB)"},
        {65999, 999499, " (1:05, 999 kB)"},
        {3723000, 2345678, " (1:02:03, 2.3 MB)"},
        {59000, 1500000000, " (0:59, 1.5 GB)"},
    };
    // Seconds are cut, not rounded: 65999 ms reads 1:05. Hours appear only when needed, 3723000 ms
    // being 1:02:03. Sizes go by powers of 1000, so 999499 bytes are still 999 kB and 2345678 are
    // 2.3 MB.
    for (const auto& p : progress) {
        s.setRecordingProgress(p.msec, p.bytes);
        EXPECT_EQ(s.text(), QString("Stopped after 26 scans · 3 damaged, 0 dropped · Recording to "
                                    "/home/me/runs") +
                                p.figures);
    }
    s.setRecordingProgress(-1, 0);

    ViewerStatus r;
    r.setCapturing("PYX-K7QB", 10.0, false, true);
    // Milliseconds, shown in tenths of a second: 12345 gives 12.3. The position is kept for the
    // end message below.
    r.setReplayPosition(12345);
    EXPECT_EQ(r.text(), "Replaying PYX-K7QB: 12.3 s into the recording");
    r.setReplayEnded();
    EXPECT_EQ(r.text(), "End of recording (12.3 s)");
    r.setLost("device disconnected.");
    EXPECT_EQ(r.text(), "Sensor lost: device disconnected.");
    // A new capture replaces the lost state, and single scans show neither a nominal nor a
    // measured rate.
    r.setCapturing("ZOL-M2RC", 0.0, true, false);
    EXPECT_EQ(r.text(), "Single scans from ZOL-M2RC");
    r.setConnectFailed("/dev/null", "open failed: /dev/null: not a terminal");
    EXPECT_EQ(r.text(), "Connect to /dev/null failed: open failed: /dev/null: not a terminal");
    r.setNeverStreamed("/dev/ttyACM0", "the sensor refused the request (code 0E).");
    EXPECT_EQ(r.text(),
              "/dev/ttyACM0 did not start scanning: the sensor refused the request "
              "(code 0E).");
}

// A ROS 2 topic as the source: its rate while messages come, none once it
// is quiet; the refused messages; and what the scans are published on.
TEST(ViewerStatus, SaysTheTopicShownAndWhereScansArePublished) {
    ViewerStatus s;
    s.setShowingTopic("/front/scan");
    EXPECT_EQ(s.text(), "Waiting for ROS 2 /front/scan…");
    // A topic starts out quiet; its rate appears only after this call.
    s.setTopicQuiet(false);
    // Eleven stamps from 0 to 1000 ms make 10 intervals in 1 s, hence 10.0 Hz.
    for (long t = 0; t <= 1000; t += 100) {
        s.addScan(t);
    }
    s.setRefused(3);
    EXPECT_EQ(s.text(), "Showing ROS 2 /front/scan at 10.0 Hz · 3 refused");
    // Quiet drops the rate but keeps the refused count; the failure further down drops both.
    s.setTopicQuiet(true);
    EXPECT_EQ(s.text(), "Waiting for ROS 2 /front/scan… · 3 refused");
    s.setTopicFailed("/front/scan", "ROS_DOMAIN_ID 'x' is no domain id");
    EXPECT_EQ(s.text(), "ROS 2 /front/scan failed: ROS_DOMAIN_ID 'x' is no domain id");

    const struct {
        // -1 stands for a domain still being joined; 1 takes the singular, as it does for clients.
        int subscribers;
        int clients;
        const char* text;
    } cases[] = {
        {-1, 0, "Disconnected · ROS 2 /scan (joining…) · Foxglove ws://127.0.0.1:8765 (0 clients)"},
        {1, 1,
         "Disconnected · ROS 2 /scan (1 subscriber) · Foxglove ws://127.0.0.1:8765 (1 client)"},
        {2, 3,
         "Disconnected · ROS 2 /scan (2 subscribers) · Foxglove ws://127.0.0.1:8765 (3 clients)"},
    };
    ViewerStatus p;
    // The same object is updated in place, so each pass must replace the previous suffixes rather
    // than add to them. The connection state ahead of them stays untouched.
    for (const auto& c : cases) {
        p.setPublishing("/scan", c.subscribers);
        p.setServing("ws://127.0.0.1:8765", c.clients);
        EXPECT_EQ(p.text(), c.text);
    }
    p.setPublishing("", 0);
    p.setServing("", 0);
    EXPECT_EQ(p.text(), "Disconnected");
}

// However narrow the bar, the state word and the rate stay whole: the port
// or model gives way first, then the reason; the tooltip has all of it.
TEST(StatusLabel, ElidesTheNameFirstAndNeverTheStateOrTheRate) {
    ViewerStatus s;
    s.setCapturing("PYX-K7QB-LONG-RANGE-MODEL", 10.0, false, false);
    // 21 stamps over 2000 ms give the 10.0 Hz that must survive the shortening.
    for (long t = 0; t <= 2000; t += 100) {
        s.addScan(t);
    }
    s.setRecordingFolder("/home/someone/with/a/very/long/path/to/recordings");
    s.setFrozen(true);
    StatusLabel label;
    // Taken after the last setter, so that the label holds the recording and the frozen mark too.
    label.setPieces(s.pieces());
    EXPECT_EQ(label.toolTip(), s.text());
    EXPECT_EQ(label.fittedText(100000), s.text());
    // Measured in the label's own font; another font would make the width limits below
    // meaningless.
    const QFontMetrics metrics(label.font());
    const int full = metrics.horizontalAdvance(s.text());
    // From slightly too narrow, through half, to 2 pixels under the label's own minimum hint,
    // where the text must still fit and keep its fixed parts.
    for (const int width : {full - 40, full / 2, label.minimumSizeHint().width() - 2}) {
        const QString shown = label.fittedText(width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith("Frozen · Streaming ")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(" at 10.0 Hz")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(" · Recording to ")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("…")) << shown.toStdString();
    }
    // A little too narrow: only a name gives way, the nominal rate stays.
    EXPECT_TRUE(label.fittedText(full - 40).contains("(nominal 10.0 Hz)"));
    // Keeps the last width tried above the narrowest of the three, and shows that the label lets
    // the window shrink well below the full text.
    EXPECT_LT(label.minimumSizeHint().width(), full / 2);
}

}  // namespace
