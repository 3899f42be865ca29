#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedConnection.h"
#include "TavoWire.h"
#include "sensor/SensorParameter.h"
#include "sensor/TavoHandler.h"

namespace {

using tavowire::encode;
using tavowire::line;
using tavowire::scanReply;
using tavowire::shortReply;
using vlo::TavoHandler;

const char AcceptZero[] = {0x00, static_cast<char>(0xFF)};

// A handler on a fresh, connected scripted connection: the fixture of the
// single tests, and one per case in the tables.
struct Wired {
    pyxtest::ScriptedConnection con;
    TavoHandler tavo;

    Wired() {
        con.connect("scripted", 115200);
        tavo.setConnection(&con);
    }
};

struct TavoTest : ::testing::Test, Wired {};

// ---------------------------------------------------------------- encoding

TEST(TavoCodec, ChecksumAndSixBitValues) {
    EXPECT_TRUE(TavoHandler::checkSum("00", 2, 'P'));
    EXPECT_FALSE(TavoHandler::checkSum("00", 2, 'Q'));
    EXPECT_TRUE(TavoHandler::checkSum("", 0, '0'));
    // The sum wraps at 8 bits: 0xFF + 0x02 = 0x101 -> 0x01 -> '1'.
    EXPECT_TRUE(TavoHandler::checkSum("\xff\x02", 2, '1'));

    for (int v = 0; v < 64; ++v) {
        const char c = static_cast<char>('0' + v);
        EXPECT_EQ(TavoHandler::decode(&c, 1), v) << c;
    }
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
    int status;
    bool ok;
    const char* error;   // nullptr: what() unchanged
    std::string unread;  // what the exchange leaves in the connection
};

TEST(TavoHandler, CommandStatusesAndErrors) {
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
        int status = 99;
        EXPECT_EQ(tavo.command(&status, "QT\r", AcceptZero, nullptr), c.ok);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(tavo.what(), c.error ? c.error : "no error.");
        EXPECT_EQ(con.unread(), c.unread);
        EXPECT_EQ(con.sent(), "QT\r");
    }
}

TEST_F(TavoTest, CommandExpectedListsAndLines) {
    const char accept_none[] = {static_cast<char>(0xFF), 0x00};
    const char accept_14s[] = {0x00, 14, -14, static_cast<char>(0xFF)};
    int status;

    con.queue("QT\n00P\n\n");
    EXPECT_FALSE(tavo.command(&status, "QT\r", accept_none, nullptr));
    EXPECT_EQ(status, 0);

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
    EXPECT_EQ(lines[1] + "\n", line("VEND:X;"));
}

TEST_F(TavoTest, CommandFailsWithoutConnectionOrOnShortWrite) {
    int status = 5;
    TavoHandler lonely;
    EXPECT_FALSE(lonely.command(&status, "QT\r", AcceptZero, nullptr));
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(lonely.what(), "no connection.");

    con.setSendLimit(2);
    con.queue("QT\n00P\n\n");
    EXPECT_FALSE(tavo.command(&status, "QT\r", AcceptZero, nullptr));
    EXPECT_EQ(status, -3);
    EXPECT_STREQ(tavo.what(), "no error.");
    EXPECT_EQ(con.unread(), "QT\n00P\n\n");  // nothing read after the failed write
}

// ---------------------------------------------------------------- simple commands

TEST_F(TavoTest, LaserOnSendsOnlyWhenNeeded) {
    con.onSend("BM\r", "BM\n00P\n\n", -1);
    con.onSend("QT\r", "QT\n00P\n\n", -1);

    EXPECT_TRUE(tavo.laserOn(true, false));
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOn);
    EXPECT_TRUE(tavo.laserOn(true, false));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"BM\r"}));
    EXPECT_TRUE(tavo.laserOn(true, true));
    EXPECT_EQ(con.sends().size(), 2u);

    EXPECT_TRUE(tavo.laserOn(false, false));
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);
    EXPECT_TRUE(tavo.laserOn(false, false));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"BM\r", "BM\r", "QT\r"}));
}

TEST_F(TavoTest, LaserOnFailures) {
    con.queue(shortReply("BM", "01"));
    EXPECT_FALSE(tavo.laserOn(true, false));
    EXPECT_STREQ(tavo.what(), "BM fail.");
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserUndetermined);

    con.queue(shortReply("QT", "01"));
    EXPECT_FALSE(tavo.laserOn(false, true));
    EXPECT_STREQ(tavo.what(), "BM fail.");  // unchanged
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserUndetermined);
}

