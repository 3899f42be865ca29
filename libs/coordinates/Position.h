#ifndef VLO_POSITION_H
#define VLO_POSITION_H

#include "coordinates/Angle.h"

namespace vlo {

// A pose: where a frame's origin lies and how it is turned. Used with long
// millimetres; (0, 0, 0 rad) by default.
template <typename T>
struct Position {
    T x = 0;
    T y = 0;
    Angle angle;

    Position() = default;
    Position(T x_, T y_, const Angle& angle_) : x(x_), y(y_), angle(angle_) {}

    bool operator==(const Position& rhs) const {
        return x == rhs.x && y == rhs.y && angle.radians() == rhs.angle.radians();
    }
    bool operator!=(const Position& rhs) const { return !(*this == rhs); }
};

}  // namespace vlo

#endif
