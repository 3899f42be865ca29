#ifndef PYX_VIEWER_DRAW_DATA_H
#define PYX_VIEWER_DRAW_DATA_H

#include <cstdint>
#include <vector>

#include "coordinates/Point.h"
#include "view/Color.h"

// One record of the scan view: points in world millimetres (sensor at the
// origin), drawn as rays from the origin and as points, all of one scan.
struct DrawData {
    std::vector<vlo::Point<long>> points;
    long timestamp = 0;  // the scan's time [ms]
    Color color;         // colour of the rays
    // Colour-map entries (IntensityColourMap) of the points, one per point,
    // when the points show their intensity as colour; empty: the points are
    // drawn in the view's red.
    std::vector<std::uint8_t> shades;
};

#endif
