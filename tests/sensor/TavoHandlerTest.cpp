#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ParameterCheck.h"
#include "ScriptedConnection.h"
#include "TavoWire.h"
#include "TypicalParameter.h"
#include "sensor/SensorParameter.h"
#include "sensor/TavoHandler.h"

namespace {

using tavowire::encode;
using tavowire::line;
using tavowire::scanReply;
using tavowire::shortReply;
using vlo::TavoHandler;

// The statuses that command() accepts, ended by 0xFF. The cast is needed because 0xFF does not fit
// a signed char inside braces.
const char AcceptZero[] = {0x00, static_cast<char>(0xFF)};

// A handler on a fresh, connected scripted connection: the fixture of the
// single tests, and one per case in the tables.
struct Wired {
    // Declared before the handler that is given its address, so it is also destroyed after it.
    pyxtest::ScriptedConnection con;
    TavoHandler tavo;

    Wired() {
        // Connected directly and not through TavoHandler::connect(), so no probe commands turn up
        // among the bytes sent.
        con.connect("scripted", 115200);
        tavo.setConnection(&con);
    }
};

// Inheriting from Wired as well lets the tests use con and tavo as their own members, with a new
// pair for each test.
struct TavoTest : ::testing::Test, Wired {};

// ---------------------------------------------------------------- encoding

TEST(TavoCodec, ChecksumAndSixBitValues) {
    // Two '0' characters add up to 0x60; the low six bits are 0x20, and 0x20 + '0' is 'P'. An
    // empty text sums to 0 and so has the checksum '0'.
    EXPECT_TRUE(TavoHandler::checkSum("00", 2, 'P'));
    EXPECT_FALSE(TavoHandler::checkSum("00", 2, 'Q'));
    EXPECT_TRUE(TavoHandler::checkSum("", 0, '0'));
    // The sum wraps at 8 bits: 0xFF + 0x02 = 0x101 -> 0x01 -> '1'.
    EXPECT_TRUE(TavoHandler::checkSum("\xff\x02", 2, '1'));

    // One character carries six bits as its distance from '0', so the alphabet runs from '0' for 0
    // to 'o' for 63.
    for (int v = 0; v < 64; ++v) {
        const char c = static_cast<char>('0' + v);
        EXPECT_EQ(TavoHandler::decode(&c, 1), v) << c;
    }
    // 'D' is 0x44 - 0x30 = 20 and 'h' is 0x68 - 0x30 = 56, with the most significant character
    // first, which makes 5432.
    EXPECT_EQ(TavoHandler::decode("1Dh", 3), 1 * 4096 + 20 * 64 + 56);
    EXPECT_EQ(TavoHandler::decode("oooo", 4), 16777215);
    EXPECT_EQ(TavoHandler::decode("", 0), 0);
}

// Characters outside '0'..'o' and values longer than 32 bits keep the
// results of two's-complement 32-bit arithmetic on signed characters.
TEST(TavoCodec, DecodeOfForeignCharactersAndOverlongValues) {
    struct Case {
        std::string text;
        long value;
    };
    // Each character shifts the value left by six bits and is then or-ed in. For "1 " that is 64 |
    // -16, and as -16 already has bit 6 set, the result stays -16.
    const Case cases[] = {
        {" ", -16},                     // 0x20 - 0x30
        {"\xff", -49},                  // the byte 0xFF is -1 as a signed char
        {" 1", -16 * 64 + 1},           // a negative value shifted on
        {"1 ", -16},                    // or-ed in: its upper bits cover the 1
        {"oooooo", -1},                 // 36 bits of ones, cut to 32
        {"1ooooo", 0x7FFFFFFFL},        // 36 bits: the top four are shifted out ...
        {"200000", -2147483647L - 1L},  // ... and the 2 lands on the sign bit
        {"1000000", 0},                 // the leading 1 is shifted out
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TavoHandler::decode(c.text.data(), c.text.size()), c.value) << c.text;
    }
}

// ---------------------------------------------------------------- command

struct CommandCase {
    const char* name;
    std::string reply;
    // What command() stores in its status argument: the sensor's two hex digits as a number, minus
    // the digit for a one-character status, or a small negative number for a failure of the
    // exchange itself.
    int status;
    bool ok;
    const char* error;   // nullptr: what() unchanged
    std::string unread;  // what the exchange leaves in the connection
};

TEST(TavoHandler, CommandStatusesAndErrors) {
    // A wrong echo ends the exchange at the echo line and a wrong checksum ends it at the status
    // line, with the rest left unread. A status without a checksum character is read through to
    // the empty line and still gives -1.
    const CommandCase cases[] = {
        {"status 00", "QT\n00P\n\n", 0, true, nullptr, ""},
        {"echo mismatch", "QX\n00P\n\n", -2, false, "mismatch response: QX", "00P\n\n"},
        {"echo too long", "QTT\n00P\n\n", -2, false, "mismatch response: QTT", "00P\n\n"},
        {"wrong checksum", "QT\n00Q\nXYZ\n\n", -4, false, nullptr, "XYZ\n\n"},
        {"one-character status", "QT\nE\n\n", -14, false, nullptr, ""},
        {"one-character 0", "QT\n0\n\n", 0, true, nullptr, ""},
        {"one character, no hex digit", "QT\nZ\n\n", 0, true, nullptr, ""},
        {"two characters, no checksum", "QT\n00\nrest\n\n", -1, false, nullptr, ""},
        {"status 0E", shortReply("QT", "0E"), 14, false, nullptr, ""},
        {"no reply", "", -1, false, "response timeout.", ""},
        {"echo, then silence", "QT\n", -1, false, "response timeout.", ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Wired w;
        pyxtest::ScriptedConnection& con = w.con;
        TavoHandler& tavo = w.tavo;
        con.queue(c.reply);
        // A value no case expects, so a status that was never written would show.
        int status = 99;
        EXPECT_EQ(tavo.command(&status, "QT\r", AcceptZero, nullptr), c.ok);
        EXPECT_EQ(status, c.status);
        // "no error." is the text of a handler that has not failed yet. A refused status leaves it
        // alone; the callers set their own message.
        EXPECT_STREQ(tavo.what(), c.error ? c.error : "no error.");
        EXPECT_EQ(con.unread(), c.unread);
        EXPECT_EQ(con.sent(), "QT\r");
    }
}

TEST_F(TavoTest, CommandExpectedListsAndLines) {
    // The 0xFF comes first and ends the list, so the 0 behind it does not count and no status is
    // accepted.
    const char accept_none[] = {static_cast<char>(0xFF), 0x00};
    // Both forms of the same digit: "0E" with its checksum reads as 14, while a bare "E" reads as
    // -14.
    const char accept_14s[] = {0x00, 14, -14, static_cast<char>(0xFF)};
    int status;

    con.queue("QT\n00P\n\n");
    // The result is false although the exchange worked; the status of 0 still reaches the caller,
    // who can tell a refusal from a failure.
    EXPECT_FALSE(tavo.command(&status, "QT\r", accept_none, nullptr));
    EXPECT_EQ(status, 0);

    // Two replies are queued together, and each command has to read only its own, up to its empty
    // line.
    con.queue(shortReply("QT", "0E") + "QT\nE\n\n");
    EXPECT_TRUE(tavo.command(&status, "QT\r", accept_14s, nullptr));
    EXPECT_EQ(status, 14);
    EXPECT_TRUE(tavo.command(&status, "QT\r", accept_14s, nullptr));
    EXPECT_EQ(status, -14);

    // Lines are appended as received, checksum character included.
    std::vector<std::string> lines{"kept"};
    con.queue("VV\n00P\n" + line("VEND:X;") + line("PROD:Y;") + "\n");
    EXPECT_TRUE(tavo.command(&status, "VV\r", AcceptZero, &lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kept");
    // line() ends in a newline that the handler strips, so it is put back for the comparison.
    EXPECT_EQ(lines[1] + "\n", line("VEND:X;"));
}

TEST_F(TavoTest, CommandFailsWithoutConnectionOrOnShortWrite) {
    int status = 5;
    // A handler that was never given a connection reports -1 and overwrites the 5.
    TavoHandler lonely;
    EXPECT_FALSE(lonely.command(&status, "QT\r", AcceptZero, nullptr));
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(lonely.what(), "no connection.");

    // "QT\r" has three bytes, so a limit of two makes the write fall short.
    con.setSendLimit(2);
    con.queue("QT\n00P\n\n");
    EXPECT_FALSE(tavo.command(&status, "QT\r", AcceptZero, nullptr));
    EXPECT_EQ(status, -3);
    EXPECT_STREQ(tavo.what(), "scripted short write.");  // the connection's reason
    EXPECT_EQ(con.unread(), "QT\n00P\n\n");              // nothing read after the failed write
}

// ---------------------------------------------------------------- simple commands

TEST_F(TavoTest, LaserOnSendsOnlyWhenNeeded) {
    // The -1 lets a rule answer more than once, which BM needs here because it is sent twice.
    con.onSend("BM\r", "BM\n00P\n\n", -1);
    con.onSend("QT\r", "QT\n00P\n\n", -1);

    EXPECT_TRUE(tavo.laserOn(true, false));
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOn);
    // The handler already knows the laser is on, so without the force flag it succeeds and sends
    // nothing. The call with the flag set sends BM again.
    EXPECT_TRUE(tavo.laserOn(true, false));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"BM\r"}));
    EXPECT_TRUE(tavo.laserOn(true, true));
    EXPECT_EQ(con.sends().size(), 2u);

    EXPECT_TRUE(tavo.laserOn(false, false));
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);
    EXPECT_TRUE(tavo.laserOn(false, false));
    // Three sends for five calls: BM, the forced BM, and one QT.
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"BM\r", "BM\r", "QT\r"}));
}

