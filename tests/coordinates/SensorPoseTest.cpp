/*
 * Checks how a sensor's mounting pose is read from text, written back, turned into a rotation and
 * applied to range readings. Parsing reports through its return value and two output arguments, so
 * the tests look at the pose and the reason as well as the result. The last test feeds the poses
 * into rangesToPoints() and expects two sensors to agree on one point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "coordinates/SensorPose.h"
#include "coordinates/rangesToPoints.h"
#include "scan/ScanGeometry.h"

namespace {

TEST(SensorPose, ParsesWhatTheCommandLineAndTheSettingsHold) {
    struct Case {
        const char* text;
        double x, y, yaw;
    };
    // Blanks around a number are accepted. The yaw is brought to one form per heading: 450 becomes
    // 450 - 360 = 90, and -180 becomes 180.
    const Case cases[] = {
        {"200,-150,90", 200, -150, 90}, {" 0.5 , 0 ,-45 ", 0.5, 0, -45},
        {"0,0,180", 0, 0, 180},         {"0,0,-180", 0, 0, 180},  // one heading, one form
        {"0,0,450", 0, 0, 90},          {"-1e6,1e6,-0", -1e6, 1e6, 0},
    };
    for (const Case& c : cases) {
        vlo::SensorPose pose;
        std::string why;
        ASSERT_TRUE(vlo::SensorPose::parse(c.text, pose, why)) << c.text << ": " << why;
        EXPECT_EQ(pose, vlo::SensorPose(c.x, c.y, c.yaw)) << c.text;
        EXPECT_DOUBLE_EQ(pose.yawDegrees(), c.yaw) << c.text;
        vlo::SensorPose again;
        // The text must hold enough digits to parse back to an equal pose, yet stay short: 0.1 is
        // written as 0.1.
        ASSERT_TRUE(vlo::SensorPose::parse(pose.toText(), again, why)) << pose.toText();
        EXPECT_EQ(again, pose) << "round trip of " << pose.toText();
    }
    EXPECT_EQ(vlo::SensorPose(200, -150, 90).toText(), "200,-150,90");
    EXPECT_EQ(vlo::SensorPose(0.1, 0, 0).toText(), "0.1,0,0");
}

TEST(SensorPose, RefusesWhatIsNoPoseAndSaysWhy) {
    // A wrong number of fields or too great a distance quotes the whole text, a bad number only
    // its own field. The limit holds for each coordinate: -1e6,1e6 passes above, while 1000001 is
    // one millimetre too far.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "expected X,Y,YAW in mm, mm, degrees: "},
        {"1,2", "expected X,Y,YAW in mm, mm, degrees: 1,2"},
        {"1,2,3,4", "expected X,Y,YAW in mm, mm, degrees: 1,2,3,4"},
        {"1,,3", "the y is not a number: "},
        {"abc,0,0", "the x is not a number: abc"},
        {"1,2,3deg", "the yaw is not a number: 3deg"},
        {"nan,0,0", "the x is not a number: nan"},
        {"0,0,inf", "the yaw is not a number: inf"},
        {"1e400,0,0", "the x is not a number: 1e400"},
        {"1000001,0,0", "the sensor lies farther than 1 km from the robot's origin: 1000001,0,0"},
    };
    for (const auto& c : cases) {
        // Starts from a pose other than the default, so that a failed parse that writes even one
        // field, or resets the pose, is noticed.
        vlo::SensorPose pose(5, 6, 7);
        std::string why;
        EXPECT_FALSE(vlo::SensorPose::parse(c.text, pose, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_EQ(pose, vlo::SensorPose(5, 6, 7)) << "left as it was: " << c.text;
    }
    // One bad value discards the whole pose; the valid 1 and 2 are not kept.
    EXPECT_EQ(vlo::SensorPose(NAN, 1, 2), vlo::SensorPose()) << "an invalid pose is the default";
}

TEST(SensorPose, RotationIsTheYawAboutZ) {
    const vlo::SensorPose::Quaternion q = vlo::SensorPose(0, 0, 90).rotation();
    EXPECT_DOUBLE_EQ(q.x, 0.0);
    EXPECT_DOUBLE_EQ(q.y, 0.0);
    // A turn by yaw about z has z = sin(yaw / 2) and w = cos(yaw / 2); for 90 degrees both are the
    // sine of 45 degrees.
    EXPECT_DOUBLE_EQ(q.z, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(q.w, std::sqrt(0.5));
    const vlo::SensorPose::Quaternion none = vlo::SensorPose().rotation();
    EXPECT_EQ(none.z, 0.0);
    EXPECT_EQ(none.w, 1.0);
}

// Two sensors on one robot see the same wall point: placed by their poses,
// their points meet in the robot's frame.
TEST(SensorPose, PlacesEachSensorsPointsInTheRobotsFrame) {
    vlo::ScanGeometry g;
    g.min_distance = 20;
    g.max_distance = 5600;
    g.steps_per_revolution = 1024;
    g.first_step = 0;
    g.last_step = 1023;
    g.front_step = 384;
    // The robot's point (1000, 0): the front sensor at (200, 0) looking
    // forward sees it 800 mm straight ahead; the corner sensor at (0, 1000)
    // looking to the right (-90 degrees) sees it 1414 mm away, 45 degrees to
    // the left of its heading (128 steps).
    const vlo::SensorPose front(200, 0, 0);
    const vlo::SensorPose corner(0, 1000, -90);
    std::vector<long> front_ranges(1024, 0);
    front_ranges[384] = 800;
    std::vector<long> corner_ranges(1024, 0);
    // 128 steps of 360 / 1024 degrees are 45 degrees. The distance 1414.2 is rounded to 1414,
    // which is one reason for the tolerance of 1 below.
    corner_ranges[384 + 128] = std::lround(1000 * std::sqrt(2.0));

    std::vector<vlo::Point<long>> points;
    vlo::rangesToPoints(points, g, front_ranges, front.position());
    // Appends to the points of the front sensor, so both results end up in one list.
    vlo::rangesToPoints(points, g, corner_ranges, corner.position());
    ASSERT_EQ(points.size(), 2u);
    for (const auto& p : points) {
        EXPECT_NEAR(p.x, 1000, 1);
        EXPECT_NEAR(p.y, 0, 1);
    }
    EXPECT_EQ(vlo::SensorPose(0.4, -0.6, 0).position().x, 0);
    // The integer position rounds to the nearest millimetre; truncation would turn -0.6 into 0.
    EXPECT_EQ(vlo::SensorPose(0.4, -0.6, 0).position().y, -1);
}

}  // namespace
