#ifndef PYX_VIEWER_SCAN_READOUT_H
#define PYX_VIEWER_SCAN_READOUT_H

#include <vector>

#include "coordinates/Point.h"

namespace vlo {
struct ScanGeometry;
}

// The newest scan as the scan view draws it, point by point with the step
// each point came from: what the readout under the mouse, the ruler's ends,
// "Fit scan" and the colour map's legend look at.
//
// A plain value; not thread-safe.
class ScanReadout {
public:
    // A point of the scan.
    struct Hit {
        bool found = false;
        int step = -1;
        double angle_deg = 0;  // the step's angle from the sensor's front, counter-clockwise
        long range_mm = 0;
        bool has_intensity = false;
        long intensity = 0;
        double x_mm = 0;  // world position of the point
        double y_mm = 0;
    };

    // The world extent of the points [mm].
    struct Extent {
        double min_x, max_x, min_y, max_y;
    };

    // Forgets the scan.
    void clear();
    // The scan: points [mm] as drawn, steps[i] the step of points[i] (as
    // many as points), the ranges [mm] and intensities (may be null or
    // shorter than the ranges: then the steps beyond have none) indexed by
    // step; the geometry gives the steps' angles.
    void set(const std::vector<vlo::Point<long>>& points, const std::vector<int>& steps,
             const std::vector<long>& ranges, const std::vector<long>* intensities,
             const vlo::ScanGeometry& geometry);
    bool empty() const;
    std::size_t size() const;

    // The point nearest to (x_mm, y_mm) no farther than radius_mm; found is
    // false when there is none.
    Hit nearest(double x_mm, double y_mm, double radius_mm) const;
    // False for an empty scan.
    bool extent(Extent& out) const;
    // The weakest and the strongest intensity of the points; false when no
    // point has one.
    bool intensityRange(long& min, long& max) const;

private:
    struct Entry {
        vlo::Point<long> point;
        int step;
        double angle_deg;
        long range;
        bool has_intensity;
        long intensity;
    };
    std::vector<Entry> entries_;
};

#endif