TEST_F(TavoTest, LaserOnFailures) {
    con.queue(shortReply("BM", "01"));
    EXPECT_FALSE(tavo.laserOn(true, false));
    EXPECT_STREQ(tavo.what(), "BM fail.");
    // After a refusal the handler cannot know what the laser does, so the state is neither on nor
    // off.
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserUndetermined);

    con.queue(shortReply("QT", "01"));
    EXPECT_FALSE(tavo.laserOn(false, true));
    EXPECT_STREQ(tavo.what(), "BM fail.");  // unchanged
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserUndetermined);
}

TEST_F(TavoTest, LaserOffWhileStreamingOnlyWritesQt) {
    std::vector<long> data;
    // The count 00 in the echo marks an endless stream, which is what puts the handler into its
    // streaming state.
    con.queue(shortReply("MD0000076801000", "00"));
    ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeMxAck);
    ASSERT_TRUE(tavo.isStreaming());
    ASSERT_EQ(tavo.laserState(), TavoHandler::LaserOn);

    // The scripted clock moves only when the handler waits, so an equal time afterwards proves
    // that no reply was waited for.
    const long before = con.virtualTime();
    EXPECT_TRUE(tavo.laserOn(false, false));
    EXPECT_EQ(con.sends().back(), "QT\r");
    EXPECT_EQ(con.virtualTime(), before);  // no wait for the reply
    // The state does not change with the write. Until the reader has met the QT echo the stream
    // may still be delivering scans, and another thread may be reading them.
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOn);

    // The reader meets the echo and records the stop.
    int remain = -5;
    con.queue(shortReply("QT", "00"));
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeUnknown);
    EXPECT_EQ(remain, 0);
    EXPECT_FALSE(tavo.isStreaming());
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);
    EXPECT_TRUE(data.empty());
}

TEST_F(TavoTest, ScanCountOfOneIsNotAStream) {
    std::vector<long> data;
    // The last two digits, 01, ask for one scan, which ends by itself. The request is acknowledged
    // and the laser is on, yet isStreaming() stays false.
    con.queue(shortReply("MD0000076801001", "00"));
    ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeMxAck);
    EXPECT_FALSE(tavo.isStreaming());
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOn);
}

TEST_F(TavoTest, TimestampModeAndSensorTime) {
    con.onSend("TM0\r", shortReply("TM0", "00"));
    con.onSend("TM2\r", shortReply("TM2", "00"));
    EXPECT_TRUE(tavo.setTimestampMode(true));
    EXPECT_TRUE(tavo.setTimestampMode(false));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"TM0\r", "TM2\r"}));
    // Leaving the time-stamp mode with TM2 also settles the laser state, which is then off.
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);

    con.queue(shortReply("TM0", "01") + shortReply("TM2", "01"));
    EXPECT_FALSE(tavo.setTimestampMode(true));
    EXPECT_STREQ(tavo.what(), "TM0 fail.");
    EXPECT_FALSE(tavo.setTimestampMode(false));
    EXPECT_STREQ(tavo.what(), "TM2 fail.");

    long value = -1;
    // 123456 is 30 * 4096 + 9 * 64, so the four characters stand for 0, 30, 9 and 0. The X takes
    // the place of the checksum character.
    con.queue("TM1\n00P\n" + encode(123456, 4) + "X\n\n");  // its checksum is not tested
    EXPECT_TRUE(tavo.sensorTimestamp(value));
    EXPECT_EQ(value, 123456);
    EXPECT_EQ(con.sends().back(), "TM1\r");

    struct Case {
        std::string reply;
        const char* error;
    };
    // A refused status has its own message. An accepted TM1 must carry exactly one line of four
    // characters and a checksum; no line, two lines or a shorter one is a mismatch.
    const Case failures[] = {
        {shortReply("TM1", "01"), "TM1 fail."},
        {"TM1\n00P\n\n", "response mismatch."},
        {"TM1\n00P\n" + line("1234") + line("1234") + "\n", "response mismatch."},
        {"TM1\n00P\n" + line("123") + "\n", "response mismatch."},
    };
    for (const Case& c : failures) {
        con.queue(c.reply);
        value = 7;
        EXPECT_FALSE(tavo.sensorTimestamp(value)) << c.reply;
        EXPECT_STREQ(tavo.what(), c.error) << c.reply;
        // The caller's variable keeps its 7: it is written only when the whole reply is valid.
        EXPECT_EQ(value, 7);
    }
}

TEST_F(TavoTest, VersionLinesAppendsTheReply) {
    std::vector<std::string> lines{"first"};
    con.queue("VV\n00P\n" + line("VEND:Quorvi;") + line("FIRM:1.0;") + "\n");
    EXPECT_TRUE(tavo.versionLines(lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2] + "\n", line("FIRM:1.0;"));
    con.queue(shortReply("VV", "01"));
    // A refused VV returns false without setting a message, so what() still holds its initial
    // text.
    EXPECT_FALSE(tavo.versionLines(lines));
    EXPECT_STREQ(tavo.what(), "no error.");
}

// ---------------------------------------------------------------- link setup

struct ProbeCase {
    const char* name;
    long requested;
    long sensor_at;  // 0: no sensor answers
    bool ok;
    std::vector<long> rates;         // every setBaudrate, in order
    std::vector<std::string> sends;  // every command, in order
    const char* error;
};

