// A file's link statistics read back: what the capture's sink wrote on
// /diagnostics in either profile, snapshot for snapshot, per sensor; a file
// cut off; and messages that are no snapshot, refused with a reason.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "foxglove/McapScanSink.h"
#include "mcap/LinkStatsDecoder.h"
#include "mcap/McapLinkStats.h"
#include "rosmsg/DiagnosticArrayMessage.h"
#include "scan/LinkStatsJson.h"

namespace {

// Writes link snapshots through McapScanSink, reads them back with McapLinkStats and compares them
// one by one, then feeds LinkStatsDecoder single messages directly. snapshot() gives the same
// result for the same arguments, so expected values are rebuilt rather than stored. expectSame()
// limits the comparison to what the files carry. The cases go from whole files in both profiles,
// through files cut short, to messages that must be refused.
constexpr std::int64_t kSecondNs = 1000000000;
constexpr std::int64_t kStartNs = 1767000000 * kSecondNs;

// Snapshot k of sensor: every counter its own value, latencies that the
// files' three decimals carry exactly; the first has none measured.
vlo::LinkStats snapshot(const std::string& sensor, int k) {
    vlo::LinkStats s;
    s.sensor_id = sensor;
    // The length of the name is added so that the time has odd nanoseconds: for "pyx_2" and k = 3
    // it is the start plus 3 s and 5 ns. Names of equal length share their times.
    s.host_time_ns = kStartNs + k * kSecondNs + static_cast<std::int64_t>(sensor.size());
    s.bytes_in = 6700u * static_cast<unsigned>(k) + 1;
    s.bytes_out = 20u + static_cast<unsigned>(k);
    s.replies = 10u * static_cast<unsigned>(k) + 2;
    s.scans = 10u * static_cast<unsigned>(k);
    s.rejected.checksum = static_cast<unsigned>(k);
    s.rejected.echo = 2u * static_cast<unsigned>(k);
    s.rejected.status = 3;
    s.rejected.alphabet = 4;
    s.rejected.length = 5u + static_cast<unsigned>(k);
    s.dropped = 7;
    // For k = 0 the latencies keep their defaults, which covers the case of nothing measured.
    if (k > 0) {
        s.reply_ms_p50 = 1.5 + k;
        s.reply_ms_p99 = 12.25;
        s.reply_ms_max = 40.125;
    }
    s.longest_silence_ms = 100 + k;
    return s;
}

// What the files carry of a snapshot (not probes or line-speed changes).
void expectSame(const vlo::LinkStats& got, const vlo::LinkStats& want) {
    // Name and time are compared on their own; the counters and latencies go through the JSON
    // text, so a mismatch prints both snapshots in full.
    EXPECT_EQ(got.sensor_id, want.sensor_id);
    EXPECT_EQ(got.host_time_ns, want.host_time_ns);
    EXPECT_EQ(vlo::linkStatsJson(got, 0), vlo::linkStatsJson(want, 0));
}

// Binary mode keeps the bytes as they are on disk, which the cuts by byte count below rely on. A
// file that does not open gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(McapLinkStats, ReadsBackWhatTheCaptureWroteInBothProfiles) {
    for (const auto profile : {vlo::McapScanFile::Foxglove, vlo::McapScanFile::Ros2}) {
        for (const bool several : {false, true}) {
            SCOPED_TRACE(std::string(profile == vlo::McapScanFile::Ros2 ? "ros2" : "foxglove") +
                         (several ? ", two sensors" : ", one sensor"));
            pyxtest::TempDir dir;
            const std::string file = dir.file("link.mcap");
            std::vector<vlo::SensorFrame> frames;
            // A capture without frames has one sensor with an empty name, and its channel is plain
            // /scan.
            std::vector<std::string> names{""};
            if (several) {
                frames = {{"pyx_1", "/pyx_1/scan", "pyx_1", {}},
                          {"pyx_2", "/pyx_2/scan", "pyx_2", {}}};
                names = {"pyx_1", "pyx_2"};
            }
            vlo::McapScanSink sink;
            ASSERT_TRUE(
                sink.open(file, profile, vlo::ChunkCompression::Zstd, "laser", frames, true))
                << sink.what();
            std::vector<vlo::LinkStats> written;
            for (int k = 0; k < 5; ++k) {
                // Sensors alternate within each k, so the file holds pyx_1, pyx_2, pyx_1 and so
                // on; the reader must return this order, 10 snapshots for two sensors.
                for (const std::string& name : names) {
                    written.push_back(snapshot(name, k));
                    sink.onLinkStats(written.back());
                }
            }
            ASSERT_TRUE(sink.close()) << sink.what();

            vlo::McapLinkStats stats;
            ASSERT_TRUE(stats.read(file)) << stats.status().what;
            EXPECT_EQ(stats.damage(), "");
            ASSERT_EQ(stats.snapshots().size(), written.size());
            for (std::size_t i = 0; i < written.size(); ++i) {
                expectSame(stats.snapshots()[i], written[i]);
            }
            // Each scan channel gets its own sensor's.
            for (const std::string& name : names) {
                // The interleaved snapshots must come apart again by sensor, five for each, still
                // in the order of k.
                const std::vector<vlo::LinkStats> mine =
                    stats.forChannel(several ? "/" + name + "/scan" : "/scan");
                ASSERT_EQ(mine.size(), 5u) << name;
                for (int k = 0; k < 5; ++k) {
                    expectSame(mine[static_cast<std::size_t>(k)], snapshot(name, k));
                }
            }
            EXPECT_TRUE(stats.forChannel(several ? "/scan" : "/pyx_9/scan").size() ==
                        (several ? 0u : 5u))
                << "a channel of no sensor gets none of several, all of one";
        }
    }
}