TEST_F(TavoTest, LaserOffWhileStreamingOnlyWritesQt) {
    std::vector<long> data;
    con.queue(shortReply("MD0000076801000", "00"));
    ASSERT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeMxAck);
    ASSERT_TRUE(tavo.isStreaming());
    ASSERT_EQ(tavo.laserState(), TavoHandler::LaserOn);

    const long before = con.virtualTime();
    EXPECT_TRUE(tavo.laserOn(false, false));
    EXPECT_EQ(con.sends().back(), "QT\r");
    EXPECT_EQ(con.virtualTime(), before);  // no wait for the reply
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
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);

    con.queue(shortReply("TM0", "01") + shortReply("TM2", "01"));
    EXPECT_FALSE(tavo.setTimestampMode(true));
    EXPECT_STREQ(tavo.what(), "TM0 fail.");
    EXPECT_FALSE(tavo.setTimestampMode(false));
    EXPECT_STREQ(tavo.what(), "TM2 fail.");

    long value = -1;
    con.queue("TM1\n00P\n" + encode(123456, 4) + "X\n\n");  // its checksum is not tested
    EXPECT_TRUE(tavo.sensorTimestamp(value));
    EXPECT_EQ(value, 123456);
    EXPECT_EQ(con.sends().back(), "TM1\r");

    struct Case {
        std::string reply;
        const char* error;
    };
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
        con.answerOnlyAt(c.sensor_at ? c.sensor_at : 1);
        con.onSend("QT\r", shortReply("QT", "00"), -1);
        char ss[16];
        std::snprintf(ss, sizeof(ss), "SS%06ld", c.requested);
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
    pyxtest::ScriptedConnection con;
    TavoHandler tavo;
    tavo.setConnection(&con);
    EXPECT_FALSE(tavo.connect("/dev/scripted", 115200));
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
        con.queue(scan, 99);  // each scan within 100 ms of the one before
    }
    EXPECT_TRUE(tavo.connect("/dev/scripted", 115200));
    EXPECT_EQ(con.unread(), "");
    EXPECT_GE(con.virtualTime(), 20 * 99 + 100);
    EXPECT_EQ(con.baudrates(), (std::vector<long>{115200}));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"QT\r", "QT\r"}));
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOff);
    EXPECT_STREQ(tavo.what(), "mismatch response: MD0000001001000");
}

// Noise with pauses (a stream at another rate) goes quiet between scans, but
// the second probe is not answered: the next rate is tried.
TEST_F(TavoTest, QuietNoiseIsNotTakenForTheSensor) {
    con.answerOnlyAt(19200);
    con.onSend("QT\r", shortReply("QT", "00"), -1);
    con.onSend("SS115200\r", shortReply("SS115200", "00"));
    con.queue("\x93\x12\xe4\x0f\n\xff\xfe\n", 10);
    EXPECT_TRUE(tavo.connect("/dev/scripted", 115200));
    EXPECT_EQ(con.baudrates(), (std::vector<long>{115200, 19200, 115200}));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"QT\r", "QT\r", "QT\r", "SS115200\r"}));
}

