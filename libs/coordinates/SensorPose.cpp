/*
 * Checks a sensor pose given as numbers or text and converts it to text, whole millimetres,
 * radians or a quaternion. parse() splits the text, checks each number and both offsets, and then
 * builds the result through the constructor. The constructor checks again and brings the yaw into
 * one range, so equality and toText() can use the stored fields as they are.
 */
#include "coordinates/SensorPose.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vlo {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool validOffset(double mm) {
    return std::isfinite(mm) && std::fabs(mm) <= SensorPose::kMostOffsetMm;
}

// (-180, 180]
double normalisedDegrees(double degrees) {
    // The remainder keeps the sign of degrees and lies inside (-360, 360), so one turn added or
    // taken is enough: 270 becomes -90 and -180 becomes 180.
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d <= -180.0) {
        d += 360.0;
    }
    return d == 0.0 ? 0.0 : d;  // no "-0"
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A whole field as a finite number; why says which field when it is not.
bool number(const std::string& field, const char* name, double& out, std::string& why) {
    const std::string text = trimmed(field);
    char* end = nullptr;
    // strtod reports a range error through errno but does not clear it on success, so an old value
    // would reject a good number.
    errno = 0;
    const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    // The empty test must come first, since end is still null then; *end refuses trailing text, as
    // in 12abc.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        why = std::string("the ") + name + " is not a number: " + field;
        return false;
    }
    out = value;
    return true;
}

// The fewest decimals that read back as value, without an exponent (values
// are bounded by kMostOffsetMm and 180 degrees).
std::string shortest(double value) {
    char text[64];
    for (int decimals = 0; decimals <= 17; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        // Reading the text back decides: 12.34 fails as 12 and 12.3, then passes with two
        // decimals.
        if (std::strtod(text, nullptr) == value) {
            return text;
        }
    }
    // Reached by tiny values that 17 decimals cannot hold; 17 significant digits identify a
    // double.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

SensorPose::SensorPose(double x_mm, double y_mm, double yaw_deg) {
    if (validOffset(x_mm) && validOffset(y_mm) && std::isfinite(yaw_deg)) {
        // Negative zero compares equal to 0.0 and is replaced, so a zero offset does not print as
        // -0.
        x_mm_ = x_mm == 0.0 ? 0.0 : x_mm;
        y_mm_ = y_mm == 0.0 ? 0.0 : y_mm;
        yaw_deg_ = normalisedDegrees(yaw_deg);
    }
}

bool SensorPose::parse(const std::string& text, SensorPose& out, std::string& why) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    if (fields.size() != 3) {
        why = "expected X,Y,YAW in mm, mm, degrees: " + text;
        return false;
    }
    double x = 0;
    double y = 0;
    double yaw = 0;
    // The numbers go into locals, so a failure in a later field leaves out untouched.
    if (!number(fields[0], "x", x, why) || !number(fields[1], "y", y, why) ||
        !number(fields[2], "yaw", yaw, why)) {
        return false;
    }
    if (!validOffset(x) || !validOffset(y)) {
        why = "the sensor lies farther than 1 km from the robot's origin: " + text;
        return false;
    }
    out = SensorPose(x, y, yaw);
    return true;
}

std::string SensorPose::toText() const {
    return shortest(x_mm_) + "," + shortest(y_mm_) + "," + shortest(yaw_deg_);
}

double SensorPose::yawRadians() const {
    return yaw_deg_ * kPi / 180.0;
}

Position<long> SensorPose::position() const {
    return Position<long>(std::lround(x_mm_), std::lround(y_mm_), Angle::fromRadians(yawRadians()));
}

SensorPose::Quaternion SensorPose::rotation() const {
    Quaternion q;
    // A quaternion holds half the angle: a yaw of 90 degrees gives z and w of about 0.707.
    const double half = yawRadians() / 2.0;
    q.z = std::sin(half);
    q.w = std::cos(half);
    return q;
}

bool SensorPose::operator==(const SensorPose& rhs) const {
    return x_mm_ == rhs.x_mm_ && y_mm_ == rhs.y_mm_ && yaw_deg_ == rhs.yaw_deg_;
}

}  // namespace vlo
