#include "view/ScanMarks.h"

#include <cmath>
#include <initializer_list>

namespace {

// World millimetres to view units, as the scene places its records.
struct Placement {
    double s;   // view units per millimetre
    double ox;  // the sensor's place [view units]
    double oy;
    double px;  // view units per pixel

    explicit Placement(const ScanScene::View& v)
        : s((1.0 / v.ratio) / (v.height * 0.5)),
          ox(v.x_offset * s),
          oy(v.y_offset * s),
          px(2.0 / v.height) {}

    bool place(const ScanMarks::WorldPoint& p, double& x, double& y) const {
        x = p.x * s + ox;
        y = p.y * s + oy;
        return std::isfinite(x) && std::isfinite(y);
    }
};

// Beyond the range of float a conversion is undefined: far-away marks stay
// far away (off the screen).
float unit(double v) {
    constexpr double kLimit = 1e30;
    return static_cast<float>(std::fmax(-kLimit, std::fmin(kLimit, v)));
}

void addLine(VertexLayer& layer, double x0, double y0, double x1, double y1, const Color& c) {
    const auto r = static_cast<float>(c.red);
    const auto g = static_cast<float>(c.green);
    const auto b = static_cast<float>(c.blue);
    const auto a = static_cast<float>(c.alpha);
    layer.vertices.push_back({unit(x0), unit(y0), r, g, b, a});
    layer.vertices.push_back({unit(x1), unit(y1), r, g, b, a});
}

void addOutline(VertexLayer& layer, const Placement& at,
                const std::vector<ScanMarks::WorldPoint>& outline, const Color& c) {
    bool have_last = false;
    double lx = 0;
    double ly = 0;
    for (const ScanMarks::WorldPoint& p : outline) {
        double x = 0;
        double y = 0;
        if (!at.place(p, x, y)) {
            have_last = false;
            continue;
        }
        if (have_last) {
            addLine(layer, lx, ly, x, y, c);
        }
        lx = x;
        ly = y;
        have_last = true;
    }
}

// A line of a mark, in units of the mark's half size from its centre.
struct Stroke {
    double x0, y0, x1, y1;
};

// A mark of half size pixels around p, of the strokes in order; nothing
// when p has no place on the screen.
void addMark(VertexLayer& layer, const Placement& at, const ScanMarks::WorldPoint& p, double pixels,
             std::initializer_list<Stroke> strokes, const Color& c) {
    double x = 0;
    double y = 0;
    if (!at.place(p, x, y)) {
        return;
    }
    const double d = pixels * at.px;
    for (const Stroke& s : strokes) {
        addLine(layer, x + s.x0 * d, y + s.y0 * d, x + s.x1 * d, y + s.y1 * d, c);
    }
}

void addCross(VertexLayer& layer, const Placement& at, const ScanMarks::WorldPoint& p,
              const Color& c) {
    addMark(layer, at, p, ScanMarks::kCrossPixels, {{-1, -1, 1, 1}, {-1, 1, 1, -1}}, c);
}

void addSquare(VertexLayer& layer, const Placement& at, const ScanMarks::WorldPoint& p,
               const Color& c) {
    addMark(layer, at, p, ScanMarks::kSquarePixels,
            {{-1, -1, 1, -1}, {1, -1, 1, 1}, {1, 1, -1, 1}, {-1, 1, -1, -1}}, c);
}

}  // namespace

void ScanMarks::build(const ScanScene::View& view, VertexLayer& band, VertexLayer& marks) const {
    band.vertices.clear();
    marks.vertices.clear();
    const Placement at(view);
    addOutline(band, at, band_inner, band_colour);
    addOutline(band, at, band_outer, band_colour);
    if (ruler_started) {
        addCross(marks, at, ruler_start, ruler_colour);
    }
    if (ruler_started && ruler_done) {
        addCross(marks, at, ruler_end, ruler_colour);
        double x0 = 0;
        double y0 = 0;
        double x1 = 0;
        double y1 = 0;
        if (at.place(ruler_start, x0, y0) && at.place(ruler_end, x1, y1)) {
            addLine(marks, x0, y0, x1, y1, ruler_colour);
        }
    }
    if (hover_shown) {
        addSquare(marks, at, hover, hover_colour);
    }
}