TEST(TavoLinkSetup, ProbeOrderAndRateChange) {
    const std::string qt = "QT\r";
    // The probe order is 115200, 19200, 38400, with the requested rate changing places with the
    // first when it is one of these. For 38400 that gives 38400, 19200, 115200. Any other rate
    // starts the probing at 115200. Once the sensor answers elsewhere, SS moves it and the port
    // follows. 9600 fails without any SS being sent. The message of a failed probe stays in what()
    // even when connect() then succeeds.
    const ProbeCase cases[] = {
        {"115200 at 115200", 115200, 115200, true, {115200}, {qt}, "no error."},
        {"19200 at 19200", 19200, 19200, true, {19200}, {qt}, "no error."},
        {"38400 at 38400", 38400, 38400, true, {38400}, {qt}, "no error."},
        {"38400 at 115200",
         38400,
         115200,
         true,
         {38400, 19200, 115200, 38400},
         {qt, qt, qt, "SS038400\r"},
         "baudrate is not detected."},
        {"19200 at 38400",
         19200,
         38400,
         true,
         {19200, 115200, 38400, 19200},
         {qt, qt, qt, "SS019200\r"},
         "baudrate is not detected."},
        {"57600 at 115200", 57600, 115200, true, {115200, 57600}, {qt, "SS057600\r"}, "no error."},
        {"57600 at 57600 is never probed",
         57600,
         57600,
         false,
         {115200, 19200, 38400},
         {qt, qt, qt},
         "baudrate is not detected."},
        {"9600 at 19200", 9600, 19200, false, {115200, 19200}, {qt, qt}, "SS command fail."},
        {"no sensor",
         115200,
         0,
         false,
         {115200, 19200, 38400},
         {qt, qt, qt},
         "baudrate is not detected."},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::ScriptedConnection con;
        TavoHandler tavo;
        tavo.setConnection(&con);
        // A rate of 1 is never set on the port, so the sensor stays silent in that case.
        con.answerOnlyAt(c.sensor_at ? c.sensor_at : 1);
        con.onSend("QT\r", shortReply("QT", "00"), -1);
        char ss[16];
        // The rate is padded with zeros to six digits: 38400 becomes "SS038400".
        std::snprintf(ss, sizeof(ss), "SS%06ld", c.requested);
        // The rule is given only the two letters and still answers the full command, so one rule
        // serves every requested rate.
        con.onSend("SS", shortReply(ss, "00"));
        EXPECT_EQ(tavo.connect("/dev/scripted", c.requested), c.ok);
        EXPECT_EQ(con.baudrates(), c.rates);
        EXPECT_EQ(con.sends(), c.sends);
        EXPECT_STREQ(tavo.what(), c.error);
        if (c.ok) {
            EXPECT_EQ(con.baudrate(), c.requested);
            EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);
        }
    }
}

TEST(TavoLinkSetup, SilentSensorCostsThreeEchoWaits) {
    // No rule is set up, so no QT is ever answered.
    pyxtest::ScriptedConnection con;
    TavoHandler tavo;
    tavo.setConnection(&con);
    EXPECT_FALSE(tavo.connect("/dev/scripted", 115200));
    // Three rates are probed with an echo wait of about a second each, all in virtual time. The
    // upper limit makes sure that a silent rate costs no second attempt.
    EXPECT_GE(con.virtualTime(), 3000);
    EXPECT_LT(con.virtualTime(), 3500);
}

// A stream still running at the probed rate: the QT stops it, its echo comes
// after the scans in flight, and once the line is quiet a second QT proves
// the rate.
TEST_F(TavoTest, StreamStillRunningIsDrainedAndTheRateConfirmed) {
    con.onSend("QT\r", shortReply("QT", "00"), -1);
    const std::string scan = scanReply("MD0000001001000", "99", 1, encode(500, 3));
    for (int i = 0; i < 20; ++i) {
        // The pauses stay just under the 100 ms that count as a quiet line, so the handler must
        // drain all 20 scans before it may ask again.
        con.queue(scan, 99);  // each scan within 100 ms of the one before
    }
    EXPECT_TRUE(tavo.connect("/dev/scripted", 115200));
    EXPECT_EQ(con.unread(), "");
    // 20 scans of 99 ms are 1980 ms, and the silence that ends the draining adds another 100.
    EXPECT_GE(con.virtualTime(), 20 * 99 + 100);
    EXPECT_EQ(con.baudrates(), (std::vector<long>{115200}));
    // One QT to stop the stream and one to confirm the rate. There is no SS, since the sensor is
    // already at the rate asked for.
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"QT\r", "QT\r"}));
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);
    // The first QT met a scan where it expected its echo; the successful second one does not clear
    // that message.
    EXPECT_STREQ(tavo.what(), "mismatch response: MD0000001001000");
}

// Noise with pauses (a stream at another rate) goes quiet between scans, but
// the second probe is not answered: the next rate is tried.
TEST_F(TavoTest, QuietNoiseIsNotTakenForTheSensor) {
    con.answerOnlyAt(19200);
    con.onSend("QT\r", shortReply("QT", "00"), -1);
    con.onSend("SS115200\r", shortReply("SS115200", "00"));
    // The noise is short and then stops, so the line does go quiet and the handler sends its
    // confirming QT.
    con.queue("\x93\x12\xe4\x0f\n\xff\xfe\n", 10);
    EXPECT_TRUE(tavo.connect("/dev/scripted", 115200));
    EXPECT_EQ(con.baudrates(), (std::vector<long>{115200, 19200, 115200}));
    // The first two QT go out at 115200 as probe and confirmation, the third finds the sensor at
    // 19200, and SS brings it up.
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"QT\r", "QT\r", "QT\r", "SS115200\r"}));
}

// A stream at another rate reaches the port as noise that never pauses: the
// probe gives up on it instead of waiting for a silence that never comes.
TEST_F(TavoTest, LineThatNeverGoesQuietIsNotTakenForTheSensor) {
    // No probed rate is 1, so nothing but noise can arrive.
    con.answerOnlyAt(1);
    std::string noise;
    while (noise.size() < 120000) {
        noise += "\x93\x12\xe4noise";
    }
    con.queue(noise);
    EXPECT_FALSE(tavo.connect("/dev/scripted", 115200));
    // A single QT per rate: the confirming one is sent only after a quiet line, which never comes
    // here.
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"QT\r", "QT\r", "QT\r"}));
    EXPECT_EQ(con.baudrates(), (std::vector<long>{115200, 19200, 38400}));
    EXPECT_STREQ(tavo.what(), "baudrate is not detected.");
    // Noise is left over, which shows that the draining ended at its own bound and not because the
    // input ran out.
    EXPECT_FALSE(con.unread().empty());
}

TEST(TavoHandler, OldProtocolAndTimestampModeAreRecovered) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> rules;
        bool ok;
        std::vector<std::string> sends;
        const char* error;
        TavoHandler::LaserState laser;
    };
    // A bare "E" is -14 and means the old protocol, which TAVO2.0 switches over; a refusal there
    // ends the setup with no further rates tried. "0E" is 14 and means the time-stamp mode, which
    // TM2 leaves. A refused TM2 or any other status only sends the probe on to the next rate.
    const Case cases[] = {
        {"TAVO 1.1 switched",
         {{"QT\r", "QT\nE\n\n"}, {"TAVO2.0\r", shortReply("TAVO2.0", "00")}},
         true,
         {"QT\r", "TAVO2.0\r"},
         "no error.",
         TavoHandler::LaserUndetermined},
        {"TAVO 1.1 refuses",
         {{"QT\r", "QT\nE\n\n"}, {"TAVO2.0\r", "TAVO2.0\nE\n\n"}},
         false,
         {"QT\r", "TAVO2.0\r"},
         "TAVO1.1 protocol is not supported. Please update PYX firmware.",
         TavoHandler::LaserUndetermined},
        {"time-stamp mode left",
         {{"QT\r", shortReply("QT", "0E")}, {"TM2\r", shortReply("TM2", "00")}},
         true,
         {"QT\r", "TM2\r"},
         "no error.",
         TavoHandler::LaserOff},
        {"TM2 refused: next rate",
         {{"QT\r", shortReply("QT", "0E")}, {"TM2\r", shortReply("TM2", "01")}},
         false,
         {"QT\r", "TM2\r", "QT\r", "QT\r"},
         "baudrate is not detected.",
         TavoHandler::LaserUndetermined},
        {"other status: next rate",
         {{"QT\r", shortReply("QT", "01")}},
         false,
         {"QT\r", "QT\r", "QT\r"},
         "baudrate is not detected.",
         TavoHandler::LaserUndetermined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxtest::ScriptedConnection con;
        TavoHandler tavo;
        tavo.setConnection(&con);
        // The other rates stay silent, so each further QT in the lists stands for one more rate
        // tried.
        con.answerOnlyAt(115200);
        for (const auto& rule : c.rules) {
            con.onSend(rule.first, rule.second);
        }
        EXPECT_EQ(tavo.connect("/dev/scripted", 115200), c.ok);
        EXPECT_EQ(con.sends(), c.sends);
        EXPECT_STREQ(tavo.what(), c.error);
        EXPECT_EQ(tavo.laserState(), c.laser);
    }
}

