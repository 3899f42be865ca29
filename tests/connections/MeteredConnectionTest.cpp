#include <gtest/gtest.h>

#include <string>

#include "ScriptedConnection.h"
#include "connections/MeteredConnection.h"

namespace {

// The meter on a scripted line, on the script's virtual clock.
struct Metered {
    pyxtest::ScriptedConnection line;
    vlo::MeteredConnection con{&line, [this] { return line.virtualTime() * 1000; }};

    Metered() { EXPECT_TRUE(con.connect("scripted", 115200)); }

    std::string readAll(int timeout = 50) {
        std::string got;
        char buf[64];
        int n;
        while ((n = con.receive(buf, sizeof buf, timeout)) > 0) {
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
};

TEST(MeteredConnection, CountsBytesAndTimesARequestToItsFirstByteAndItsEnd) {
    Metered m;
    // The echo after 7 ms, the rest of the reply 5 ms later.
    m.line.onSend("VV", {{"VV\n00P\n", 7}, {"VEND:x;y\n\n", 5}});
    ASSERT_EQ(m.con.send("VV\n", 3), 3);
    EXPECT_EQ(m.readAll(), "VV\n00P\nVEND:x;y\n\n");
    const vlo::MeteredConnection::Reading r = m.con.reading();
    EXPECT_EQ(r.bytes_out, 3u);
    EXPECT_EQ(r.bytes_in, 17u);
    EXPECT_EQ(r.requests, 1u);
    EXPECT_EQ(r.replies, 1u);
    ASSERT_EQ(r.first_byte.count(), 1u);
    EXPECT_DOUBLE_EQ(r.first_byte.maxMs(), 7.0);
    EXPECT_DOUBLE_EQ(r.reply.maxMs(), 12.0);
    EXPECT_EQ(r.longest_silence_ms, 7);
}

TEST(MeteredConnection, AStreamOwesBytesBetweenRepliesAndTheSilenceShowsUntilItEnds) {
    Metered m;
    m.line.onSend("MD", {{"MD0044072501000\n00P\n\n", 2},
                         {"MD0044072501099\n99b\nabc\n\n", 100},
                         {"MD0044072501098\n99b\nabc\n\n", 350}});
    ASSERT_GT(m.con.send("MD0044072501000\n", 16), 0);
    m.readAll(400);  // ends 400 ms after the last byte
    vlo::MeteredConnection::Reading r = m.con.reading();
    EXPECT_EQ(r.replies, 3u);
    EXPECT_EQ(r.reply.count(), 1u) << "only the acknowledgement answers the request";
    // The 350 ms pause, or the wait after the last reply, which is longer.
    EXPECT_EQ(r.longest_silence_ms, 400);
    // The sensor falls silent with the stream running: the wait under way
    // counts, and keeps growing, until a stop ends the stream.
    m.readAll(1000);
    r = m.con.reading();
    EXPECT_GE(r.longest_silence_ms, 1000);
    m.line.onSend("QT", "QT\n00P\n\n");
    m.con.send("QT\n", 3);
    m.readAll();
    const auto after = m.con.reading().longest_silence_ms;
    m.readAll(5000);  // nothing owed: this wait is no silence
    EXPECT_EQ(m.con.reading().longest_silence_ms, after);
}

TEST(MeteredConnection, AResetCountsFromZeroAndLinesAreCountedLikeBytes) {
    Metered m;
    m.line.onSend("PP", "PP\n00P\nMODL:PYX;x\n\n", 1, 3);
    m.con.send("PP\n", 3);
    char line[64];
    int total = 0;
    int n;
    while ((n = m.con.receiveLine(line, sizeof line, 50)) > 0) {
        total += n;
    }
    EXPECT_EQ(m.con.reading().bytes_in, static_cast<std::uint64_t>(total));
    EXPECT_EQ(m.con.reading().replies, 1u);
    m.con.reset();
    const vlo::MeteredConnection::Reading r = m.con.reading();
    EXPECT_EQ(r.bytes_in, 0u);
    EXPECT_EQ(r.replies, 0u);
    EXPECT_EQ(r.reply.count(), 0u);
}

}  // namespace