TEST(McapLinkStats, AFileCutOffGivesTheSnapshotsOfItsWholePart) {
    pyxtest::TempDir dir;
    const std::string file = dir.file("link.mcap");
    vlo::McapScanSink sink;
    ASSERT_TRUE(sink.open(file, vlo::McapScanFile::Foxglove, vlo::ChunkCompression::Zstd, "laser",
                          {}, true));
    // Two seconds apart: each snapshot puts the chunk before it on the disk.
    for (int k = 0; k < 6; ++k) {
        vlo::LinkStats s = snapshot("", 2 * k);
        sink.onLinkStats(s);
    }
    ASSERT_TRUE(sink.close());
    const std::string bytes = readAll(file);
    // Snapshots found at the previous, shorter cut; a longer part of the file may never give
    // fewer.
    std::size_t before = 0;
    bool partial = false;  // a cut kept some but not all
    // Cuts fall at multiples of a sixteenth of the size and stop short of the whole file. Even the
    // shortest must still be accepted as MCAP, since a cut is reported as damage and not as a
    // failed read.
    for (std::size_t cut = bytes.size() / 16; cut < bytes.size(); cut += bytes.size() / 16) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        vlo::MemoryByteSource source(bytes.data(), cut);
        vlo::McapLinkStats stats;
        ASSERT_TRUE(stats.read(&source)) << stats.status().what;
        const std::size_t n = stats.snapshots().size();
        EXPECT_GE(n, before);
        ASSERT_LE(n, 6u);
        // With all 6 snapshots present the cut only touched what follows them, so no damage is
        // demanded there.
        if (n < 6) {
            EXPECT_NE(stats.damage(), "") << "the cut is told";
        }
        for (std::size_t i = 0; i < n; ++i) {
            expectSame(stats.snapshots()[i], snapshot("", 2 * static_cast<int>(i)));
        }
        partial = partial || (n > 0 && n < 6);
        before = n;
    }
    // Without this the test would pass even if every cut gave either none or all of the snapshots,
    // and a partly kept file would go untested.
    EXPECT_TRUE(partial);
    // 16 is the length of the text without its terminator. Unlike a cut file, foreign content
    // makes the read itself fail.
    vlo::MemoryByteSource text("not an mcap file", 16);
    vlo::McapLinkStats none;
    EXPECT_FALSE(none.read(&text));
    EXPECT_EQ(none.status().code, vlo::McapStatus::NotMcap);
}

