// A scan as a LaserScan and back: the angles, times and limits of a real
// geometry, the sensor's codes as REP 117 readings, and the messages that
// are refused as scans.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rosmsg/LaserScanMapping.h"

namespace {

using vlo::LaserScanMapping;
using vlo::LaserScanMessage;
using vlo::Scan;

constexpr double kPi = 3.14159265358979323846;
constexpr float kInf = std::numeric_limits<float>::infinity();

// PYX-K7QB: 20-5600 mm, 1024 steps, data on 44-725, front 384, 600 rpm.
Scan k7Scan() {
    // Both arrays are indexed by absolute step, so 726 entries cover steps 0 to 725. Each reading
    // encodes its own index (step 100 holds 1100 mm and intensity 700), which lets a test see from
    // a value alone which step it came from.
    Scan s;
    s.host_time_ns = 1700000000123456789;
    s.geometry.min_distance = 20;
    s.geometry.max_distance = 5600;
    s.geometry.steps_per_revolution = 1024;
    s.geometry.first_step = 44;
    s.geometry.last_step = 725;
    s.geometry.front_step = 384;
    s.geometry.scan_rpm = 600;
    // The range is inclusive at both ends: 100 to 109 gives ten readings.
    s.settings.first_step = 100;
    s.settings.last_step = 109;
    s.settings.frame_skips = 1;
    s.ranges.assign(726, 0);
    s.intensities.assign(726, 0);
    for (int i = 0; i < 726; ++i) {
        s.ranges[i] = 1000 + i;
        s.intensities[i] = 7 * i;
    }
    return s;
}

TEST(LaserScanMapping, TakesTheRequestedStepsWithTheirAnglesTimesAndLimits) {
    LaserScanMessage m;
    LaserScanMapping::toMessage(k7Scan(), "base_laser", m);
    EXPECT_EQ(m.stamp_sec, 1700000000);
    EXPECT_EQ(m.stamp_nanosec, 123456789u);
    EXPECT_EQ(m.frame_id, "base_laser");
    // Angles count from the front step, so step 100 lies at (100 - 384) * 2 * pi / 1024, about
    // -1.743 rad. The expected value is worked out in double and narrowed once; exact equality
    // holds only if the mapping rounds to the same float.
    EXPECT_EQ(m.angle_min, static_cast<float>((100 - 384) * 2 * kPi / 1024));
    EXPECT_EQ(m.angle_max, static_cast<float>((109 - 384) * 2 * kPi / 1024));
    EXPECT_EQ(m.angle_increment, static_cast<float>(2 * kPi / 1024));
    // 600 rpm is 0.1 s a revolution, spread over all 1024 steps. The skipped revolution doubles
    // scan_time but leaves the time between neighbouring steps alone.
    EXPECT_EQ(m.time_increment, static_cast<float>(0.1 / 1024));
    EXPECT_EQ(m.scan_time, 0.2f);  // every other revolution is sent
    EXPECT_EQ(m.range_min, 0.02f);
    EXPECT_EQ(m.range_max, 5.6f);
    ASSERT_EQ(m.ranges.size(), 10u);
    ASSERT_EQ(m.intensities.size(), 10u);
    EXPECT_EQ(m.ranges[0], static_cast<float>(1.1));
    EXPECT_EQ(m.ranges[9], static_cast<float>(1.109));
    EXPECT_EQ(m.intensities[9], 7.0f * 109);

    // Without a requested range that fits the array: the geometry's steps.
    Scan whole = k7Scan();
    // Step 900 lies outside the 726 entries, so the mapping falls back to steps 44 to 725, which
    // is 682 readings.
    whole.settings.first_step = 900;
    whole.settings.last_step = 901;
    // m still holds ten intensities from the first call, so the empty check below also proves that
    // toMessage replaces old contents.
    whole.intensities.clear();
    LaserScanMapping::toMessage(whole, "laser", m);
    EXPECT_EQ(m.ranges.size(), 682u);
    EXPECT_TRUE(m.intensities.empty());
}

TEST(LaserScanMapping, SensorCodesBecomeTheReadingsRep117Names) {
    // Both limits are exclusive for measurements: 20 mm is already an error and 21 mm a reading,
    // 5599 mm is a reading and 5600 mm already infinite.
    struct Case {
        long mm;
        float want;  // NaN: expect NaN
    } const cases[] = {
        {21, 0.021f}, {5599, 5.599f},                                   // measurements
        {5600, kInf}, {65533, kInf},                                    // at or beyond the limit
        {1, kInf},                                                      // no echo
        {0, NAN},     {2, NAN},       {19, NAN}, {20, NAN}, {-5, NAN},  // errors
    };
    Scan s = k7Scan();
    // Step 0 lies before the geometry's first step 44 but inside the array, and one reading is
    // still expected: a requested range is held against the array, not the geometry.
    s.settings.first_step = 0;
    s.settings.last_step = 0;
    for (const Case& c : cases) {
        s.ranges[0] = c.mm;
        LaserScanMessage m;
        LaserScanMapping::toMessage(s, "laser", m);
        ASSERT_EQ(m.ranges.size(), 1u);
        // NaN never equals itself, so these cases need isnan instead of EXPECT_EQ.
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(m.ranges[0])) << c.mm << " mm gave " << m.ranges[0];
        } else {
            EXPECT_EQ(m.ranges[0], c.want) << c.mm << " mm";
        }
    }
}

