// A scan channel's description in its metadata: written and read back
// whole; anything short of a whole, sane description is no description
// (the scans then read as from any other tool's file); a scan whose angles
// do not fit the described geometry is left as decoded.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TypicalParameter.h"
#include "mcap/ScanChannelMetadata.h"

namespace {

using vlo::ScanChannelMetadata;
using Metadata = std::map<std::string, std::string>;

vlo::Scan typicalScan() {
    vlo::Scan s;
    s.geometry = pyxtest::typicalGeometry();
    s.settings.mode = vlo::ScanSettings::Intensity;
    s.settings.first_step = 100;
    s.settings.last_step = 200;
    s.settings.cluster = 2;
    s.settings.frame_skips = 1;
    s.settings.scan_count = 50;
    return s;
}

// A scan as LaserScanMapping::toScan() makes it of a message of n ranges
// from step `first` of a revolution of `steps` with the front at `front`.
vlo::Scan decoded(int first, int n, int steps, int front) {
    vlo::Scan s;
    s.geometry.steps_per_revolution = steps;
    s.geometry.front_step = front - first;
    s.geometry.last_step = n - 1;
    for (int i = 0; i < n; ++i) {
        s.ranges.push_back(1000 + i);
        s.intensities.push_back(i);
    }
    s.settings.mode = vlo::ScanSettings::Intensity;
    return s;
}

TEST(ScanChannelMetadata, OnlyAWholeSaneDescriptionIsRead) {
    const vlo::Scan scan = typicalScan();
    const Metadata whole = ScanChannelMetadata::of(scan);
    ScanChannelMetadata d;
    ASSERT_TRUE(d.read(whole));
    EXPECT_EQ(d.geometry(), scan.geometry);
    EXPECT_EQ(d.settings(), scan.settings);

    // The channel's place among the sensors: none, or a whole number >= 0.
    Metadata placed = whole;
    EXPECT_EQ(ScanChannelMetadata::placeOf(placed), -1);
    ScanChannelMetadata::setPlace(placed, 3);
    EXPECT_EQ(ScanChannelMetadata::placeOf(placed), 3);
    for (const char* bad : {"-2", "x", ""}) {
        placed["pyx.place"] = bad;
        EXPECT_EQ(ScanChannelMetadata::placeOf(placed), -1) << bad;
    }

    struct Case {
        const char* key;
        const char* value;  // null: the key removed
    };
    const Case spoiled[] = {
        {"pyx.first_step", nullptr},
        {"pyx.model", nullptr},
        {"pyx.mode", "sideways"},
        {"pyx.front_step", "12a"},
        {"pyx.front_step", ""},
        {"pyx.cluster", "99999999999"},
        {"pyx.steps_per_revolution", "0"},
        {"pyx.last_step", "5000"},  // beyond the revolution
        {"pyx.first_step", "-1"},
    };
    for (const Case& c : spoiled) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(none)"));
        Metadata m = whole;
        if (c.value) {
            m[c.key] = c.value;
        } else {
            m.erase(c.key);
        }
        ScanChannelMetadata e;
        EXPECT_FALSE(e.read(m));
        EXPECT_FALSE(e.described());
        vlo::Scan s = decoded(100, 101, 1024, 384);
        EXPECT_FALSE(e.apply(s));
        EXPECT_EQ(s.geometry.first_step, 0);
    }
}

TEST(ScanChannelMetadata, PutsFittingScansOnTheirStepsAndLeavesTheRest) {
    ScanChannelMetadata d;
    ASSERT_TRUE(d.read(ScanChannelMetadata::of(typicalScan())));
    const vlo::ScanGeometry& g = d.geometry();  // 1024 steps, front 384, 44..725

    vlo::Scan s = decoded(100, 101, 1024, g.front_step);
    ASSERT_TRUE(d.apply(s));
    EXPECT_EQ(s.geometry, g);
    EXPECT_EQ(s.settings, typicalScan().settings);
    ASSERT_EQ(s.ranges.size(), 726u);
    EXPECT_EQ(s.ranges[99], 0);
    EXPECT_EQ(s.ranges[100], 1000);
    EXPECT_EQ(s.ranges[200], 1100);
    EXPECT_EQ(s.ranges[201], 0);
    EXPECT_EQ(s.intensities[150], 50);

    // Another range than the channel began with: its steps from the angles.
    vlo::Scan other = decoded(44, 682, 1024, g.front_step);
    ASSERT_TRUE(d.apply(other));
    EXPECT_EQ(other.settings.first_step, 44);
    EXPECT_EQ(other.settings.last_step, 725);
    EXPECT_EQ(other.settings.cluster, 2);

    struct Case {
        const char* name;
        int first, n, steps;
    };
    const Case unfit[] = {
        {"another step size", 100, 101, 1440},
        {"before step 0", -5, 101, 1024},
        {"past the last step", 700, 101, 1024},
    };
    for (const Case& c : unfit) {
        SCOPED_TRACE(c.name);
        vlo::Scan u = decoded(c.first, c.n, c.steps, g.front_step);
        const vlo::Scan before = u;
        EXPECT_FALSE(d.apply(u));
        EXPECT_EQ(u.geometry, before.geometry);
        EXPECT_EQ(u.ranges, before.ranges);
    }
}

}  // namespace
