#ifndef VLO_POINT_H
#define VLO_POINT_H

namespace vlo {

// A 2-D point; used with long millimetres.
template <typename T>
struct Point {
    T x = 0;
    T y = 0;

    Point() = default;
    Point(T x_, T y_) : x(x_), y(y_) {}

    bool operator==(const Point& rhs) const { return x == rhs.x && y == rhs.y; }
    bool operator!=(const Point& rhs) const { return !(*this == rhs); }
};

}  // namespace vlo

#endif