TEST(TavoLinkSetup, PortFailuresAndRefusedRateChange) {
    {
        pyxtest::ScriptedConnection con;
        TavoHandler tavo;
        tavo.setConnection(&con);
        // The port does not open, and the connection's own reason is passed on.
        con.setConnectResult(false);
        EXPECT_FALSE(tavo.connect("/dev/none", 115200));
        EXPECT_STREQ(tavo.what(), "scripted connect failure.");
    }
    {
        pyxtest::ScriptedConnection con;
        TavoHandler tavo;
        tavo.setConnection(&con);
        con.setBaudrateResult(false);
        EXPECT_FALSE(tavo.connect("/dev/scripted", 115200));
        EXPECT_STREQ(tavo.what(), "scripted setBaudrate failure.");
        // A port that refuses a rate ends the setup at once: no QT is sent and no other rate is
        // tried, unlike a sensor that does not answer.
        EXPECT_EQ(con.baudrates().size(), 1u);
        EXPECT_TRUE(con.sends().empty());
    }
    {
        pyxtest::ScriptedConnection con;
        TavoHandler tavo;
        tavo.setConnection(&con);
        con.onSend("QT\r", shortReply("QT", "00"));
        con.onSend("SS", shortReply("SS057600", "01"));
        EXPECT_FALSE(tavo.connect("/dev/scripted", 57600));
        EXPECT_STREQ(tavo.what(), "SS command fail.");
        // The port changes its rate only after the sensor has accepted SS. After a refusal both
        // are still at the rate where they understood each other.
        EXPECT_EQ(con.baudrate(), 115200);
    }
    {
        TavoHandler tavo;
        EXPECT_FALSE(tavo.connect("/dev/scripted", 115200));
        EXPECT_STREQ(tavo.what(), "no connection.");
    }
}

// ---------------------------------------------------------------- parameters

std::string ppReply(const std::vector<std::string>& texts) {
    std::string reply = "PP\n00P\n";
    for (const std::string& t : texts) {
        reply += line(t);
    }
    return reply + "\n";
}

// A complete reply of eight lines. The tests below replace single lines by index, so the order has
// to stay: 0 is the model, 2 DMAX, 3 ARES, 4 AMIN and 5 AMAX.
const std::vector<std::string> PP = {"MODL:PYX-K7QB(Quorvi);",
                                     "DMIN:20;",
                                     "DMAX:5600;",
                                     "ARES:1024;",
                                     "AMIN:44;",
                                     "AMAX:725;",
                                     "AFRT:384;",
                                     "SCAN:600;"};

TEST_F(TavoTest, ParametersFromPp) {
    vlo::SensorParameter p;
    con.queue(ppReply(PP));
    ASSERT_TRUE(tavo.loadParameter(p));
    EXPECT_EQ(con.sent(), "PP\r");
    vlo::SensorParameter expected = pyxtest::typicalParameter();
    expected.model = "PYX-K7QB(Quorvi)";
    EXPECT_TRUE(pyxtest::sameParameter(p, expected));
}

TEST_F(TavoTest, ParameterModelLineLengths) {
    struct Case {
        std::string model_text;  // without checksum
        std::string model;
    };
    // The line is the text plus its checksum character.
    const Case cases[] = {
        {"MODL:A", "A?"},  // 7 characters with the checksum: kept to the end
        {"MODL:", "?"},    // 6
        {"MODL:AB", "A"},  // 8: the last two characters go
        {"MODL:ZOL-M2RC;", "ZOL-M2RC"},
    };
    // The first five characters, "MODL:", are dropped. From 8 received characters on, the last two
    // go as well, normally the semicolon and the checksum. "MODL:AB" arrives with 8, so "AB" and
    // its checksum shrink to "A".
    for (const Case& c : cases) {
        std::vector<std::string> pp = PP;
        pp[0] = c.model_text;
        vlo::SensorParameter p;
        con.queue(ppReply(pp));
        ASSERT_TRUE(tavo.loadParameter(p)) << c.model_text;
        std::string model = c.model;
        // The '?' in the table stands for the checksum character, which is worked out here and not
        // typed in.
        if (!model.empty() && model.back() == '?') {
            model.back() = tavowire::sum(c.model_text);
        }
        EXPECT_EQ(p.model, model) << c.model_text;
    }
}

TEST(TavoHandler, InvalidParameterReplies) {
    std::vector<std::string> seven(PP.begin(), PP.end() - 1);
    std::vector<std::string> nine = PP;
    nine.push_back("XTRA:1;");
    std::vector<std::string> short_line = PP;
    short_line[3] = "ARE";  // 4 characters with its checksum

    struct Case {
        std::string reply;
        const char* error;
    };
    // A PP reply must have exactly eight lines, none as short as four characters. A refused status
    // and plain silence give the same message, "PP fail.".
    const Case cases[] = {
        {ppReply(seven), "Invalid PP response."},
        {ppReply(nine), "Invalid PP response."},
        {ppReply(short_line), "Invalid PP response."},
        {shortReply("PP", "01"), "PP fail."},
        {"", "PP fail."},
    };
    for (const Case& c : cases) {
        Wired w;
        pyxtest::ScriptedConnection& con = w.con;
        TavoHandler& tavo = w.tavo;
        con.queue(c.reply);
        vlo::SensorParameter p;
        EXPECT_FALSE(tavo.loadParameter(p)) << c.reply;
        EXPECT_STREQ(tavo.what(), c.error) << c.reply;
    }
}

// A number the sensor did not send is never made up: a field that is not a
// number that fits fails the parameters with the field and its text.
TEST_F(TavoTest, ParameterNumbersAreTakenAsSentOrRefused) {
    struct Case {
        std::size_t line;
        const char* field;
        const char* reason;
    } cases[] = {
        {2, "DMAX:99999999999999999999;",
         "the sensor reports its largest distance as \"99999999999999999999\", which is not a "
         "number from 0 to 2147483647."},
        {5, "AMAX:2147483648;",
         "the sensor reports its last step as \"2147483648\", which is not a number from 0 to "
         "2147483647."},
        {4, "AMIN:;",
         "the sensor reports its first step as \"\", which is not a number from 0 to "
         "2147483647."},
        {5, "AMAX:-5;",
         "the sensor reports its last step as \"-5\", which is not a number from 0 to "
         "2147483647."},
        {3, "ARES:10\x1b[2J;",
         "the sensor reports its steps per revolution as \"10\\x1b[2J\", which is not a number "
         "from 0 to 2147483647."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Wired w;
        std::vector<std::string> pp = PP;
        pp[c.line] = c.field;
        w.con.queue(ppReply(pp));
        vlo::SensorParameter p;
        EXPECT_FALSE(w.tavo.loadParameter(p));
        EXPECT_STREQ(w.tavo.what(), c.reason);
    }
    std::vector<std::string> pp = PP;
    pp[5] = "AMAX:2147483647;";
    vlo::SensorParameter p;
    con.queue(ppReply(pp));
    ASSERT_TRUE(tavo.loadParameter(p)) << tavo.what();
    EXPECT_EQ(p.last_step, 2147483647);
}

// ---------------------------------------------------------------- scan replies

std::vector<long> iota(long first, std::size_t n, long step = 37) {
    std::vector<long> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = (first + static_cast<long>(i) * step) % 4096;
    }
    return v;
}