// A stream at another rate reaches the port as noise that never pauses: the
// probe gives up on it instead of waiting for a silence that never comes.
TEST_F(TavoTest, LineThatNeverGoesQuietIsNotTakenForTheSensor) {
    con.answerOnlyAt(1);
    std::string noise;
    while (noise.size() < 120000) {
        noise += "\x93\x12\xe4noise";
    }
    con.queue(noise);
    EXPECT_FALSE(tavo.connect("/dev/scripted", 115200));
    EXPECT_EQ(con.sends(), (std::vector<std::string>{"QT\r", "QT\r", "QT\r"}));
    EXPECT_EQ(con.baudrates(), (std::vector<long>{115200, 19200, 38400}));
    EXPECT_STREQ(tavo.what(), "baudrate is not detected.");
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
    EXPECT_EQ(p.model, "PYX-K7QB(Quorvi)");
    EXPECT_EQ(p.min_distance, 20);
    EXPECT_EQ(p.max_distance, 5600);
    EXPECT_EQ(p.steps_per_revolution, 1024);
    EXPECT_EQ(p.first_step, 44);
    EXPECT_EQ(p.last_step, 725);
    EXPECT_EQ(p.front_step, 384);
    EXPECT_EQ(p.scan_rpm, 600);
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
    for (const Case& c : cases) {
        std::vector<std::string> pp = PP;
        pp[0] = c.model_text;
        vlo::SensorParameter p;
        con.queue(ppReply(pp));
        ASSERT_TRUE(tavo.loadParameter(p)) << c.model_text;
        std::string model = c.model;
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

TEST_F(TavoTest, ParameterNumbersStopAtNonDigitsAndSaturate) {
    std::vector<std::string> pp = PP;
    pp[2] = "DMAX:99999999999999999999;";
    pp[4] = "AMIN:;";
    pp[5] = "AMAX:-5;";
    vlo::SensorParameter p;
    con.queue(ppReply(pp));
    ASSERT_TRUE(tavo.loadParameter(p));
    EXPECT_EQ(p.max_distance, INT32_MAX);
    EXPECT_EQ(p.first_step, 0);
    EXPECT_EQ(p.last_step, 0);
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
    std::vector<long> data{1, 2, 3};
    long timestamp = 0;
    int remain = 5;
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
    con.queue(shortReply("MD0044072501005", "00"));
    EXPECT_EQ(tavo.receiveCaptureData(data, &timestamp, &remain, &total), vlo::TypeMxAck);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(total, 5);
    EXPECT_EQ(remain, 5);
    EXPECT_EQ(timestamp, -7);
    EXPECT_TRUE(tavo.isStreaming());
    EXPECT_EQ(tavo.laserState(), TavoHandler::LaserOn);

    const std::vector<long> distances = iota(20, 682);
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

TEST(TavoHandler, MalformedEchoes) {
    struct Case {
        std::string echo;
        vlo::CaptureType type;
        int remain;  // 5: not written
        const char* error;
    };
    const Case cases[] = {
        {"GD0000000", vlo::TypeUnknown, -1, "Invalid Gx packet has arrived."},
        {"GS0000000000X", vlo::TypeUnknown, -1, "Invalid Gx packet has arrived."},
        {"MS00000000000", vlo::TypeUnknown, -1, "Invalid Mx packet has arrived."},
        {"ME0000000000000X", vlo::TypeUnknown, -1, "Invalid ME packet has arrived."},
        {"XY000000000000", vlo::TypeInvalid, 5, "no error."},
        {"G", vlo::TypeInvalid, 5, "no error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        Wired w;
        pyxtest::ScriptedConnection& con = w.con;
        TavoHandler& tavo = w.tavo;
        const std::string rest = line("00") + line("0000") + "\n";
        con.queue(c.echo + "\n" + rest);
        std::vector<long> data;
        int remain = 5;
        EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), c.type);
        EXPECT_EQ(remain, c.remain);
        EXPECT_STREQ(tavo.what(), c.error);
        EXPECT_EQ(con.unread(), rest);  // the rest of the reply is left unread
        EXPECT_FALSE(tavo.isStreaming());
    }
}

TEST_F(TavoTest, NothingArrives) {
    std::vector<long> data{1};
    int remain = 5;
    EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeUnknown);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(remain, -1);
    EXPECT_GE(con.virtualTime(), 1000);
}

TEST(TavoHandler, ChecksumErrorStopsTheReply) {
    struct Case {
        const char* name;
        std::string reply;
        std::string bad_line;
        std::size_t decoded;
    };
    const std::string echo = "GD0000000501\n";
    const std::string ok_data = line("00100200300400500");
    const Case cases[] = {
        {"status", echo + "00Q\n" + line("0000") + ok_data + "\n", "00Q", 0},
        {"time stamp", echo + line("00") + "0000X\n" + ok_data + "\n", "0000X", 0},
        {"data", echo + line("00") + line("0000") + "001002X\n" + ok_data + "\n", "001002X", 0},
        {"second data line", echo + line("00") + line("0000") + line("001002") + "00300Z\n\n",
         "00300Z", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wired w;
        pyxtest::ScriptedConnection& con = w.con;
        TavoHandler& tavo = w.tavo;
        con.queue(c.reply);
        std::vector<long> data;
        int remain = 5;
        ::testing::internal::CaptureStderr();
        const vlo::CaptureType type = tavo.receiveCaptureData(data, nullptr, &remain, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(type, vlo::TypeInvalid);
        EXPECT_EQ(err, "checksum error: " + c.bad_line + "\n");
        EXPECT_EQ(remain, 5);
        EXPECT_EQ(data.size(), c.decoded);
        EXPECT_FALSE(con.unread().empty());
    }
}

// However the sensor cuts its data characters into lines, the values are
// the same, as long as the characters run on.
TEST_F(TavoTest, DataLinesOfAnyLengthDecodeTheSame) {
    const std::vector<long> distances = iota(5, 50, 811);
    for (int bytes : {2, 3}) {
        const std::string chars = tavowire::encodeAll(distances, bytes);
        const std::string echo = bytes == 3 ? "GD0000004901" : "GS0000004901";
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

// A reply cut short by silence keeps what its complete values gave: with
// 64-character lines that is 21, then 21 more, then 22 more.
TEST_F(TavoTest, SixtyFourCharacterLinesSplitTwentyOneTwentyOneTwentyTwo) {
    const std::string chars = tavowire::encodeAll(iota(1, 64), 3);
    const std::string lines = tavowire::dataLines(chars, 64);
    const std::size_t line_size = 64 + 2;
    const std::size_t expected[] = {21, 42, 64};
    for (std::size_t n = 1; n <= 3; ++n) {
        con.queue("GD0000006301\n" + line("00") + line("0000") + lines.substr(0, n * line_size));
        std::vector<long> data;
        EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), vlo::TypeGD);
        EXPECT_EQ(data.size(), expected[n - 1]) << n << " lines";
    }
}

TEST(TavoHandler, ReplyThatNeverEndsIsCutAtTheEchosRange) {
    struct Case {
        std::string echo;
        std::size_t values_allowed;  // values a valid reply can carry
        std::size_t group;
        vlo::CaptureType type;
    };
    const Case cases[] = {
        {"GD0000001001", 11, 1, vlo::TypeGD},
        {"GD0005001003", 2, 3, vlo::TypeGD},     // steps 5..10 in clusters of 3
        {"GD0000001003", 4, 3, vlo::TypeGD},     // the last cluster runs past 10
        {"ME0000001003000", 8, 3, vlo::TypeME},  // twice: distance and intensity
        {"MD0000001000000", 11, 1, vlo::TypeMD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo);
        Wired w;
        pyxtest::ScriptedConnection& con = w.con;
        TavoHandler& tavo = w.tavo;
        const std::size_t zeros = std::stoul(c.echo.substr(2, 4));

        // Exactly as many values as the range allows: a valid reply.
        const std::string chars = tavowire::encodeAll(iota(3, c.values_allowed), 3);
        con.queue(scanReply(c.echo, "99", 1, chars));
        std::vector<long> data;
        EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, nullptr, nullptr), c.type);
        EXPECT_EQ(data.size(), zeros + c.values_allowed * c.group);

        // Data lines that do not stop: invalid, cut near the limit, rest unread.
        std::string flood = c.echo + "\n" + line("99") + line("0000");
        for (int i = 0; i < 200; ++i) {
            flood += line(tavowire::encodeAll(iota(i, 21), 3));
        }
        con.queue(flood + "\n");
        int remain = 5;
        EXPECT_EQ(tavo.receiveCaptureData(data, nullptr, &remain, nullptr), vlo::TypeInvalid);
        EXPECT_GE(data.size(), zeros + c.values_allowed * c.group);
        EXPECT_LE(data.size(), zeros + (c.values_allowed + 2) * c.group);
        EXPECT_EQ(remain, 5);
        EXPECT_GT(con.unread().size(), 100u * 66u);
        EXPECT_STREQ(tavo.what(), "Invalid scan data has arrived.");
    }
}

TEST_F(TavoTest, LinesAfterTheQtEchoAreNotDecoded) {
    // A stop that races a scan: the QT reply carries no data, and nothing
    // that follows it before the empty line is taken as data.
    std::vector<long> data;
    int remain = 5;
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
    EXPECT_EQ(tavo.receive(buf, sizeof(buf), 0), 2);
    EXPECT_EQ(std::string(buf, 2), "xy");

    TavoHandler lonely;
    EXPECT_EQ(lonely.connection(), nullptr);
    EXPECT_EQ(lonely.send("abc", 3), -1);
    EXPECT_STREQ(lonely.what(), "no connection.");
}

}  // namespace
