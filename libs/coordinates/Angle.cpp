/*
 * Converts angles between whole degrees and the stored radians, and does plain arithmetic on them.
 * The free operators run the compound ones on an operand taken by value, so the callers' angles
 * stay unchanged.
 */
#include "coordinates/Angle.h"

#include "coordinates/Truncate.h"

namespace vlo {

namespace {
constexpr double kPi = 3.141592653589793;
}

Angle Angle::fromRadians(double radians) {
    return Angle(radians);
}

Angle Angle::fromDegrees(int degrees) {
    return Angle(degrees * kPi / 180.0);
}

int Angle::degrees() const {
    // The cut is toward zero: -1.5 rad is about -85.94 degrees and gives -85.
    return truncateToInt(radians_ * 180.0 / kPi);
}

Angle& Angle::operator+=(const Angle& rhs) {
    radians_ += rhs.radians_;
    return *this;
}

Angle& Angle::operator-=(const Angle& rhs) {
    radians_ -= rhs.radians_;
    return *this;
}

Angle& Angle::operator*=(double factor) {
    radians_ *= factor;
    return *this;
}

Angle operator+(Angle lhs, const Angle& rhs) {
    return lhs += rhs;
}
Angle operator-(Angle lhs, const Angle& rhs) {
    return lhs -= rhs;
}
Angle operator*(Angle lhs, double factor) {
    return lhs *= factor;
}
Angle operator*(double factor, Angle rhs) {
    return rhs *= factor;
}

}  // namespace vlo