TEST_F(TavoTest, SingleScanReplies) {
    const std::vector<long> distances = iota(100, 11);
    // Old contents that the reply must replace and not extend.
    std::vector<long> data{1, 2, 3};
    long timestamp = 0;
    int remain = 5;
    // Steps 10 to 20 are 11 values, and they land behind ten zeros that stand for steps 0 to 9.
    con.queue(scanReply("GD0010002001", "00", 9876, tavowire::encodeAll(distances, 3)));
    ASSERT_EQ(tavo.receiveCaptureData(data, &timestamp, &remain, nullptr), vlo::TypeGD);
    std::vector<long> expected(10, 0);
    expected.insert(expected.end(), distances.begin(), distances.end());
    EXPECT_EQ(data, expected);
    EXPECT_EQ(timestamp, 9876);
    EXPECT_EQ(remain, -1);
    EXPECT_EQ(con.unread(), "");
    EXPECT_FALSE(tavo.isStreaming());

    // GS: two characters per value; cluster 00 taken as 1.
    con.queue(
        scanReply("GS00000003"
                  "00",
                  "00", 1, tavowire::encodeAll({1, 4095, 64, 7}, 2)));
    ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeGD);
    EXPECT_EQ(data, (std::vector<long>{1, 4095, 64, 7}));
}

TEST_F(TavoTest, ClustersRepeatEveryValue) {
    std::vector<long> data;
    // ME: distance and intensity alternate, each repeated for the 3 steps.
    con.queue(scanReply("ME0002000703000", "99", 5, tavowire::encodeAll({10, 1, 20, 2}, 3)));
    ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeME);
    EXPECT_EQ(data, (std::vector<long>{0, 0, 10, 10, 10, 1, 1, 1, 20, 20, 20, 2, 2, 2}));

    // The intensity flag FF in the cluster field reads as 0, so as 1.
    con.queue(scanReply("MD00000003FF000", "99", 5, tavowire::encodeAll({10, 1, 20, 2}, 3)));
    ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeMD);
    EXPECT_EQ(data, (std::vector<long>{10, 1, 20, 2}));
}

TEST_F(TavoTest, StreamAcknowledgementAndData) {
    std::vector<long> data{9};
    int total = -7, remain = -7;
    long timestamp = -7;
    // An acknowledgement has no data and no time stamp: data is emptied, timestamp keeps its -7,
    // and the count 05 goes to both total and remain.
    con.queue(shortReply("MD0044072501005", "00"));
    EXPECT_EQ(tavo.receiveCaptureData(data, &timestamp, &remain, &total), vlo::TypeMxAck);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(total, 5);
    EXPECT_EQ(remain, 5);
    EXPECT_EQ(timestamp, -7);
    EXPECT_TRUE(tavo.isStreaming());
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOn);

    // Steps 44 to 725 are 682 values.
    const std::vector<long> distances = iota(20, 682);
    // Reset to show that a scan leaves total alone; only the acknowledgement writes it.
    total = -7;
    con.queue(scanReply("MD0044072501004", "99", 4242, tavowire::encodeAll(distances, 3)));
    EXPECT_EQ(tavo.receiveCaptureData(data, &timestamp, &remain, &total), vlo::TypeMD);
    ASSERT_EQ(data.size(), 44u + 682u);
    EXPECT_EQ(std::vector<long>(data.begin() + 44, data.end()), distances);
    EXPECT_EQ(timestamp, 4242);
    EXPECT_EQ(remain, 4);
    EXPECT_EQ(total, -7);

    // A stream request refused with another status is not acknowledged.
    con.queue(shortReply("ME0000010000000", "10"));
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, &total), vlo::TypeME);
    EXPECT_EQ(total, -7);
}

TEST(TavoHandler, MalformedEchoesAreNoScanAndTheirRepliesAreRead) {
    struct Case {
        std::string echo;
        const char* error;
    };
    // A GD or GS echo has 12 characters and an MD, MS or ME echo 15. Wrong lengths are caught
    // first, then letters where digits belong and a range that runs backwards, while an unknown
    // command is reported with its bytes escaped.
    const Case cases[] = {
        {"GD0000000", "Invalid Gx packet has arrived."},
        {"GS0000000000X", "Invalid Gx packet has arrived."},
        {"MS00000000000", "Invalid Mx packet has arrived."},
        {"ME0000000000000X", "Invalid ME packet has arrived."},
        {"GD00000A0001", "malformed echo: GD00000A0001"},
        {"GD0010000501", "malformed echo: GD0010000501"},  // first step after the last
        {"XY000000000000", "unknown echo: XY000000000000"},
        {"G", "unknown echo: G"},
        {"QTX", "unknown echo: QTX"},
        {"\x1b[2J", "unknown echo: \\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        Wired w;
        const std::string next = scanReply("GD0000000101", "00", 3, encode(77, 3) + encode(78, 3));
        // Only the echo is wrong and the rest of the reply is well formed, so a handler that
        // judged each line by itself would hand out the value 1.
        w.con.queue(c.echo + "\n" + line("00") + line("0000") + line(encode(1, 3)) + "\n" + next);
        std::vector<long> data{9};
        int remain = 5;
        EXPECT_EQ(w.tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeInvalid);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(remain, 5);  // the echo's count is not to be believed
        EXPECT_STREQ(w.tavo.what(), c.error);
        EXPECT_EQ(w.tavo.lastReplyFault(), TavoHandler::EchoFault);
        EXPECT_EQ(w.con.unread(), next);  // the rest of the reply was read, not the next one
        EXPECT_FALSE(w.tavo.isStreaming());
        EXPECT_EQ(w.tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeGD);
        EXPECT_EQ(data, (std::vector<long>{77, 78}));
    }
}

TEST_F(TavoTest, NothingArrives) {
    std::vector<long> data{1};
    int remain = 5;
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeUnknown);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(remain, -1);
    EXPECT_GE(con.virtualTime(), 1000);
    EXPECT_EQ(tavo.lastReplyFault(), TavoHandler::NoFault);
    // Silence is neither a fault nor a reply, so the counters do not move.
    EXPECT_EQ(tavo.replyCounters().received, 0);

    // The wait for the echo is the caller's.
    const long before = con.virtualTime();
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr, "GD0000000101", 3500),
              vlo::TypeUnknown);
    // The request was given 3500 ms for its echo; without that argument the wait is about 1000 ms,
    // as above.
    EXPECT_GE(con.virtualTime() - before, 3500);
    EXPECT_LT(con.virtualTime() - before, 3700);
}

// A sensor's bytes reach standard error only escaped.
TEST_F(TavoTest, ChecksumErrorLineShowsDeviceBytesEscaped) {
    // The escape sequence stands in the data line and \x01 takes the place of its checksum, so the
    // line fails and is printed.
    con.queue("GD0000000001\n" + line("00") + line("0000") + "00\x1b]0;owned\x07\x01\n\n");
    std::vector<long> data;
    int remain = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeInvalid);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "checksum error: 00\\x1b]0;owned\\x07\\x01\n");
    EXPECT_EQ(remain, -1);  // the echo checked out: GD carries no count
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(con.unread(), "");
}

// However the sensor cuts its data characters into lines, the values are
// the same, as long as the characters run on.
TEST_F(TavoTest, DataLinesOfAnyLengthDecodeTheSame) {
    const std::vector<long> distances = iota(5, 50, 811);
    for (int bytes : {2, 3}) {
        const std::string chars = tavowire::encodeAll(distances, bytes);
        const std::string echo = bytes == 3 ? "GD0000004901" : "GS0000004901";
        // With one character to a line, a value is spread over two or three lines. The handler
        // must carry the started value from line to line and leave each line's checksum character
        // out of it.
        for (std::size_t per_line : {0, 1, 2, 4, 5, 7, 64, 79}) {
            SCOPED_TRACE(std::to_string(bytes) + " bytes, lines of " + std::to_string(per_line));
            con.queue(scanReply(echo, "00", 1, chars, per_line));
            std::vector<long> data;
            ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeGD);
            EXPECT_EQ(data, distances);
            EXPECT_EQ(con.unread(), "");
        }
    }
}

