#include "view/ScanScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "coordinates/Angle.h"
#include "coordinates/Truncate.h"
#include "view/IntensityColourMap.h"
#include "view/ScanMarks.h"

using vlo::Point;

namespace {

// The world extent of the range arcs and of the blind-sector borders [mm].
constexpr long kArcStepMm = 1000;
constexpr long kArcMaxMm = 30000;
// Each arc runs over the 270-degree field of view, the gap at the bottom.
constexpr int kArcFirstDeg = -45;
constexpr int kArcLastDeg = 225;
constexpr int kArcStepDeg = 2;
constexpr int kArcVertices = (kArcLastDeg - kArcFirstDeg) / kArcStepDeg + 1;

constexpr float kAxisGrey = 0.3f;

// A further sensor's marks: the arms of the cross at its origin and the
// length of its heading [pixels], the alpha of its rays and borders.
constexpr double kSensorCrossPixels = 7.0;
constexpr double kSensorHeadingPixels = 36.0;
constexpr double kSensorRayAlpha = 0.12;
constexpr double kSensorBorderAlpha = 0.5;

// The grid levels, finest first: each is shown while the ratio is at most its
// threshold [mm per pixel], fading in from alpha 0 at the threshold.
struct GridRule {
    double threshold;
    int spacing;  // [mm]
    double grey;
};
constexpr GridRule kGridRules[] = {{4.0, 10, 0.8}, {16.0, 100, 0.6}, {32.0, 1000, 0.3}};

// The unit arc, computed once instead of twice per vertex of every frame.
struct UnitArc {
    std::array<double, kArcVertices> cos;
    std::array<double, kArcVertices> sin;
    UnitArc() {
        for (int i = 0; i < kArcVertices; ++i) {
            const double a = vlo::Angle::fromDegrees(kArcFirstDeg + i * kArcStepDeg).radians();
            cos[static_cast<std::size_t>(i)] = std::cos(a);
            sin[static_cast<std::size_t>(i)] = std::sin(a);
        }
    }
};

const UnitArc& unitArc() {
    static const UnitArc arc;
    return arc;
}

// A view coordinate as a vertex component. Any zoom ratio may be set, and
// beyond the range of float a plain conversion is undefined; the clamp keeps
// far-away vertices far away (off the screen).
float viewUnit(double v) {
    constexpr double kLimit = 1e30;
    if (std::isnan(v)) {
        return 0.0f;
    }
    return static_cast<float>(std::fmax(-kLimit, std::fmin(kLimit, v)));
}

void addVertex(VertexLayer& layer, double x, double y, const Color& c) {
    layer.vertices.push_back({viewUnit(x), viewUnit(y), static_cast<float>(c.red),
                              static_cast<float>(c.green), static_cast<float>(c.blue),
                              static_cast<float>(c.alpha)});
}

// The same angle, or both unset (NaN).
bool sameAngle(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

void addLine(VertexLayer& layer, double x0, double y0, double x1, double y1, const Color& c) {
    addVertex(layer, x0, y0, c);
    addVertex(layer, x1, y1, c);
}

}  // namespace

ScanScene::ScanScene() : layers_(kLayerCount) {
    layers_[kPoints].primitive = VertexLayer::Primitive::Points;
    layers_[kShadedPoints].primitive = VertexLayer::Primitive::Points;
    layers_[kSensorPoints].primitive = VertexLayer::Primitive::Points;
}

void ScanScene::build(const View& view, const std::deque<DrawData>& records, const ScanMarks* marks,
                      const std::vector<SensorLayer>* sensors) {
    const bool keep_static = staticLayersFit(view);
    view_ = view;
    built_ = true;
    const double s = (1.0 / view.ratio) / (view.height * 0.5);
    const Transform t{s, view.x_offset * s, view.y_offset * s};
    for (int i = keep_static ? kStaticLayers : 0; i < kLayerCount; ++i) {
        layers_[static_cast<std::size_t>(i)].vertices.clear();
    }
    if (!keep_static) {
        buildGrid(t, layers_[kGrid]);
    }
    if (view.rays) {
        buildRays(t, records, layers_[kRays]);
    }
    if (view.points) {
        buildPoints(t, records, layers_[kPoints]);
        buildShadedPoints(t, records, layers_[kShadedPoints]);
    }
    if (sensors != nullptr) {
        buildSensors(t, *sensors, layers_[kSensorLines], layers_[kSensorPoints]);
    }
    if (marks != nullptr) {
        marks->build(view_, layers_[kBand], layers_[kMarks]);
    }
}

bool ScanScene::staticLayersFit(const View& view) const {
    return built_ && view.width == view_.width && view.height == view_.height &&
           view.ratio == view_.ratio && view.x_offset == view_.x_offset &&
           view.y_offset == view_.y_offset && sameAngle(view.border_first, view_.border_first) &&
           sameAngle(view.border_last, view_.border_last) && view.sensor_x == view_.sensor_x &&
           view.sensor_y == view_.sensor_y;
}

void ScanScene::buildGrid(const Transform& t, VertexLayer& layer) const {
    const double ratio = view_.ratio;
    const double aspect = static_cast<double>(view_.width) / view_.height;
    const int hw = view_.width / 2;
    const int hh = view_.height / 2;
    const long x_min = vlo::truncateToLong(-hw * ratio - view_.x_offset);
    const long x_max = vlo::truncateToLong(hw * ratio - view_.x_offset);
    const long y_min = vlo::truncateToLong(-hh * ratio - view_.y_offset);
    const long y_max = vlo::truncateToLong(hh * ratio - view_.y_offset);

    // k * spacing in double: near the limits of long the product would
    // overflow.
    for (const GridRule& rule : kGridRules) {
        if (!(ratio <= rule.threshold)) {
            continue;
        }
        const long spacing = rule.spacing;
        const Color c(rule.grey, rule.grey, rule.grey, 1.0 - ratio / rule.threshold);
        for (long k = x_min / spacing - 1; k <= x_max / spacing; ++k) {
            const double x = static_cast<double>(k) * spacing * t.s + t.ox;
            addLine(layer, x, -1.0, x, 1.0, c);
        }
        for (long k = y_min / spacing - 1; k <= y_max / spacing; ++k) {
            const double y = static_cast<double>(k) * spacing * t.s + t.oy;
            addLine(layer, -aspect, y, aspect, y, c);
        }
    }

    // Axes and the borders of the blind sector below the sensor: without the
    // sensor's steps, those of a 270-degree field of view, ending at
    // (+-30000, -30000) mm; with them, as long, along the first and the last
    // step.
    const Color grey(kAxisGrey, kAxisGrey, kAxisGrey, 1.0);
    const double border = kArcMaxMm * t.s;
    addLine(layer, t.ox, -1.0, t.ox, 1.0, grey);
    addLine(layer, -aspect, t.oy, aspect, t.oy, grey);
    const double sx = view_.sensor_x * t.s + t.ox;
    const double sy = view_.sensor_y * t.s + t.oy;
    if (std::isfinite(view_.border_first) && std::isfinite(view_.border_last)) {
        const double length = border * std::sqrt(2.0);
        for (const double a : {view_.border_first, view_.border_last}) {
            addLine(layer, sx, sy, length * std::cos(a) + sx, length * std::sin(a) + sy, grey);
        }
    } else {
        addLine(layer, sx, sy, -border + sx, -border + sy, grey);
        addLine(layer, sx, sy, border + sx, -border + sy, grey);
    }

    // Range arcs, each as the segments of a strip.
    const UnitArc& arc = unitArc();
    for (long radius = 0; radius <= kArcMaxMm; radius += kArcStepMm) {
        const double r = static_cast<double>(radius) * t.s;
        for (std::size_t i = 0; i + 1 < arc.cos.size(); ++i) {
            addLine(layer, r * arc.cos[i] + t.ox, r * arc.sin[i] + t.oy, r * arc.cos[i + 1] + t.ox,
                    r * arc.sin[i + 1] + t.oy, grey);
        }
    }
}

// Rays for the records of the newest timestamp only (all of them when no
// period keeps older ones).
void ScanScene::buildRays(const Transform& t, const std::deque<DrawData>& records,
                          VertexLayer& layer) const {
    const long newest = records.empty() ? 0 : records.back().timestamp;
    const double sx = view_.sensor_x * t.s + t.ox;
    const double sy = view_.sensor_y * t.s + t.oy;
    for (const DrawData& data : records) {
        if (data.timestamp != newest) {
            continue;
        }
        for (const Point<long>& p : data.points) {
            addLine(layer, sx, sy, static_cast<double>(p.x) * t.s + t.ox,
                    static_cast<double>(p.y) * t.s + t.oy, data.color);
        }
    }
}

// Each sensor: its rays faint and its points opaque in its colour, then a
// cross at its origin, its heading as a line twice the cross's length and
// its blind-sector borders, so that a sensor shows where it is and where it
// looks even without a scan.
void ScanScene::buildSensors(const Transform& t, const std::vector<SensorLayer>& sensors,
                             VertexLayer& lines, VertexLayer& points) const {
    points.point_size = static_cast<float>(shownPointSize());
    const double pixel = 2.0 / view_.height;  // one pixel in view units
    const double border = kArcMaxMm * std::sqrt(2.0) * t.s;
    for (const SensorLayer& sensor : sensors) {
        Color colour = sensor.stale ? Color(0.55, 0.55, 0.55, 1.0) : sensor.colour;
        colour.alpha = 1.0;
        Color faint = colour;
        faint.alpha = kSensorRayAlpha;
        const double ox = sensor.origin_x * t.s + t.ox;
        const double oy = sensor.origin_y * t.s + t.oy;
        for (const Point<long>& p : sensor.points) {
            const double x = static_cast<double>(p.x) * t.s + t.ox;
            const double y = static_cast<double>(p.y) * t.s + t.oy;
            if (view_.rays) {
                addLine(lines, ox, oy, x, y, faint);
            }
            if (view_.points) {
                addVertex(points, x, y, colour);
            }
        }
        const double arm = kSensorCrossPixels * pixel;
        addLine(lines, ox - arm, oy, ox + arm, oy, colour);
        addLine(lines, ox, oy - arm, ox, oy + arm, colour);
        const double reach = kSensorHeadingPixels * pixel;
        addLine(lines, ox, oy, ox + reach * std::cos(sensor.heading),
                oy + reach * std::sin(sensor.heading), colour);
        if (std::isfinite(sensor.border_first) && std::isfinite(sensor.border_last)) {
            Color edge = colour;
            edge.alpha = kSensorBorderAlpha;
            for (const double a : {sensor.border_first, sensor.border_last}) {
                addLine(lines, ox, oy, ox + border * std::cos(a), oy + border * std::sin(a), edge);
            }
        }
    }
}

double ScanScene::fadeOf(const DrawData& record, long newest) const {
    return fade(static_cast<double>(newest) - static_cast<double>(record.timestamp), view_.period);
}

void ScanScene::buildPoints(const Transform& t, const std::deque<DrawData>& records,
                            VertexLayer& layer) const {
    layer.point_size = static_cast<float>(shownPointSize());
    const long newest = records.empty() ? 0 : records.back().timestamp;
    for (const DrawData& data : records) {
        if (!data.shades.empty()) {
            continue;
        }
        const Color red(1.0, 0.0, 0.0, fadeOf(data, newest));
        for (const Point<long>& p : data.points) {
            addVertex(layer, static_cast<double>(p.x) * t.s + t.ox,
                      static_cast<double>(p.y) * t.s + t.oy, red);
        }
    }
}

// Entry i of a record's shades colours its point i; points beyond the
// shades (there are none from the view itself) take the map's first entry.
void ScanScene::buildShadedPoints(const Transform& t, const std::deque<DrawData>& records,
                                  VertexLayer& layer) const {
    layer.point_size = static_cast<float>(
        view_.point_size > 0 ? view_.point_size : std::max(kShadedPointSize, shownPointSize()));
    const long newest = records.empty() ? 0 : records.back().timestamp;
    for (const DrawData& data : records) {
        if (data.shades.empty()) {
            continue;
        }
        const double alpha = fadeOf(data, newest);
        for (std::size_t i = 0; i < data.points.size(); ++i) {
            Color c = IntensityColourMap::colour(i < data.shades.size() ? data.shades[i] : 0);
            c.alpha = alpha;
            const Point<long>& p = data.points[i];
            addVertex(layer, static_cast<double>(p.x) * t.s + t.ox,
                      static_cast<double>(p.y) * t.s + t.oy, c);
        }
    }
}

std::vector<ScanScene::GridLevel> ScanScene::gridLevels(double ratio) {
    std::vector<GridLevel> shown;
    for (const GridRule& rule : kGridRules) {
        if (ratio <= rule.threshold) {
            shown.push_back({rule.spacing, rule.grey, 1.0 - ratio / rule.threshold});
        }
    }
    return shown;
}

double ScanScene::shownPointSize() const {
    return view_.point_size > 0 ? view_.point_size : pointSize(view_.ratio);
}

double ScanScene::pointSize(double ratio) {
    return std::max(1.4, 1.4 / ratio);
}

double ScanScene::fade(double age_ms, int period_ms) {
    if (period_ms <= 0 || !(age_ms > 0)) {
        return 1.0;
    }
    const double share = std::min(1.0, age_ms / period_ms);
    return 1.0 - (1.0 - kOldestFade) * share;
}
