/*
 * Checks how link quality is measured, kept and printed: latencies go into a histogram, cumulative
 * counters into a bounded history that turns them into rates, and one snapshot into a line of
 * JSON. The tests share no state. The history tests build their snapshots with one helper that
 * derives the byte and checksum counters from the scan count, so the expected rates follow by
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <string>

#include "scan/LatencyHistogram.h"
#include "scan/LinkHistory.h"
#include "scan/LinkStatsJson.h"

namespace {

TEST(LatencyHistogram, PercentilesLieWithinABucketOfTheTruthAndMaxIsExact) {
    vlo::LatencyHistogram h;
    // With no samples both queries answer -1, which can't be mistaken for a latency of 0 ms.
    EXPECT_EQ(h.percentileMs(0.5), -1);
    EXPECT_EQ(h.maxMs(), -1);
    // 1..100 ms, one each, then one 4.5 s outlier.
    for (int ms = 1; ms <= 100; ++ms) {
        // Samples are in microseconds and sit in mid-millisecond, from 500 to 99500. With the
        // outlier there are 101, so the median is the 51st, 50.5 ms, and the outlier stays above
        // the 99th percentile.
        h.add(ms * 1000 - 500);
    }
    h.add(4'500'000);
    EXPECT_EQ(h.count(), 101u);
    EXPECT_NEAR(h.percentileMs(0.5), 51, 1.0);
    EXPECT_NEAR(h.percentileMs(0.99), 100, 10.0);
    EXPECT_DOUBLE_EQ(h.percentileMs(1.0), 4500.0);
    EXPECT_DOUBLE_EQ(h.maxMs(), 4500.0);
    // Out-of-range quantiles and samples are clamped, never undefined.
    EXPECT_GE(h.percentileMs(-3), 0);
    EXPECT_DOUBLE_EQ(h.percentileMs(7), 4500.0);
    h.add(-5);
    EXPECT_EQ(h.count(), 102u);

    vlo::LatencyHistogram other;
    other.add(9'000'000);
    h.merge(other);
    EXPECT_DOUBLE_EQ(h.maxMs(), 9000.0);
    EXPECT_EQ(h.count(), 103u);
}

vlo::LinkStats snapshotAt(int second, std::uint64_t scans) {
    vlo::LinkStats s;
    s.host_time_ns = static_cast<std::int64_t>(second) * 1'000'000'000;
    s.scans = scans;
    s.bytes_in = scans * 3000;
    // At 40 scans a second this gives 4 checksum errors and 120000 bytes a second.
    s.rejected.checksum = scans / 10;
    return s;
}

TEST(LinkHistory, KeepsTheNewestSnapshotsAndGivesPerSecondRates) {
    vlo::LinkHistory history(5);
    for (int t = 0; t < 12; ++t) {
        history.add(snapshotAt(t, static_cast<std::uint64_t>(t) * 40));
    }
    // Of the times 0 to 11 s the last five stay, 7 to 11, and the newest holds 11 * 40 = 440
    // scans. Five snapshots make four intervals, each stamped with its later end.
    EXPECT_EQ(history.size(), 5u);
    EXPECT_EQ(history.latest().scans, 440u);
    const auto rates = history.rates();
    ASSERT_EQ(rates.size(), 4u);
    for (const auto& r : rates) {
        EXPECT_DOUBLE_EQ(r.seconds, 1.0);
        EXPECT_DOUBLE_EQ(r.scans, 40.0);
        EXPECT_DOUBLE_EQ(r.bytes_in, 120000.0);
        EXPECT_DOUBLE_EQ(r.checksum, 4.0);
    }
    EXPECT_EQ(rates.back().host_time_ns, 11'000'000'000);
}

TEST(LinkHistory, CountersThatGoBackStartAfreshAndEqualTimesGiveNoRate) {
    vlo::LinkHistory history(600);
    history.add(snapshotAt(0, 0));
    history.add(snapshotAt(1, 40));
    history.add(snapshotAt(2, 3));  // a reconnect reset the counters
    // The fall from 40 to 3 discards the older snapshots, as a difference across a reset would be
    // negative.
    EXPECT_EQ(history.size(), 1u);
    EXPECT_TRUE(history.rates().empty());
    history.add(snapshotAt(2, 5));
    EXPECT_TRUE(history.rates().empty()) << "no interval, no rate";
    vlo::LinkHistory tiny(0);
    // A capacity of 0 is raised to 2, the fewest snapshots that form an interval.
    EXPECT_EQ(tiny.capacity(), 2u);
}

TEST(LinkStatsJson, OneObjectALineWithEveryKeyAndNullForWhatWasNotMeasured) {
    vlo::LinkStats s;
    s.bytes_in = 12345;
    s.bytes_out = 32;
    s.replies = 41;
    s.scans = 40;
    s.rejected.echo = 1;
    s.dropped = 2;
    s.reply_ms_p50 = 12.5;
    s.reply_ms_p99 = 20;
    s.longest_silence_ms = 180;
    const std::string json = vlo::linkStatsJson(s, 3.0);
    EXPECT_EQ(json,
              "{\"t\":3.000,\"bytes_in\":12345,\"bytes_out\":32,\"replies\":41,\"scans\":40,"
              "\"rejected\":{\"checksum\":0,\"echo\":1,\"status\":0,\"alphabet\":0,\"length\":0},"
              "\"dropped\":2,\"latency_ms\":{\"p50\":12.500,\"p99\":20.000,\"max\":null},"
              "\"longest_silence_ms\":180}");
    s.sensor_id = "pyx_\"1\"\n";
    // The newline inside the id is written as an escape, so it can't break the object across two
    // lines.
    EXPECT_NE(vlo::linkStatsJson(s, 0).find("\"sensor\":\"pyx_\\\"1\\\"\\u000a\""),
              std::string::npos);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(vlo::linkStatsJsonSchema().find("\"required\""), std::string::npos);
}

}  // namespace