// With 64-character lines the values split 21, 21 and 22 over three lines;
// a reply cut short by silence is no scan, however many values arrived.
TEST_F(TavoTest, SixtyFourCharacterLinesSplitTwentyOneTwentyOneTwentyTwo) {
    const std::string chars = tavowire::encodeAll(iota(1, 64), 3);
    const std::string lines = tavowire::dataLines(chars, 64);
    // 64 data characters, the checksum and the newline.
    const std::size_t line_size = 64 + 2;
    const char* echoes[] = {"GD0000002001", "GD0000004101", "GD0000006301"};
    // One line of 64 characters holds 21 values and one character over, two lines hold 42 and two
    // over, and three lines, 192 characters, come out even at 64.
    const std::size_t values[] = {21, 42, 64};
    for (std::size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(std::to_string(n) + " lines");
        std::string data_lines = lines.substr(0, n * line_size);
        // The shorter replies must end on a whole value, so the started one is cut away and the
        // lines are built again from 21 or 42 values.
        if (n < 3) {
            // The last value of the line must not run on into a next one.
            const std::string kept = chars.substr(0, values[n - 1] * 3);
            data_lines = tavowire::dataLines(kept, 64);
        }
        con.queue(std::string(echoes[n - 1]) + "\n" + line("00") + line("0000") + data_lines +
                  "\n");
        std::vector<long> data;
        EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeGD);
        EXPECT_EQ(data.size(), values[n - 1]);

        // The same reply without its final empty line. All the values are there, yet without the
        // end mark the handler cannot know that it is complete, so it hands out none.
        con.queue(std::string(echoes[n - 1]) + "\n" + line("00") + line("0000") + data_lines);
        EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeInvalid);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(tavo.lastReplyFault(), TavoHandler::LengthFault);
        EXPECT_STREQ(
            tavo.what(),
            (std::string("the reply ") + echoes[n - 1] + " was cut off before its end.").c_str());
    }
}

TEST(TavoHandler, ReplyThatNeverEndsIsCutAtTheEchosRange) {
    struct Case {
        std::string echo;
        std::size_t values;  // values a valid reply carries
        std::size_t group;
        vlo::CaptureType type;
    };
    // The number of values follows from the echo alone: clusters rounded up, doubled for
    // intensities. Steps 0 to 10 by 3 are 4 clusters, so GD has 4 values and ME 8; with FF there
    // are 6 pairs, so 12.
    const Case cases[] = {
        {"GD0000001001", 11, 1, vlo::TypeGD},
        {"GD0005001003", 2, 3, vlo::TypeGD},      // steps 5..10 in clusters of 3
        {"GD0000001003", 4, 3, vlo::TypeGD},      // the last cluster runs past 10
        {"ME0000001003000", 8, 3, vlo::TypeME},   // twice: distance and intensity
        {"MD00000010FF000", 12, 1, vlo::TypeMD},  // the flag FF: a pair for every two steps
        {"MD0000001000000", 11, 1, vlo::TypeMD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        Wired w;
        const std::size_t zeros = std::stoul(c.echo.substr(2, 4));
        const char* status = c.type == vlo::TypeGD ? "00" : "99";

        // Exactly as many values as the range gives: a valid reply.
        const std::string chars = tavowire::encodeAll(iota(3, c.values), 3);
        w.con.queue(scanReply(c.echo, status, 1, chars));
        std::vector<long> data;
        EXPECT_EQ(w.tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), c.type);
        // The zeros before the first step are not part of the reply. Steps 5 to 10 by 3 give 5 + 2
        // * 3 = 11 entries.
        EXPECT_EQ(data.size(), zeros + c.values * c.group);

        // Data lines that do not stop: no scan; the rest is read only up to
        // the reply's bounds, never without end.
        std::string flood = c.echo + "\n" + line(status) + line("0000");
        for (int i = 0; i < 2000; ++i) {
            flood += line(tavowire::encodeAll(iota(i, 21), 3));
        }
        w.con.queue(flood + "\n");
        int remain = 5;
        EXPECT_EQ(w.tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeInvalid);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(remain, c.type == vlo::TypeGD ? -1 : 0);
        // A flood line has 65 bytes, so 2000 of them are 130000, and at least 125400 must be left.
        // The handler may read about 70 lines past its limit at most.
        EXPECT_GT(w.con.unread().size(), 1900u * 66u);
        EXPECT_EQ(w.tavo.lastReplyFault(), TavoHandler::LengthFault);
        EXPECT_STREQ(w.tavo.what(), ("the reply " + c.echo + " carries more than " +
                                     std::to_string(c.values) + " values.")
                                        .c_str());

        // Lines that carry nothing but their checksum end as well.
        w.con.clear();
        std::string empty = c.echo + "\n" + line(status) + line("0000");
        // Such lines never add a value, so the limit on values cannot stop them; a second bound on
        // the size of the reply has to.
        for (int i = 0; i < 100000; ++i) {
            empty += line("");
        }
        w.con.queue(empty);
        EXPECT_EQ(w.tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeInvalid);
        EXPECT_STREQ(w.tavo.what(),
                     ("the reply " + c.echo + " does not end within its size.").c_str());
        EXPECT_GT(w.con.unread().size(), 90000u * 2u);
    }
}

// A data line is checked several characters at a time: a character outside
// the alphabet is found at every place in the line, whatever its value, and
// the alphabet's own ends pass everywhere. The checksum is made to fit, so
// the alphabet alone can refuse the line.
TEST(TavoHandler, EveryCharacterOutsideTheAlphabetIsFoundWhereverItStands) {
    const std::string echo = "GD0000002001";  // 21 values, 63 characters
    std::string chars;
    for (int i = 0; i < 21; ++i) {
        chars += i % 2 ? "ooo" : "000";  // the alphabet's ends
    }
    {
        Wired w;
        w.con.queue(echo + "\n" + tavowire::line("00") + tavowire::line(tavowire::encode(7, 4)) +
                    tavowire::line(chars) + "\n");
        std::vector<long> data;
        ASSERT_EQ(w.tavo.receiveCaptureData(data, nullptr, nullptr, nullptr, echo, 1000),
                  vlo::TypeGD)
            << w.tavo.what();
        ASSERT_EQ(data.size(), 21u);
        EXPECT_EQ(data[0], 0);
        EXPECT_EQ(data[1], (1L << 18) - 1);
    }
    for (const char bad : {'\0', '/', 'p', '\x7f', '\x80', '\xc0', '\xff'}) {
        for (std::size_t at = 0; at < chars.size(); ++at) {
            std::string damaged = chars;
            damaged[at] = bad;
            Wired w;
            w.con.queue(echo + "\n" + tavowire::line("00") +
                        tavowire::line(tavowire::encode(7, 4)) + tavowire::line(damaged) + "\n");
            std::vector<long> data;
            ASSERT_EQ(w.tavo.receiveCaptureData(data, nullptr, nullptr, nullptr, echo, 1000),
                      vlo::TypeInvalid)
                << static_cast<int>(static_cast<unsigned char>(bad)) << " at " << at;
            ASSERT_EQ(w.tavo.lastReplyFault(), TavoHandler::AlphabetFault)
                << static_cast<int>(static_cast<unsigned char>(bad)) << " at " << at << ": "
                << w.tavo.what();
        }
    }
}

