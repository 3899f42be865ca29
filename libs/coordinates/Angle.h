#ifndef VLO_ANGLE_H
#define VLO_ANGLE_H

namespace vlo {

// An angle in radians. Never normalised: values outside (-pi, pi] stay as
// they are.
class Angle {
public:
    Angle() = default;

    static Angle fromRadians(double radians);
    static Angle fromDegrees(int degrees);

    double radians() const { return radians_; }
    // Degrees with the fraction dropped toward zero; 0 for NaN, saturated for
    // angles beyond the int range.
    int degrees() const;

    Angle& operator+=(const Angle& rhs);
    Angle& operator-=(const Angle& rhs);
    Angle& operator*=(double factor);

private:
    explicit Angle(double radians) : radians_(radians) {}
    double radians_ = 0.0;
};

Angle operator+(Angle lhs, const Angle& rhs);
Angle operator-(Angle lhs, const Angle& rhs);
Angle operator*(Angle lhs, double factor);
Angle operator*(double factor, Angle rhs);

}  // namespace vlo

#endif
