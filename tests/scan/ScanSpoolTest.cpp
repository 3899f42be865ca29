// The spool that makes a run-to-the-end source seekable: every field of a
// scan back as it went in, in time order, from a temporary file.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scan/ScanSpool.h"

namespace {

// The geometry and settings get differing numbers, so that a swapped or lost field shows. The
// sensor time is negative for the sequences used here (1 gives -4), which tests that the sign
// survives. With levels false the intensities stay empty, and that has to come back as empty too.
vlo::ScanPtr makeScan(const std::string& id, std::uint64_t seq, std::int64_t t, bool levels) {
    auto s = std::make_shared<vlo::Scan>();
    s->sensor_id = id;
    s->sequence = seq;
    s->host_time_ns = t;
    s->sensor_time_ms = -5 + static_cast<std::int64_t>(seq);
    s->geometry.model = "PYX-K7QB(Quorvi LTD.)";
    s->geometry.min_distance = 20;
    s->geometry.max_distance = 5600;
    s->geometry.steps_per_revolution = 1024;
    s->geometry.first_step = 44;
    s->geometry.last_step = 725;
    s->geometry.front_step = 384;
    s->geometry.scan_rpm = 600;
    s->settings.mode = levels ? vlo::ScanSettings::Intensity : vlo::ScanSettings::Single;
    s->settings.first_step = 100;
    s->settings.last_step = 200;
    s->settings.cluster = 3;
    s->settings.frame_skips = 2;
    s->settings.scan_count = 9;
    for (int i = 0; i <= 725; ++i) {
        s->ranges.push_back(i < 44 ? 0 : 1000 + i + static_cast<long>(seq));
        if (levels) {
            s->intensities.push_back(i * 3);
        }
    }
    return s;
}

void expectSame(const vlo::Scan& a, const vlo::Scan& b) {
    EXPECT_EQ(a.sensor_id, b.sensor_id);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.host_time_ns, b.host_time_ns);
    EXPECT_EQ(a.sensor_time_ms, b.sensor_time_ms);
    EXPECT_EQ(a.geometry, b.geometry);
    // Compared by itself as well, so a lost model shows whatever the comparison of the geometry
    // takes in.
    EXPECT_EQ(a.geometry.model, b.geometry.model);
    EXPECT_EQ(a.settings, b.settings);
    EXPECT_EQ(a.ranges, b.ranges);
    EXPECT_EQ(a.intensities, b.intensities);
}

TEST(ScanSpool, GivesEveryScanBackInTimeOrder) {
    vlo::ScanSpool spool;
    ASSERT_EQ(spool.what(), "");
    // Two sensors, one of them late by a scan.
    const vlo::ScanPtr in[] = {makeScan("pyx_1", 1, 1000, true), makeScan("pyx_2", 1, 3000, false),
                               makeScan("pyx_1", 2, 2000, true), makeScan("pyx_1", 3, 4000, true)};
    for (const vlo::ScanPtr& s : in) {
        spool.onScan(s);
    }
    // The end has to be delivered before finish(), and the size, ids and scans are asked for after
    // that. The default failure means a normal end, so waitForEnd() reports none.
    spool.onEnd({});
    EXPECT_FALSE(spool.waitForEnd().failed());
    ASSERT_TRUE(spool.finish()) << spool.what();
    ASSERT_EQ(spool.size(), 4u);
    EXPECT_EQ(spool.sensorIds(), (std::vector<std::string>{"pyx_1", "pyx_2"}));
    // Positions in the input by time: the stamps 1000, 3000, 2000, 4000 sort to 0, 2, 1, 3, so the
    // late scan of pyx_1 moves ahead of the one from pyx_2.
    const int order[] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        std::string error;
        const vlo::ScanPtr out = spool.scan(static_cast<std::size_t>(i), &error);
        ASSERT_TRUE(out) << error;
        expectSame(*out, *in[order[i]]);
        EXPECT_EQ(spool.timeNs(static_cast<std::size_t>(i)), in[order[i]]->host_time_ns);
    }
    // The index is that of the last scan at or before the time: 2999 still belongs to the scan at
    // 2000, and 3000 to the next. A time before the first scan gives 0, one after the last gives
    // 3.
    EXPECT_EQ(spool.indexAt(2999), 1u);
    EXPECT_EQ(spool.indexAt(3000), 2u);
    EXPECT_EQ(spool.indexAt(0), 0u);
    EXPECT_EQ(spool.indexAt(1 << 30), 3u);
    std::string error;
    // Index 4 is one past the end and brings an empty pointer with a text.
    EXPECT_FALSE(spool.scan(4, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