// The reply of a request in each mode, and one fault at a time in it: never a
// value of it is handed out, what() and the counters name the fault, the
// rest of the reply is read, and the next reply is a scan as if nothing had
// happened.
// What each fault of the wire builder must come out as.
struct FaultOutcome {
    tavowire::Fault fault;
    TavoHandler::ReplyFault kind;
    const char* what;  // a part of what()
};
// The texts are searched for inside what(), because the full message names the echo or a count
// that changes from request to request.
const FaultOutcome kFaults[] = {
    {tavowire::Fault::ChecksumStatus, TavoHandler::ChecksumFault, "checksum error in the status"},
    {tavowire::Fault::ChecksumStamp, TavoHandler::ChecksumFault,
     "checksum error in the time stamp"},
    {tavowire::Fault::ChecksumFirst, TavoHandler::ChecksumFault, "checksum error in a data line"},
    {tavowire::Fault::ChecksumMiddle, TavoHandler::ChecksumFault, "checksum error in a data line"},
    {tavowire::Fault::ChecksumLast, TavoHandler::ChecksumFault, "checksum error in a data line"},
    {tavowire::Fault::EchoRange, TavoHandler::EchoFault, "does not match the request"},
    {tavowire::Fault::EchoCluster, TavoHandler::EchoFault, "echo"},
    {tavowire::Fault::EchoCommand, TavoHandler::EchoFault, "echo"},
    {tavowire::Fault::EchoOverlong, TavoHandler::EchoFault, "packet has arrived."},
    {tavowire::Fault::StatusLetters, TavoHandler::StatusFault, "which is no number"},
    {tavowire::Fault::AlphabetNul, TavoHandler::AlphabetFault, "outside '0'..'o'"},
    {tavowire::Fault::AlphabetHigh, TavoHandler::AlphabetFault, "outside '0'..'o'"},
    {tavowire::Fault::StampAlphabet, TavoHandler::AlphabetFault, "outside '0'..'o'"},
    {tavowire::Fault::ValueShort, TavoHandler::LengthFault, "values."},
    {tavowire::Fault::ValuesHalf, TavoHandler::LengthFault, "values."},
    {tavowire::Fault::ValueExtra, TavoHandler::LengthFault, "carries more than"},
    {tavowire::Fault::HalfValueExtra, TavoHandler::LengthFault, "values."},
    {tavowire::Fault::CutOff, TavoHandler::LengthFault, "was cut off before its end."},
};

// The reply of a request in each mode, and one fault at a time in it: never a
// value of it is handed out, what() and the counters name the fault, the
// rest of the reply is read, and the next reply is a scan as if nothing had
// happened.
TEST(TavoHandler, EveryFaultCostsItsOwnReplyOnly) {
    struct Request {
        std::string text;
        const char* status;  // of a scan
        std::size_t values;
        std::size_t group;  // entries per value
        vlo::CaptureType type;
    };
    // Steps 44 to 108 are 65 steps. ME in clusters of 2 has 33 clusters with two values each, 66
    // in all, and every value is repeated twice. FF has 33 pairs, also 66 values, each entered
    // once.
    const Request requests[] = {
        {"GD0044010801", "00", 65, 1, vlo::TypeGD},
        {"MD0044010801000", "99", 65, 1, vlo::TypeMD},
        {"ME0044010802000", "99", 66, 2, vlo::TypeME},
        {"MD00440108FF000", "99", 66, 1, vlo::TypeMD},
    };
    for (const Request& q : requests) {
        const std::vector<long> values = iota(100, q.values);
        const std::string chars = tavowire::encodeAll(values, 3);
        std::vector<long> expected(44, 0);
        for (long v : values) {
            expected.insert(expected.end(), q.group, v);
        }
        const std::string good = scanReply(q.text, q.status, 4242, chars);
        for (const FaultOutcome& f : kFaults) {
            SCOPED_TRACE(q.text + ": " + tavowire::faultName(f.fault));
            // A new handler for each fault, so its counters start at zero.
            Wired w;
            w.con.queue(tavowire::damagedReply(q.text, q.status, 4242, chars, f.fault));
            // After a reply cut off, silence first.
            w.con.queue(good, f.fault == tavowire::Fault::CutOff ? 300 : 0);

            // These outputs start with values the reply would never give, so the checks below can
            // tell an untouched variable from a written one.
            std::vector<long> data{1, 2, 3};
            long stamp = -7;
            int remain = 77;
            int total = -3;
            ::testing::internal::CaptureStderr();
            const vlo::CaptureType t =
                w.tavo.receiveCaptureData(data, &stamp, &remain, &total, q.text + "\r", 1000);
            const std::string err = ::testing::internal::GetCapturedStderr();
            // A bad status still returns the type of the request, because the echo was right and
            // the sensor did answer it; every other fault gives TypeInvalid.
            EXPECT_EQ(t, f.kind == TavoHandler::StatusFault ? q.type : vlo::TypeInvalid);
            EXPECT_TRUE(data.empty());
            EXPECT_EQ(stamp, -7);
            EXPECT_EQ(total, -3);
            const int count = q.type == vlo::TypeGD ? -1 : 0;
            // Once the echo is accepted its count is passed on, 0 for the M requests and -1 for
            // GD. A bad echo leaves the caller's 77.
            EXPECT_EQ(remain, f.kind == TavoHandler::EchoFault ? 77 : count);
            EXPECT_EQ(w.tavo.lastReplyFault(), f.kind);
            EXPECT_NE(std::string(w.tavo.what()).find(f.what), std::string::npos) << w.tavo.what();
            // The line on standard error belongs to checksum faults alone; the other kinds are
            // reported only through what() and the counters.
            EXPECT_EQ(err.rfind("checksum error: ", 0) == 0, f.kind == TavoHandler::ChecksumFault)
                << err;
            EXPECT_EQ(w.con.unread(), good);

            const vlo::ReplyCounters c = w.tavo.replyCounters();
            EXPECT_EQ(c.received, 1);
            EXPECT_EQ(c.rejected(), 1);
            // Indexed by the ReplyFault value, so this order must match the enumerators, with
            // NoFault first.
            const std::int64_t by_kind[] = {0, c.checksum, c.echo, c.status, c.alphabet, c.length};
            EXPECT_EQ(by_kind[f.kind], 1);

            // The good reply queued behind the damaged one must decode in full with the same
            // handler.
            EXPECT_EQ(w.tavo.receiveCaptureData(data, &stamp, &remain, &total, q.text + "\r", 1000),
                      q.type);
            EXPECT_EQ(data, expected);
            EXPECT_EQ(stamp, 4242);
            EXPECT_EQ(w.tavo.lastReplyFault(), TavoHandler::NoFault);
            EXPECT_EQ(w.tavo.replyCounters().received, 2);
        }
    }
}

// A stream's echo may only count down; every other field is the request's.
TEST(TavoHandler, EchoMustBeTheRunningRequest) {
    struct Case {
        const char* request;
        const char* echo;
        bool ok;
    };
    // In an M echo the last two digits are the scans still to come. For a request of 05 they may
    // be 05 or less, but a request of 00 has no end and its echo must stay at 00.
    const Case cases[] = {
        {"MD0044072501005", "MD0044072501005", true},   // the acknowledgement
        {"MD0044072501005", "MD0044072501000", true},   // the last scan
        {"MD0044072501005", "MD0044072501006", false},  // more than asked for
        {"MD0044072501000", "MD0044072501000", true},   // endless
        {"MD0044072501000", "MD0044072501001", false},
        {"MD0044072501005", "MD0044072511005", false},  // other frame skips
        {"MD0044072501005", "ME0044072501005", false},
        {"MD00440725FF005", "MD00440725FF002", true},
        {"MD00440725FF005", "MD0044072501002", false},
        {"GD0044072501", "GD0044072501", true},
        {"GD0044072501", "GD0044072502", false},
        {"GD0044072501", "GS0044072501", false},
        {"GD0044072501", "MD0044072501000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " / " + c.echo);
        Wired w;
        // The reply is short and carries no scan, so the returned type is ignored; only the
        // verdict on the echo counts.
        w.con.queue(shortReply(c.echo, "00"));
        std::vector<long> data;
        w.tavo.receiveCaptureData(data, nullptr, nullptr, nullptr, c.request, 1000);
        EXPECT_EQ(w.tavo.lastReplyFault() != TavoHandler::EchoFault, c.ok) << w.tavo.what();
        if (!c.ok) {
            EXPECT_STREQ(w.tavo.what(), (std::string("the echo ") + c.echo +
                                         " does not match the request " + c.request + ".")
                                            .c_str());
        }
    }
}

// A counted stream has ended at its reply with count 00, so that the stop
// that follows is an ordinary exchange.
TEST_F(TavoTest, LastReplyOfACountedStreamEndsIt) {
    const std::string chars = tavowire::encodeAll({500, 501}, 3);
    // The whole stream is queued at once: the acknowledgement with 02, then scans that count down
    // to 01 and 00.
    con.queue(shortReply("MD0044004501002", "00") + scanReply("MD0044004501001", "99", 1, chars) +
              scanReply("MD0044004501000", "99", 2, chars));
    std::vector<long> data;
    int remain = -1;
    const std::string request = "MD0044004501002\r";
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr, request, 1000),
              vlo::TypeMxAck);
    EXPECT_TRUE(tavo.isStreaming());
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr, request, 1000), vlo::TypeMD);
    EXPECT_EQ(remain, 1);
    EXPECT_TRUE(tavo.isStreaming());
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr, request, 1000), vlo::TypeMD);
    EXPECT_EQ(remain, 0);
    // No QT was sent or read; the count of 00 alone ended the stream.
    EXPECT_FALSE(tavo.isStreaming());
}

