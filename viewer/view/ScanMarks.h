#ifndef PYX_VIEWER_SCAN_MARKS_H
#define PYX_VIEWER_SCAN_MARKS_H

#include <vector>

#include "coordinates/Point.h"
#include "view/Color.h"
#include "view/ScanScene.h"
#include "view/VertexLayer.h"

// What the user marks over the scan, in world millimetres (sensor at the
// origin), built into the scan view's two top layers for each frame:
//   - the statistics band: the outlines at mean - std and mean + std of each
//     step, thin lines from step to step, broken where a step has no value;
//   - the ruler between two points, with a cross at each end (only the
//     first cross while the second point is still to come);
//   - a square around the point under the mouse.
//
// A plain value; not thread-safe.
class ScanMarks {
public:
    using WorldPoint = vlo::Point<double>;

    static constexpr double kCrossPixels = 5.0;   // half the size of a ruler end's cross
    static constexpr double kSquarePixels = 5.0;  // half the side of the hover square

    // Band outlines, one point per step in step order; a point with a NaN
    // coordinate has no value and breaks the outline.
    std::vector<WorldPoint> band_inner;
    std::vector<WorldPoint> band_outer;
    Color band_colour{0.85, 0.4, 0.0, 0.9};

    bool ruler_started = false;  // ruler_start is set
    bool ruler_done = false;     // ruler_end is set too
    WorldPoint ruler_start;
    WorldPoint ruler_end;
    Color ruler_colour{0.05, 0.05, 0.05, 1.0};

    bool hover_shown = false;
    WorldPoint hover;
    Color hover_colour{0.05, 0.05, 0.05, 1.0};

    // The band's lines into band and the ruler and hover marks into marks
    // (both Lines layers, emptied first), for view.
    void build(const ScanScene::View& view, VertexLayer& band, VertexLayer& marks) const;
};

#endif
