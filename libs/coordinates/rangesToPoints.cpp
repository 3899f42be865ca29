/*
 * Turns ranges measured by step into points in the frame that pose is given in. The Scan overload
 * passes its own geometry and ranges to the main one.
 */
#include "coordinates/rangesToPoints.h"

#include <cmath>

#include "coordinates/Truncate.h"

namespace vlo {

void rangesToPoints(std::vector<Point<long>>& points, const ScanGeometry& geometry,
                    const std::vector<long>& ranges, const Position<long>& pose, int max_length) {
    const long min = geometry.min_distance;
    const long max = (max_length >= 0) ? max_length : geometry.max_distance;
    const double base = pose.angle.radians();

    const long n = static_cast<long>(ranges.size());
    for (long i = 0; i < n; ++i) {
        const long r = ranges[static_cast<std::size_t>(i)];
        if (!(min < r && r < max)) {
            continue;
        }
        // The index is the step, so a skipped range does not shift the angles of those after it.
        const double a = geometry.stepToRadian(static_cast<int>(i)) + base;
        const double rd = static_cast<double>(r);
        // Only the offset is truncated, before pose is added: -100 plus 10.7 gives -90, not -89.
        points.emplace_back(pose.x + truncateToLong(std::cos(a) * rd),
                            pose.y + truncateToLong(std::sin(a) * rd));
    }
}

void rangesToPoints(std::vector<Point<long>>& points, const Scan& scan, const Position<long>& pose,
                    int max_length) {
    rangesToPoints(points, scan.geometry, scan.ranges, pose, max_length);
}

}  // namespace vlo
