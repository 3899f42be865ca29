#ifndef VLO_SENSOR_POSE_H
#define VLO_SENSOR_POSE_H

#include <string>

#include "coordinates/Position.h"

namespace vlo {

// Where a sensor sits on the robot: its origin in the robot's frame
// (base_link: x forward, y to the left, millimetres) and its heading, the
// yaw [degrees, counter-clockwise from the robot's x axis] of the sensor's
// front step. The default, (0, 0, 0), puts the sensor at the robot's origin
// looking forward: a single sensor's frame is the robot's.
//
// A value; every member function may run concurrently with others on
// other objects and with const ones on this one.
class SensorPose {
public:
    // The farthest a sensor may sit from the robot's origin, on either axis
    // [mm]: 1 km.
    static constexpr double kMostOffsetMm = 1.0e6;

    // A rotation about the z axis as a unit quaternion (the form the
    // transform messages carry).
    struct Quaternion {
        double x = 0;
        double y = 0;
        double z = 0;
        double w = 1;
    };

    SensorPose() = default;
    // x_mm, y_mm within +-kMostOffsetMm and yaw_deg finite, else the pose is
    // the default (use parse() to learn why); yaw_deg is kept as given
    // modulo 360, in (-180, 180].
    SensorPose(double x_mm, double y_mm, double yaw_deg);

    // "X,Y,YAW" ("200,-150,90", "0.5,0,-45"; blanks around the numbers
    // allowed). False, with why ("the yaw is not a number: abc", "expected
    // X,Y,YAW in mm, mm, degrees: 1,2"), and out as it was, for anything
    // else, a number that is not finite or an offset beyond kMostOffsetMm.
    static bool parse(const std::string& text, SensorPose& out, std::string& why);
    // The pose as parse() reads it back ("200,-150,90"); shortest exact
    // decimal form.
    std::string toText() const;

    double xMm() const { return x_mm_; }
    double yMm() const { return y_mm_; }
    double yawDegrees() const { return yaw_deg_; }
    double yawRadians() const;

    // The pose for rangesToPoints() and the scan view: whole millimetres
    // (rounded to the nearest), the yaw in radians.
    Position<long> position() const;
    // The yaw as the rotation of a transform from the robot's frame to the
    // sensor's.
    Quaternion rotation() const;

    bool operator==(const SensorPose& rhs) const;
    bool operator!=(const SensorPose& rhs) const { return !(*this == rhs); }

private:
    double x_mm_ = 0;
    double y_mm_ = 0;
    double yaw_deg_ = 0;
};

}  // namespace vlo

#endif