TEST(LaserScanMapping, AMessageBackToAScanKeepsAnglesAndMillimetres) {
    Scan s = k7Scan();
    // Steps 100 to 102 are the first three requested, so these codes land at message indices 0 to
    // 2.
    s.ranges[100] = 1;     // no echo
    s.ranges[101] = 7;     // an error code
    s.ranges[102] = 9000;  // beyond
    LaserScanMessage m;
    LaserScanMapping::toMessage(s, "laser", m);
    Scan back;
    std::string why;
    ASSERT_TRUE(LaserScanMapping::toScan(m, back, &why)) << why;
    EXPECT_EQ(back.host_time_ns, s.host_time_ns);
    EXPECT_EQ(back.geometry.steps_per_revolution, 1024);
    EXPECT_EQ(back.geometry.min_distance, 20);
    EXPECT_EQ(back.geometry.max_distance, 5600);
    // The skipped revolutions come back as a slower sensor: a scan_time of 0.2 s reads as 60 / 0.2
    // = 300 rpm, not the original 600.
    EXPECT_EQ(back.geometry.scan_rpm, 300);
    ASSERT_EQ(back.ranges.size(), 10u);
    EXPECT_EQ(back.settings.mode, vlo::ScanSettings::Intensity);
    for (int i = 0; i < 10; ++i) {
        // The scan read back starts at step 0, so its step i is the original step 100 + i and must
        // keep the same angle.
        EXPECT_NEAR(back.geometry.stepToRadian(i), s.geometry.stepToRadian(100 + i), 1e-6) << i;
        EXPECT_EQ(back.intensities[i], s.intensities[100 + i]) << i;
    }
    // The way back is lossy: 9000 mm went out as infinity, just like the no-echo code, so both
    // return as NoEchoCode, while error code 7 went out as NaN and returns as 0.
    EXPECT_EQ(back.ranges[0], LaserScanMapping::NoEchoCode);
    EXPECT_EQ(back.ranges[1], 0);
    EXPECT_EQ(back.ranges[2], LaserScanMapping::NoEchoCode);
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(back.ranges[i], s.ranges[100 + i]) << i;
    }

    // A clockwise scan (negative increment) is turned round.
    LaserScanMessage cw = m;
    // Swapping the end angles, negating the increment and reversing both arrays describes the same
    // beams in the opposite order, so toScan must give the same ranges and front step as before.
    cw.angle_min = m.angle_max;
    cw.angle_max = m.angle_min;
    cw.angle_increment = -m.angle_increment;
    std::reverse(cw.ranges.begin(), cw.ranges.end());
    std::reverse(cw.intensities.begin(), cw.intensities.end());
    Scan turned;
    ASSERT_TRUE(LaserScanMapping::toScan(cw, turned, &why)) << why;
    EXPECT_EQ(turned.ranges, back.ranges);
    EXPECT_EQ(turned.geometry.front_step, back.geometry.front_step);
}

TEST(LaserScanMapping, RefusesMessagesThatAreNoScan) {
    LaserScanMessage good;
    LaserScanMapping::toMessage(k7Scan(), "laser", good);
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so a new case can only
        // use its argument and constants.
        void (*spoil)(LaserScanMessage&);
    } const cases[] = {
        {"no ranges",
         [](LaserScanMessage& m) {
             // Both arrays are emptied so that their lengths still agree and the missing ranges
             // are the only thing wrong.
             m.ranges.clear();
             m.intensities.clear();
         }},
        {"intensities of another length", [](LaserScanMessage& m) { m.intensities.pop_back(); }},
        {"a NaN angle", [](LaserScanMessage& m) { m.angle_min = NAN; }},
        {"an increment of 0", [](LaserScanMessage& m) { m.angle_increment = 0; }},
        {"an infinite scan time", [](LaserScanMessage& m) { m.scan_time = kInf; }},
        {"range_min above range_max", [](LaserScanMessage& m) { m.range_min = 9; }},
        {"a negative range_min", [](LaserScanMessage& m) { m.range_min = -1; }},
        {"an angle_max that does not follow",
         [](LaserScanMessage& m) { m.angle_max = m.angle_min + 100 * m.angle_increment; }},
        {"more ranges than a revolution", [](LaserScanMessage& m) { m.angle_increment = 1.0f; }},
        {"a billion nanoseconds", [](LaserScanMessage& m) { m.stamp_nanosec = 1000000000; }},
        {"an angle far beyond a revolution", [](LaserScanMessage& m) { m.angle_min = 1e30f; }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so no damage carries over to the next.
        LaserScanMessage m = good;
        c.spoil(m);
        Scan s;
        // Declared inside the loop, so a reason left by an earlier case cannot satisfy the check
        // that this refusal gave one.
        std::string why;
        EXPECT_FALSE(LaserScanMapping::toScan(m, s, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

}  // namespace
