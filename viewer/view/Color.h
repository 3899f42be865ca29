#ifndef PYX_VIEWER_COLOR_H
#define PYX_VIEWER_COLOR_H

// A drawing colour: red, green, blue and alpha, each 0.0 (none) to 1.0 (full).
struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    Color() = default;
    Color(double red_, double green_, double blue_, double alpha_ = 1.0)
        : red(red_), green(green_), blue(blue_), alpha(alpha_) {}

    bool operator==(const Color& rhs) const {
        return red == rhs.red && green == rhs.green && blue == rhs.blue && alpha == rhs.alpha;
    }
    bool operator!=(const Color& rhs) const { return !(*this == rhs); }
};

#endif