// Statuses of scan replies: two decimal digits, 00 for a single scan and for
// an acknowledgement, 99 for stream data; anything else is a refusal.
TEST(TavoHandler, ScanReplyStatuses) {
    struct Case {
        std::string reply;
        vlo::CaptureType type;
        TavoHandler::ReplyFault fault;
    };
    // The part that follows a status in a scan reply: the time stamp, one value of 9 and the empty
    // line.
    const std::string data = line("0000") + line(encode(9, 3)) + "\n";
    // The status decides what may follow it. A 00 to an M request is an acknowledgement, so data
    // behind it is a length fault, while 99 is valid for stream data but refused for GD. A letter,
    // a space, a lone character or an empty status line is a status fault.
    const Case cases[] = {
        {"GD0000000001\n" + line("00") + data, vlo::TypeGD, TavoHandler::NoFault},
        {"GD0000000001\n" + line("99") + data, vlo::TypeGD, TavoHandler::StatusFault},
        {"GD0000000001\n" + line("10") + "\n", vlo::TypeGD, TavoHandler::StatusFault},
        {"MD0000000001000\n" + line("99") + data, vlo::TypeMD, TavoHandler::NoFault},
        {shortReply("MD0000000001000", "00"), vlo::TypeMxAck, TavoHandler::NoFault},
        {"MD0000000001000\n" + line("00") + data, vlo::TypeInvalid, TavoHandler::LengthFault},
        {shortReply("MD0000000001000", "0X"), vlo::TypeMD, TavoHandler::StatusFault},
        {shortReply("MD0000000001000", " 0"), vlo::TypeMD, TavoHandler::StatusFault},
        {"ME0000000001000\nE\n\n", vlo::TypeME, TavoHandler::StatusFault},
        {"ME0000000001000\n\n", vlo::TypeME, TavoHandler::StatusFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Wired w;
        w.con.queue(c.reply);
        std::vector<long> values;
        int total = -3;
        EXPECT_EQ(w.tavo.receiveCaptureData(values, nullptr, nullptr, &total), c.type);
        EXPECT_EQ(w.tavo.lastReplyFault(), c.fault) << w.tavo.what();
        EXPECT_EQ(values.empty(), c.fault != TavoHandler::NoFault || c.type == vlo::TypeMxAck);
        // Only an acknowledgement writes total, here the count 00 of its echo.
        EXPECT_EQ(total, c.type == vlo::TypeMxAck ? 0 : -3);
        EXPECT_EQ(w.con.unread(), "");
    }
}

// A flood of well-formed lines after a correct echo and status is a failed
// command once the command's bound is passed, not a reply that goes on for
// as long as the flood lasts.
TEST(TavoHandler, CommandRepliesEndWithinTheirBounds) {
    std::string flood;
    for (int i = 0; i < 20000; ++i) {
        // Every line has a correct checksum, so nothing but a limit on their number can end the
        // reading.
        flood += line("FLOD:0123456789;");
    }
    struct Case {
        const char* name;
        // A callable per row, since each command is reached through a different public method.
        std::function<bool(TavoHandler&)> run;
        std::string echo;
    };
    const Case cases[] = {
        {"VV",
         [](TavoHandler& t) {
             std::vector<std::string> lines;
             const bool ok = t.versionLines(lines);
             EXPECT_LE(lines.size(), 32u);
             return ok;
         },
         "VV"},
        {"PP",
         [](TavoHandler& t) {
             vlo::SensorParameter p;
             return t.loadParameter(p);
         },
         "PP"},
        {"QT", [](TavoHandler& t) { return t.laserOn(false, true); }, "QT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wired w;
        w.con.queue(c.echo + "\n" + line("00") + flood);
        EXPECT_FALSE(c.run(w.tavo));
        EXPECT_STREQ(w.tavo.what(),
                     ("the reply to " + c.echo + " does not end: more than 32 lines.").c_str());
        // A flood line has 18 bytes, so the 800 allowed here are about 44 lines, somewhat above
        // the limit of 32.
        EXPECT_GT(w.con.unread().size(), flood.size() - 40 * 20);  // read no further than that
    }
    // The probe of the link setup meets the flood: the sensor answers, but
    // not in a way to work with; no further rates are tried.
    Wired w;
    w.con.onSend("QT\r", "QT\n" + line("00") + flood);
    EXPECT_FALSE(w.tavo.connect("/dev/scripted", 115200));
    EXPECT_STREQ(w.tavo.what(), "the reply to QT does not end: more than 32 lines.");
    // One QT only: no second probe and no other rate.
    EXPECT_EQ(w.con.sends(), (std::vector<std::string>{"QT\r"}));
    int status = 0;
    w.con.queue("VV\n" + line("00") + flood);
    // Removes what connect() left of its flood, so that the VV exchange starts at its own echo.
    w.con.clear();
    w.con.queue("VV\n" + line("00") + flood);
    EXPECT_FALSE(w.tavo.command(&status, "VV\r", AcceptZero, nullptr));
    // An endless reply has a status number of its own, apart from silence (-1), a wrong echo (-2),
    // a failed write (-3) and a bad checksum (-4).
    EXPECT_EQ(status, -5);
}

TEST_F(TavoTest, LinesAfterTheQtEchoAreNotDecoded) {
    // A stop that races a scan: the QT reply carries no data, and nothing
    // that follows it before the empty line is taken as data.
    std::vector<long> data;
    int remain = 5;
    // The third and fourth lines look like a time stamp and data and have correct checksums, so
    // only the QT echo tells the handler to skip them.
    con.queue("QT\n" + line("00") + line("0000") + line("001002") + "\n");
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeUnknown);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(remain, 0);
}

TEST_F(TavoTest, SendAndReceivePassThrough) {
    EXPECT_EQ(tavo.connection(), &con);
    EXPECT_EQ(tavo.send("abc", 3), 3);
    EXPECT_EQ(con.sent(), "abc");
    con.queue("xy");
    char buf[4] = {};
    // With a wait of 0 the two bytes already there are returned, although the buffer has room for
    // four.
    EXPECT_EQ(tavo.receive(buf, sizeof(buf), 0), 2);
    EXPECT_EQ(std::string(buf, 2), "xy");

    // Without a connection send() returns -1 and sets the message, and connection() gives a null
    // pointer that callers must expect.
    TavoHandler lonely;
    EXPECT_EQ(lonely.connection(), nullptr);
    EXPECT_EQ(lonely.send("abc", 3), -1);
    EXPECT_STREQ(lonely.what(), "no connection.");
}

}  // namespace
