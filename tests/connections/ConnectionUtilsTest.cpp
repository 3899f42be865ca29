/*
 * Checks line reading, skipping, line end search and byte escaping. The reading tests queue chunks
 * on a scripted connection, each with a delay counted from the chunk before it, and then read them
 * back. Its clock is virtual, so elapsed times are compared exactly. The readline() table comes
 * from ReadlineCases.h, and the tests after it cover what the table cannot show, such as the
 * pushed-back byte and the time used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReadlineCases.h"
#include "ScriptedConnection.h"
#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"

namespace {

TEST(IsLF, OnlyCrAndLfEndALine) {
    // Covers all 256 byte values; where char is signed, those from 128 up become negative and must
    // still not count as line ends.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        EXPECT_EQ(vlo::isLF(ch), c == 10 || c == 13) << c;
    }
}

// The line reads of a connection that keeps the byte-by-byte default of
// Connection::receiveLine(); SerialCtrl answers the same table on a
// pseudo-terminal (SerialCtrlLineTest.cpp).
class Readline : public ::testing::TestWithParam<pyxtest::ReadlineCase> {};

TEST_P(Readline, ReadsTheScriptLineByLine) {
    const pyxtest::ReadlineCase& c = GetParam();
    pyxtest::ScriptedConnection con;
    con.connect("x", 0);
    for (const auto& chunk : c.script) {
        con.queue(chunk.first, chunk.second);
    }
    pyxtest::expectLines(&con, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, Readline, ::testing::ValuesIn(pyxtest::readlineCases()),
                         pyxtest::readlineCaseName);

TEST(Readline, TheFullBufferCaseRecordsThePushedBackByte) {
    pyxtest::ScriptedConnection con;
    con.connect("x", 0);
    con.queue("ABCDEF\n");
    // Room for three characters and the terminator: readline() has also taken D when it finds the
    // buffer full, and must give it back or the next line would lose it.
    char buffer[4];
    EXPECT_EQ(vlo::readline(&con, buffer, sizeof(buffer), 100), 3);
    EXPECT_EQ(con.pushedBack(), "D");
}

TEST(Readline, TimeoutAppliesToEachByte) {
    pyxtest::ScriptedConnection con;
    con.connect("x", 0);
    // Three bytes 90 ms apart: each within the 100 ms wait, 270 ms in all.
    con.queue("A", 90);
    con.queue("B", 90);
    con.queue("C\n", 90);
    char buffer[81];
    // The result counts the characters without the line end, which is consumed but not stored.
    EXPECT_EQ(vlo::readline(&con, buffer, sizeof(buffer), 100), 3);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(con.virtualTime(), 270);
}

TEST(ReceiveLine, TheDefaultStoresTheLineEndAndTakesPushedBackBytesFirst) {
    pyxtest::ScriptedConnection con;
    con.connect("x", 0);
    con.queue("AB\r\nCDE");
    char buffer[8];
    vlo::Connection& c = con;
    EXPECT_EQ(c.receiveLine(buffer, sizeof buffer, 100), 3);
    EXPECT_EQ(std::string(buffer, 3), "AB\r");
    // The read before ended at CR, so LF is still unread; Z goes in front of it and the next line
    // is Z LF.
    c.ungetc('Z');
    EXPECT_EQ(c.receiveLine(buffer, sizeof buffer, 100), 2);
    EXPECT_EQ(std::string(buffer, 2), "Z\n");
    EXPECT_EQ(c.receiveLine(buffer, 2, 100), 2);  // no line end within the count
    EXPECT_EQ(std::string(buffer, 2), "CD");
    EXPECT_EQ(c.receiveLine(buffer, sizeof buffer, 100), 1);  // then silence
    EXPECT_EQ(buffer[0], 'E');
    EXPECT_EQ(c.receiveLine(buffer, sizeof buffer, 100), 0);
    EXPECT_EQ(c.receiveLine(nullptr, 0, 100), 0);
}

TEST(FindLineEnd, FindsTheFirstCrOrLf) {
    // The last case passes its length, because a plain literal would end at its first NUL; NUL
    // bytes must not stop the search.
    const struct {
        std::string bytes;
        long at;  // -1: none
    } cases[] = {{"", -1},
                 {"abc", -1},
                 {"\n", 0},
                 {"ab\ncd\r", 2},
                 {"ab\rcd\n", 2},
                 {std::string(100, 'x') + "\r\n", 100},
                 {std::string("\0\0\n", 3), 2}};
    for (const auto& c : cases) {
        const char* end = vlo::findLineEnd(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(end ? end - c.bytes.data() : -1, c.at) << vlo::printable(c.bytes);
    }
}

TEST(Skip, ReadsUntilOneFullWaitPassesWithoutData) {
    struct Case {
        const char* name;
        int gap;  // between chunks [ms]
        int timeout;
        // Above 0 it replaces timeout as the wait between bytes; 0 leaves timeout in force.
        int each_timeout;
        std::string unread;
        long ends_at;  // virtual ms
    };
    // The end is the last byte's arrival plus one full wait: with gaps of 50 and a wait of 100, D
    // comes at 150 and skip() ends at 250. With gaps of 150 the wait runs out at 100, before B
    // arrives, so BCD stays unread.
    const Case cases[] = {
        {"BytesFasterThanTheWaitAreAllRead", 50, 100, 0, "", 150 + 100},
        {"EachTimeoutOverridesTimeout", 50, 10, 100, "", 150 + 100},
        {"AGapLongerThanTheWaitStopsIt", 150, 100, 0, "BCD", 100},
        {"ZeroEachTimeoutUsesTimeout", 150, 200, 0, "", 450 + 200},
    };
    for (const Case& c : cases) {
        pyxtest::ScriptedConnection con;
        con.connect("x", 0);
        con.queue("A", 0);
        con.queue("B", c.gap);
        con.queue("C", c.gap);
        con.queue("D", c.gap);
        vlo::skip(&con, c.timeout, c.each_timeout);
        EXPECT_EQ(con.unread(), c.unread) << c.name;
        EXPECT_EQ(con.virtualTime(), c.ends_at) << c.name;
    }
}

// Device bytes as text for a terminal: nothing but printable ASCII comes out.
TEST(Printable, EscapesEveryByteATerminalCouldActOn) {
    const struct {
        std::string bytes;
        // Bytes outside 0x20 to 0x7e, and the backslash, become \x and two lower-case hex digits:
        // LF gives \x0a.
        std::string text;
    } cases[] = {
        {"MD0044072501000", "MD0044072501000"},
        {"", ""},
        {std::string("\0", 1), "\\x00"},
        {"\x1b[2J\a", "\\x1b[2J\\x07"},
        {"a\\b", "a\\x5cb"},  // so that an escape in the text is never ambiguous
        {"\r\n\t\x7f\x80\xff", "\\x0d\\x0a\\x09\\x7f\\x80\\xff"},
        {" ~", " ~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlo::printable(c.bytes), c.text);
    }
    EXPECT_EQ(vlo::printable(nullptr, 0), "");
}

}  // namespace
