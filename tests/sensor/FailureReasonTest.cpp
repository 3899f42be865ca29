// The reason codes beside what(): every failure path of the controller, from
// the port that does not open to the stream that brings no good scan, gives
// its code together with its (unchanged) text.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptedConnection.h"
#include "SensorEmulator.h"
#include "scan/ScanFailure.h"
#include "sensor/PyxCtrl.h"

namespace {

using vlo::PyxCtrl;
using vlo::ScanFailure;

// Longer than the 2000 ms named in the texts below, so the controller's own verdict comes before
// this wait runs out.
constexpr int kWait = 10000;  // [ms] only a hang reaches it

// Adds up the bytes, keeps the low six bits and shifts them into printable characters. For "00"
// the sum is 0x60, the low bits are 0x20, and adding 0x30 gives 0x50, the letter P. The bytes are
// read as unsigned so that values above 0x7f add as positive numbers.
char checksumOf(const std::string& s) {
    unsigned sum = 0;
    for (unsigned char c : s) {
        sum += c;
    }
    return static_cast<char>((sum & 0x3f) + 0x30);
}

std::string withSum(const std::string& s) {
    return s + checksumOf(s) + "\n";
}

// Builds the reply to PP with the first so many parameter lines; lines has to lie between 0 and 8,
// the number of fields. The echo goes without a checksum, the status and the fields carry one, and
// an empty line closes the reply. Fewer than eight make a reply that is well formed but
// incomplete.
std::string ppReply(int lines) {
    const char* fields[] = {"MODL:PYX-K7QB(scripted);",
                            "DMIN:20;",
                            "DMAX:5600;",
                            "ARES:1024;",
                            "AMIN:44;",
                            "AMAX:725;",
                            "AFRT:384;",
                            "SCAN:600;"};
    std::string reply = "PP\n" + withSum("00");
    for (int i = 0; i < lines; ++i) {
        reply += withSum(fields[i]);
    }
    return reply + "\n";
}

// A controller on a scripted sensor that answers QT, and PP as asked.
struct Scripted {
    // Declared before ctrl, which is handed its address: the controller is destroyed first and
    // doesn't outlive the connection.
    pyxtest::ScriptedConnection con;
    PyxCtrl ctrl;
    explicit Scripted(const std::string& pp = ppReply(8)) {
        con.onSend("QT\r", "QT\n" + withSum("00") + "\n", -1);
        // An empty text leaves PP without an answer, which is how a sensor without parameters is
        // played.
        if (!pp.empty()) {
            con.onSend("PP\r", pp, -1);
        }
        ctrl.setConnection(&con);
    }
    bool connect() { return ctrl.connect("scripted", 115200); }
};

// A controller on the emulator, connected.
struct Emulated {
    pyxemu::SensorEmulator emu;
    PyxCtrl ctrl;
    explicit Emulated(const pyxemu::EmulatorOptions& options = {}) : emu(options) {}
    bool connect() { return emu.startPty() && ctrl.connect(emu.devicePath().c_str(), 115200); }
    // Starts a stream in mode and waits until it ended: the thread's failure.
    void streamUntilItEnds(vlo::CaptureMode mode) {
        ctrl.setCaptureMode(mode);
        std::vector<long> ranges;
        std::vector<long> levels;
        for (int i = 0; i < 1000; ++i) {
            const int n = mode == vlo::IntensityCapture ? ctrl.captureWithIntensity(ranges, levels)
                                                        : ctrl.capture(ranges);
            // A positive n is a scan taken, and the loop goes on. At 0 none was ready, so it
            // waits; a result other than 1 means that the stream ended or the wait ran out. The
            // caller then reads the reason from ctrl. The 1000 passes are a bound for a stream
            // that doesn't end.
            if (n < 0 || (n == 0 && ctrl.waitForScan(kWait) != 1)) {
                return;
            }
        }
    }
};

pyxemu::EmulatorOptions options(const char* model) {
    pyxemu::EmulatorOptions o;
    o.model = model;
    return o;
}

struct Case {
    const char* name;
    ScanFailure::Reason reason;
    std::string text;  // what() as it was before the codes
    // Builds its own controller, provokes the failure and returns it by value, since the
    // controller is gone when the function returns. An empty text above means that the wording
    // isn't compared.
    std::function<ScanFailure()> run;
};

TEST(FailureReason, EachFailurePathGivesItsCodeWithItsText) {
    const Case cases[] = {
        {"a device that does not exist", ScanFailure::PortNotFound, "open failed: /nonexistent/pyx",
         [] {
             PyxCtrl ctrl;
             EXPECT_FALSE(ctrl.connect("/nonexistent/pyx", 115200));
             return ctrl.failure();
         }},
        {"a device that is no terminal", ScanFailure::PortNotSerial, "open failed: /dev/null",
         [] {
             PyxCtrl ctrl;
             // This device opens but isn't a terminal, so just the code tells it from a path that
             // doesn't exist; both texts begin with "open failed".
             EXPECT_FALSE(ctrl.connect("/dev/null", 115200));
             return ctrl.failure();
         }},
        {"a port another controller holds", ScanFailure::PortBusy, "",
         [] {
             // Has to stay alive until the second controller has tried, because its open
             // connection is what makes the port busy.
             Emulated first;
             EXPECT_TRUE(first.connect()) << first.ctrl.what();
             PyxCtrl second;
             EXPECT_FALSE(second.connect(first.emu.devicePath().c_str(), 115200));
             return second.failure();
         }},
        {"a connection that does not open", ScanFailure::PortFailed, "scripted connect failure.",
         [] {
             Scripted s;
             s.con.setConnectResult(false);
             EXPECT_FALSE(s.connect());
             return s.ctrl.failure();
         }},
        {"nothing answers at any rate", ScanFailure::NoSensor, "baudrate is not detected.",
         [] {
             // Nothing is scripted, so each attempt to find a baud rate goes unanswered.
             pyxtest::ScriptedConnection silent;
             PyxCtrl ctrl;
             ctrl.setConnection(&silent);
             EXPECT_FALSE(ctrl.connect("scripted", 115200));
             return ctrl.failure();
         }},
        {"a sensor that keeps its old protocol", ScanFailure::ProtocolRefused,
         "TAVO1.1 protocol is not supported. Please update PYX firmware.",
         [] {
             pyxemu::EmulatorOptions o;
             o.protocol = "1.1-only";
             Emulated e(o);
             EXPECT_FALSE(e.connect());
             return e.ctrl.failure();
         }},
        {"no parameters", ScanFailure::ParametersBad, "PP fail.",
         [] {
             Scripted s("");
             EXPECT_FALSE(s.connect());
             return s.ctrl.failure();
         }},
        {"parameters of too few lines", ScanFailure::ParametersBad, "Invalid PP response.",
         [] {
             // The eighth line, the scan speed, is left out; the seven that arrive have correct
             // checksums, so it is the number of lines that gets the reply refused.
             Scripted s(ppReply(7));
             EXPECT_FALSE(s.connect());
             return s.ctrl.failure();
         }},
        {"a setting outside its field", ScanFailure::SettingsRefused,
         "last step 12345 is outside 0-9999.",
         [] {
             Scripted s;
             EXPECT_TRUE(s.connect());
             // Five digits don't fit the four-digit field, so the controller itself refuses the
             // value.
             s.ctrl.setCaptureRange(0, 12345);
             std::vector<long> ranges;
             EXPECT_EQ(s.ctrl.capture(ranges), -1);
             return s.ctrl.failure();
         }},
        {"intensity on a model without", ScanFailure::NotSupported,
         "This pyx is not support intensity capture.",
         [] {
             Emulated e(options("PYX-B2"));
             EXPECT_TRUE(e.connect()) << e.ctrl.what();
             e.streamUntilItEnds(vlo::IntensityCapture);
             return e.ctrl.failure();
         }},
        {"a refused stream request", ScanFailure::RequestRefused,
         "the sensor answered MD0044500001000 without scan data.",
         [] {
             Emulated e;
             EXPECT_TRUE(e.connect()) << e.ctrl.what();
             // In contrast to 12345, step 5000 fits the field. The request goes out, and it is the
             // sensor that turns it down.
             e.ctrl.setCaptureRange(44, 5000);
             e.streamUntilItEnds(vlo::AutoCapture);
             return e.ctrl.failure();
         }},
        {"a single scan without reply", ScanFailure::SensorSilent,
         "no reply to GD0044072501 within 2000 ms.",
         [] {
             Scripted s;
             EXPECT_TRUE(s.connect());
             // The laser command gets its answer and the scan request none, so the silence falls
             // on GD. The capture then returns 0, not -1, and the failure has to be read
             // separately.
             s.con.onSend("BM\r", "BM\n" + withSum("00") + "\n");
             std::vector<long> ranges;
             EXPECT_EQ(s.ctrl.capture(ranges), 0);
             return s.ctrl.failure();
         }},
        {"a stream that falls silent", ScanFailure::SensorSilent,
         "the sensor stopped answering: no reply within 2000 ms.",
         [] {
             Scripted s;
             EXPECT_TRUE(s.connect());
             // The request is acknowledged but no scan follows. That is why capture() reports 0, a
             // stream begun with nothing to take yet, and the failure appears in waitForScan().
             s.con.onSend("MD", "MD0044072501000\n" + withSum("00") + "\n");
             s.ctrl.setCaptureMode(vlo::AutoCapture);
             std::vector<long> ranges;
             EXPECT_EQ(s.ctrl.capture(ranges), 0);
             EXPECT_EQ(s.ctrl.waitForScan(kWait), -1);
             return s.ctrl.failure();
         }},
        {"a stream of damaged replies only", ScanFailure::SensorSilent, "",
         [] {
             pyxemu::EmulatorOptions o;
             o.damage = {{pyxemu::Damage::ValuesHalf, 1.0}};
             Emulated e(o);
             EXPECT_TRUE(e.connect()) << e.ctrl.what();
             e.streamUntilItEnds(vlo::AutoCapture);
             const ScanFailure f = e.ctrl.failure();
             // What follows the prefix depends on the last damaged reply, so just the start is
             // compared here and the row's own text stays empty.
             EXPECT_EQ(f.what.rfind("no good scan within 2000 ms; the last reply: ", 0), 0u)
                 << f.what;
             return f;
         }},
        {"a command on a line that went away", ScanFailure::LinkLost, "BM fail.",
         [] {
             Emulated e;
             EXPECT_TRUE(e.connect()) << e.ctrl.what();
             // The line goes away after a good connect, so the next command is the first to notice
             // it.
             e.emu.stop();
             EXPECT_FALSE(e.ctrl.switchLaser(true));
             return e.ctrl.failure();
         }},
        {"a stream ended by interrupt()", ScanFailure::Interrupted, "",
         [] {
             Emulated e;
             EXPECT_TRUE(e.connect()) << e.ctrl.what();
             e.ctrl.setCaptureMode(vlo::AutoCapture);
             std::vector<long> ranges;
             EXPECT_EQ(e.ctrl.capture(ranges), 0);
             // One scan is awaited first, so that the interrupt meets a running stream and not one
             // still starting up.
             EXPECT_EQ(e.ctrl.waitForScan(kWait), 1);
             e.emu.stallAfter(0);
             e.ctrl.interrupt();
             // Takes out scans that were buffered before the interrupt. With one left,
             // waitForScan() could still answer 1 and hide the end of the stream.
             while (e.ctrl.capture(ranges) > 0) {
             }
             EXPECT_EQ(e.ctrl.waitForScan(kWait), -1);
             return e.ctrl.failure();
         }},
        {"an intensity call outside intensity mode", ScanFailure::Other,
         "please call setCaptureMode(IntensityCapture).",
         [] {
             Emulated e;
             EXPECT_TRUE(e.connect()) << e.ctrl.what();
             e.ctrl.setCaptureMode(vlo::ManualCapture);
             std::vector<long> ranges;
             std::vector<long> levels;
             EXPECT_EQ(e.ctrl.captureWithIntensity(ranges, levels), -1);
             return e.ctrl.failure();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanFailure f = c.run();
        // The code is compared in each row; the wording is skipped where it varies, and printed if
        // the code is wrong.
        EXPECT_EQ(f.reason, c.reason) << f.what;
        if (!c.text.empty()) {
            EXPECT_EQ(f.what, c.text);
        }
    }
}

TEST(FailureReason, NoneBeforeTheFirstFailureAndASuccessKeepsTheLast) {
    Scripted s;
    EXPECT_EQ(s.ctrl.failureReason(), ScanFailure::None);
    EXPECT_STREQ(s.ctrl.what(), "no error.");
    ASSERT_TRUE(s.connect());
    EXPECT_EQ(s.ctrl.failureReason(), ScanFailure::None);
    s.ctrl.setCaptureRange(0, 12345);
    std::vector<long> ranges;
    EXPECT_EQ(s.ctrl.capture(ranges), -1);
    // Puts a valid range back, so that the earlier refusal is the one failure on record when the
    // next command succeeds.
    s.ctrl.setCaptureRange(44, 725);
    EXPECT_TRUE(s.ctrl.switchLaser(false));
    // A success doesn't clear the reason. Callers have to judge a call by its return value and
    // look here after a failure, or they may take an old reason for a new one.
    EXPECT_EQ(s.ctrl.failureReason(), ScanFailure::SettingsRefused);
}

}  // namespace
