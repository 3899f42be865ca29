#ifndef PYX_VIEWER_SCAN_SCENE_H
#define PYX_VIEWER_SCAN_SCENE_H

#include <cmath>
#include <deque>
#include <vector>

#include "view/Color.h"
#include "view/DrawData.h"
#include "view/SensorLayer.h"
#include "view/VertexLayer.h"

class ScanMarks;

// The scan view's picture for one frame, built on the CPU as vertex layers
// that the renderer draws one glDrawArrays call each: first the grid (the
// millimetre grid levels of the zoom ratio, the axes, the blind-sector
// borders and the range arcs), then a ray from the sensor to every point of
// every record, oldest record first, then every point in opaque red.
//
// Additions over that picture, each in a layer of its own:
//   - records older than the newest timestamp (a persistence period) are
//     drawn fainter with their age, as points only: a second of rays at
//     40 scans per second would cover the picture and cost forty times the
//     frame;
//   - points whose record carries colour-map entries (DrawData::shades, the
//     intensities as colour) are drawn in those colours, a little larger;
//   - the session's further sensors (SensorLayer): each one's rays and
//     points in its colour, and marks of its origin, heading and blind
//     sector;
//   - the marks of ScanMarks (statistics band, ruler, the point under the
//     mouse) over everything.
//
// A further layer (another kind of mark over the scan) is one more entry of
// Layer and one more build step; build() keeps the memory of every layer from
// frame to frame, so a steady stream of scans allocates nothing here.
//
// Not thread-safe: one thread builds and draws.
class ScanScene {
public:
    // The view a frame is built for.
    struct View {
        int width = 100;        // [pixels], >= 1
        int height = 100;       // [pixels], >= 1
        double ratio = 20.0;    // [mm per pixel]; any value, not only the zoom limits
        double x_offset = 0.0;  // [mm], added to every world x
        double y_offset = 0.0;  // [mm], added to every world y
        bool rays = true;       // draw a ray from the sensor to every point
        bool points = true;     // draw every point (false: rays only)
        // Point diameter [pixels]; 0: pointSize(ratio), growing as the view
        // zooms in.
        double point_size = 0.0;
        Color background{1.0, 1.0, 1.0, 1.0};
        // Screen angles [rad, counter-clockwise from +x] of the two
        // blind-sector borders: the sensor's first and last step. NaN: the
        // borders of a 270-degree field of view (-45 and 225 degrees).
        double border_first = std::nan("");
        double border_last = std::nan("");
        // How long records stay [ms] (the view's draw period): a record that
        // much older than the newest is drawn at kOldestFade of its alpha.
        // 0: every record is of the newest timestamp.
        int period = 0;
        // Where the records' sensor sits [mm, world]: its rays start there,
        // and so do its blind-sector borders. The grid's axes and range
        // arcs stay at the world's origin (the robot's).
        double sensor_x = 0.0;
        double sensor_y = 0.0;
    };

    // One grid level drawn at a zoom ratio: lines every spacing millimetres,
    // in the grey level with that alpha.
    struct GridLevel {
        int spacing;   // [mm]
        double grey;   // 0..1
        double alpha;  // 0..1; 0 at the ratio where the level appears
    };

    // The layers in drawing order.
    enum Layer {
        kGrid = 0,
        kRays,
        kPoints,
        kShadedPoints,
        kSensorLines,
        kSensorPoints,
        kBand,
        kMarks,
        kLayerCount
    };
    // The layers before this one depend on the view alone (not on the
    // records or the marks): between zooms, pans, resizes and setting
    // changes they stay the same from frame to frame, and a renderer may
    // keep their picture instead of drawing them again.
    static constexpr int kStaticLayers = kRays;

    // Alpha factor of the oldest record a period keeps.
    static constexpr double kOldestFade = 0.2;
    // Smallest diameter [pixels] of a point drawn in a colour-map colour.
    static constexpr double kShadedPointSize = 3.0;

    ScanScene();

    // Rebuilds every layer for view from records (world millimetres),
    // marks (may be null: none) and the further sensors (may be null: none).
    // The static layers keep their vertices when the view they depend on is
    // the one of the last build.
    void build(const View& view, const std::deque<DrawData>& records,
               const ScanMarks* marks = nullptr, const std::vector<SensorLayer>* sensors = nullptr);

    const View& view() const { return view_; }
    // kLayerCount layers, indexed by Layer.
    const std::vector<VertexLayer>& layers() const { return layers_; }

    // The grid levels shown at a ratio, finest first.
    static std::vector<GridLevel> gridLevels(double ratio);
    // Point diameter [pixels] at a ratio.
    static double pointSize(double ratio);
    // Alpha factor of a record age_ms older than the newest with a period of
    // period_ms: 1 at age 0 (and whenever the period is 0 or less), falling
    // linearly to kOldestFade at the period.
    static double fade(double age_ms, int period_ms);

private:
    // The view's point size, or pointSize() of its ratio.
    double shownPointSize() const;
    // View units per millimetre and the sensor's place in view units.
    struct Transform {
        double s;
        double ox;
        double oy;
    };

    void buildGrid(const Transform& t, VertexLayer& layer) const;
    void buildRays(const Transform& t, const std::deque<DrawData>& records,
                   VertexLayer& layer) const;
    void buildPoints(const Transform& t, const std::deque<DrawData>& records,
                     VertexLayer& layer) const;
    void buildShadedPoints(const Transform& t, const std::deque<DrawData>& records,
                           VertexLayer& layer) const;
    void buildSensors(const Transform& t, const std::vector<SensorLayer>& sensors,
                      VertexLayer& lines, VertexLayer& points) const;
    double fadeOf(const DrawData& record, long newest) const;
    // The fields of view that the static layers are built from are those of
    // view_ and the static layers hold them.
    bool staticLayersFit(const View& view) const;

    View view_;
    bool built_ = false;
    std::vector<VertexLayer> layers_;
};

#endif