TEST(LinkStatsDecoder, RefusesWhatIsNoSnapshotAndPassesOverForeignStatuses) {
    const vlo::LinkStatsDecoder json(vlo::LinkStatsDecoder::Json);
    // The first message has scans but no replies and is refused, whereas the one taken further
    // down has replies and no scans. A count must be a whole number, not negative and within
    // range: 1e30 is whole but too large for 64 bits. In the second case of text after the end, a
    // brace closes the object too early.
    const struct {
        const char* message;
        const char* why;  // a part of the reason
    } refused[] = {
        {R"({"t":1,"scans":3})", "not a link snapshot"},
        {R"({"replies":-1})", "a count expected"},
        {R"({"replies":1.5})", "a count expected"},
        {R"({"replies":1e30})", "a count expected"},
        {R"({"replies":1,"rejected":{"checksum":"x"}})", "a number expected"},
        {R"({"replies":1} trailing)", "text after the end"},
        {R"({"replies":1},"scans":2})", "text after the end"},
        {R"([1,2])", "'{' expected"},
        {R"({"replies":1,"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
         "nested too deeply"},
        {"", "'{' expected"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        std::vector<vlo::LinkStats> out;
        std::string why;
        EXPECT_FALSE(
            json.decode(c.message, std::char_traits<char>::length(c.message), 0, out, &why));
        // A refused message must leave nothing behind in the output, even when the fault comes
        // after members that were already read, as with the trailing text.
        EXPECT_TRUE(out.empty());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Unknown members are passed over; a latency of null is not measured.
    const std::string taken =
        R"({"future":{"a":[1,"b"]},"replies":4,"latency_ms":{"p50":null,"p99":2.5}})";
    std::vector<vlo::LinkStats> out;
    std::string why;
    // The message holds no time of its own, and the 42 passed in comes back as host_time_ns.
    ASSERT_TRUE(json.decode(taken.data(), taken.size(), 42, out, &why)) << why;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].replies, 4u);
    EXPECT_EQ(out[0].host_time_ns, 42);
    // -1 stands for a latency that was not measured, so that it differs from a real 0 ms.
    EXPECT_EQ(out[0].reply_ms_p50, -1);
    EXPECT_EQ(out[0].reply_ms_p99, 2.5);

    // A DiagnosticArray: its link status taken, another component's passed
    // over; every cut of it refused, never read past its end.
    vlo::DiagnosticArrayMessage m =
        vlo::DiagnosticArrayMessage::ofLinkStats(snapshot("pyx_2", 3), 3, "pyx_2");
    vlo::DiagnosticArrayMessage::Status motor;
    motor.name = "motor";
    motor.values = {{"replies", "9"}};
    // Put in front, so the decoder has to step over a whole foreign status to reach its own. The 9
    // replies of the motor would show if it were taken by mistake, as the snapshot has 10 * 3 + 2
    // = 32.
    m.status.insert(m.status.begin(), motor);
    std::string cdr;
    m.encode(cdr);
    const vlo::LinkStatsDecoder ros2(vlo::LinkStatsDecoder::Ros2Cdr);
    out.clear();
    ASSERT_TRUE(ros2.decode(cdr.data(), cdr.size(), kStartNs, out, &why)) << why;
    ASSERT_EQ(out.size(), 1u);
    vlo::LinkStats want = snapshot("pyx_2", 3);
    // The snapshot was made 3 s and 5 ns after kStartNs, but the decoder reports the time it is
    // given, so the expectation is adjusted.
    want.host_time_ns = kStartNs;
    expectSame(out[0], want);
    // Starts with the empty message and ends one byte short of the whole. Each part is a copy of
    // its own, so the bytes that were cut off do not follow it in memory.
    for (std::size_t cut = 0; cut < cdr.size(); ++cut) {
        const std::string part = cdr.substr(0, cut);
        out.clear();
        EXPECT_FALSE(ros2.decode(part.data(), part.size(), 0, out, &why)) << "cut at " << cut;
        EXPECT_TRUE(out.empty());
    }
    // A count of statuses that the message cannot hold allocates nothing.
    std::string huge = cdr.substr(0, 4 + 8 + 4 + 6);  // header, stamp, frame "pyx_2"
    // The 22 bytes so far are padded to 24, because CDR aligns the 4-byte count that follows.
    huge.resize(24, '\0');
    // Read as little-endian this is a count of 2147483647 statuses, with no bytes behind it. The
    // decoder has to compare the count with what is left before it reserves room.
    huge.append("\xff\xff\xff\x7f", 4);
    EXPECT_FALSE(ros2.decode(huge.data(), huge.size(), 0, out, &why));
    EXPECT_NE(why.find("do not fit"), std::string::npos) << why;
    EXPECT_FALSE(vlo::LinkStatsDecoder().decode("{}", 2, 0, out, &why));
    // The kind depends on schema name and encoding together; this pair matches no decoder.
    EXPECT_EQ(vlo::LinkStatsDecoder::kindOf("pyx.LinkStats", "cdr"), vlo::LinkStatsDecoder::None);
}

}  // namespace
