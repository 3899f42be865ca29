/*
 * Holds the integer results of the geometry code to exact values: angles to whole degrees, doubles
 * to integers, range readings to points, and positions carried between nested frames. Positions
 * and points are of type long, so the direction of rounding shows in the expected numbers, and a
 * quarter turn can come out one unit off the ideal. The truncation tests come first because the
 * later figures rest on them. The range tests build their sensor with geometry(), and the frame
 * tests link frames by pointer, so they also check what becomes of the links when a frame moves or
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "coordinates/Angle.h"
#include "coordinates/Coordinate.h"
#include "coordinates/Truncate.h"
#include "coordinates/rangesToPoints.h"
#include "scan/ScanGeometry.h"

namespace {

constexpr double kPi = 3.141592653589793;
using P = vlo::Position<long>;
using Pt = vlo::Point<long>;

// A geometry with only what the conversion asks: its distance band and the
// angle of each step.
vlo::ScanGeometry geometry(int min, int max, int front, int steps) {
    vlo::ScanGeometry g;
    g.min_distance = min;
    g.max_distance = max;
    g.front_step = front;
    g.steps_per_revolution = steps;
    g.first_step = 0;
    g.last_step = steps - 1;
    return g;
}

TEST(Angle, ConversionsAndArithmetic) {
    EXPECT_DOUBLE_EQ(vlo::Angle::fromDegrees(90).radians(), kPi / 2);
    // -0.5 rad is -28.65 degrees. The fraction is cut towards zero, so both signs give 28;
    // rounding down would give -29 here.
    EXPECT_EQ(vlo::Angle::fromRadians(-0.5).degrees(), -28);
    EXPECT_EQ(vlo::Angle::fromRadians(0.5).degrees(), 28);
    EXPECT_EQ(vlo::Angle().radians(), 0.0);
    EXPECT_DOUBLE_EQ(vlo::Angle::fromRadians(4 * kPi).radians(), 4 * kPi) << "no wrapping";

    vlo::Angle a = vlo::Angle::fromRadians(1.0);
    a += vlo::Angle::fromRadians(0.5);
    a -= vlo::Angle::fromRadians(0.25);
    a *= 2.0;
    // (1.0 + 0.5 - 0.25) * 2 = 2.5. All these values are exact in binary.
    EXPECT_DOUBLE_EQ(a.radians(), 2.5);
    EXPECT_DOUBLE_EQ((vlo::Angle::fromRadians(1.0) + vlo::Angle::fromRadians(2.0)).radians(), 3.0);
    EXPECT_DOUBLE_EQ((vlo::Angle::fromRadians(1.0) - vlo::Angle::fromRadians(2.0)).radians(), -1.0);
    EXPECT_DOUBLE_EQ((vlo::Angle::fromRadians(1.5) * 2.0).radians(), 3.0);
    EXPECT_DOUBLE_EQ((2.0 * vlo::Angle::fromRadians(1.5)).radians(), 3.0);
}

// In C++ a cast from a double that is NaN or out of range to an integer is undefined, so these
// helpers must settle such input themselves: NaN becomes 0 and anything too large stops at the
// limit of its type.
TEST(Truncate, IsDefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(vlo::truncateToLong(2.9), 2);
    EXPECT_EQ(vlo::truncateToLong(-2.9), -2);
    EXPECT_EQ(vlo::truncateToLong(nan), 0);
    EXPECT_EQ(vlo::truncateToLong(inf), std::numeric_limits<long>::max());
    EXPECT_EQ(vlo::truncateToLong(-inf), std::numeric_limits<long>::min());
    EXPECT_EQ(vlo::truncateToLong(1e300), std::numeric_limits<long>::max());
    EXPECT_EQ(vlo::truncateToInt(3e9), std::numeric_limits<int>::max());
    EXPECT_EQ(vlo::truncateToInt(-3e9), std::numeric_limits<int>::min());
    // 6e-17 is about what cos(pi/2) gives in a double. Its ceiling is 1, which is where the odd
    // extra unit in the Coordinate tests comes from.
    EXPECT_EQ(vlo::ceilToLong(6e-17), 1);
    EXPECT_EQ(vlo::ceilToLong(-0.5), 0);
    EXPECT_EQ(vlo::Angle::fromRadians(nan).degrees(), 0);
}

TEST(RangesToPoints, TheTwentyTo5600SensorWithFront384Of1024) {
    // Step 640 lies 256 steps past the front step, and 256 / 1024 of a turn is 90 degrees. Both
    // ends of the distance band are exclusive.
    const vlo::ScanGeometry sensor = geometry(20, 5600, 384, 1024);
    std::vector<long> ranges(1024, 0);
    ranges[384] = 1000;  // straight ahead
    ranges[640] = 1000;  // 90 degrees further
    ranges[100] = 20;    // at the minimum: excluded
    ranges[101] = 5600;  // at the maximum: excluded
    ranges[102] = 21;    // just inside
    std::vector<Pt> points{Pt(-7, -7)};
    vlo::rangesToPoints(points, sensor, ranges);
    // One entry from before plus steps 102, 384 and 640, in step order. Steps left at 0 fall below
    // the band and add nothing.
    ASSERT_EQ(points.size(), 4u) << "appended after the existing entry";
    EXPECT_EQ(points[0], Pt(-7, -7));
    EXPECT_EQ(points[2], Pt(1000, 0));
    EXPECT_EQ(points[3], Pt(0, 1000)) << "cos(pi/2) * 1000 truncates to 0";
}

TEST(RangesToPoints, PositionAndMaxLength) {
    const vlo::ScanGeometry sensor = geometry(20, 5600, 384, 1024);
    std::vector<long> ranges(1024, 0);
    ranges[384] = 1000;
    ranges[385] = 3000;

    struct Case {
        const char* name;
        P position;
        int max_length;
        std::vector<Pt> expected;
    };
    // Step 385 is one step, 0.35 degrees, off the front: 3000 there truncates to (2999, 18). In
    // the turned case y must stay -50 although sin(pi) * 1000 is a tiny positive number;
    // truncating the sum would give -49.
    const Case cases[] = {
        {"MaxLengthZeroGivesNothing", P(), 0, {}},
        {"MaxLengthCutsFarRanges", P(), 2000, {Pt(1000, 0)}},
        {"NegativeMaxLengthUsesTheSensorMaximum",
         P(),
         -1,
         {Pt(1000, 0), Pt(static_cast<long>(std::cos(2 * kPi / 1024) * 3000),
                          static_cast<long>(std::sin(2 * kPi / 1024) * 3000))}},
        {"PositionMovesAndTurns",
         P(100, -50, vlo::Angle::fromDegrees(180)),
         2000,
         {Pt(100 - 1000, -50)}},
    };
    for (const Case& c : cases) {
        std::vector<Pt> points;
        vlo::rangesToPoints(points, sensor, ranges, c.position, c.max_length);
        EXPECT_EQ(points, c.expected) << c.name;
    }
}

TEST(RangesToPoints, ASensorWithoutResolutionGivesDefinedPoints) {
    // 0 steps per revolution: every angle is NaN or infinite. The result is
    // of no use, but it must not be undefined.
    const vlo::ScanGeometry sensor = geometry(20, 5600, 0, 0);
    std::vector<long> ranges{0, 1000, 2000};
    std::vector<Pt> points;
    vlo::rangesToPoints(points, sensor, ranges);
    // The reading 0 is below the band, the other two are inside it. Only the count is checked, not
    // where the points lie.
    EXPECT_EQ(points.size(), 2u);
}

TEST(Coordinate, ConvertIntoTheParent) {
    struct Case {
        const char* name;
        P offset;
        P expected;
    };
    // A point 10 ahead in a frame turned by 90 degrees has x = 10 * cos(pi/2), about 6e-16, whose
    // ceiling is 1. So x is 100 + 1 and y is 50 + 10.
    const Case cases[] = {
        {"Straight", P(100, 50, vlo::Angle()), P(110, 50, vlo::Angle())},
        {"QuarterTurnCeilsTheTinyCosine", P(100, 50, vlo::Angle::fromRadians(kPi / 2)),
         P(101, 60, vlo::Angle::fromRadians(kPi / 2))},
    };
    for (const Case& c : cases) {
        vlo::Coordinate parent;
        vlo::Coordinate child(&parent, c.offset);
        EXPECT_EQ(child.convert(&parent, P(10, 0, vlo::Angle())), c.expected) << c.name;
        EXPECT_EQ(child.convert(nullptr, P(10, 0, vlo::Angle())), c.expected)
            << c.name << ": null is the root";
        EXPECT_EQ(child.positionIn(&parent), c.offset) << c.name;
        // Converting into the frame itself changes nothing, whatever the offset to the parent.
        EXPECT_EQ(child.convert(&child, P(3, 4, vlo::Angle())), P(3, 4, vlo::Angle()));
    }
}

TEST(Coordinate, ChainsChildrenAndUnrelatedFrames) {
    vlo::Coordinate root;
    vlo::Coordinate a(&root, P(100, 0, vlo::Angle()));
    vlo::Coordinate b(&a, P(0, 20, vlo::Angle()));
    EXPECT_EQ(b.convert(&root, P(1, 1, vlo::Angle())), P(101, 21, vlo::Angle()));

    vlo::Coordinate other;
    // Frames without a common root give the default position and no error, so a caller can't tell
    // this from a real result at the origin.
    EXPECT_EQ(b.convert(&other, P(1, 1, vlo::Angle())), P()) << "unrelated";

    // The other direction undoes the chain.
    EXPECT_EQ(root.convert(&b, P(101, 21, vlo::Angle())), P(1, 1, vlo::Angle()));

    EXPECT_EQ(a.children(), std::list<vlo::Coordinate*>{&b});
    EXPECT_EQ(a.childPosition(&b), P(0, 20, vlo::Angle()));
    EXPECT_EQ(a.childPosition(&other), P()) << "not a child";
}

TEST(Coordinate, RelativeChildFollowsItsParentsPose) {
    vlo::Coordinate root;
    vlo::Coordinate robot(&root, P(1000, 0, vlo::Angle::fromDegrees(90)));
    vlo::Coordinate sensor;
    robot.setChild(&sensor, P(100, 0, vlo::Angle()), true);
    // The offset turned through the robot's 90 degrees, from its origin.
    const P in_robot = robot.childPosition(&sensor);
    // 1000 + ceil(100 * cos(90 degrees)) = 1001. With the last argument true, childPosition() no
    // longer returns the offset as given, as it did for the chained frames above.
    EXPECT_EQ(in_robot.x, 1001);
    EXPECT_EQ(in_robot.y, 100);
}

TEST(Coordinate, DestroyedFramesLeaveNoDanglingLinks) {
    vlo::Coordinate root;
    // On the heap so that it can go before both its parent and its child; each of them holds a
    // link that the destructor has to undo.
    auto* middle = new vlo::Coordinate(&root, P(10, 0, vlo::Angle()));
    vlo::Coordinate leaf(middle, P(1, 0, vlo::Angle()));
    delete middle;
    EXPECT_TRUE(root.children().empty());
    EXPECT_EQ(leaf.convert(nullptr, P(5, 5, vlo::Angle())), P(5, 5, vlo::Angle()))
        << "the orphan is a root now";
}

TEST(Coordinate, ReparentingMovesTheChild) {
    vlo::Coordinate first, second;
    vlo::Coordinate child(&first, P(1, 0, vlo::Angle()));
    second.setChild(&child, P(2, 0, vlo::Angle()));
    // A child has one parent at a time. If the first kept its entry, it would list a frame that
    // now belongs to another.
    EXPECT_TRUE(first.children().empty());
    EXPECT_EQ(child.convert(&second, P()), P(2, 0, vlo::Angle()));
}

}  // namespace
