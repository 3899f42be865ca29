#include "coordinates/rangesToPoints.h"

#include <cmath>

#include "coordinates/Truncate.h"
#include "scan/ScanGeometry.h"
#include "sensor/RangeSensor.h"

namespace vlo {

void rangesToPoints(std::vector<Point<long>>& points, const RangeSensor& sensor,
                    const std::vector<long>& ranges, const Position<long>& position,
                    int max_length) {
    const long min = sensor.minDistance();
    const long max = (max_length >= 0) ? max_length : sensor.maxDistance();
    const double base = position.angle.radians();

    const long n = static_cast<long>(ranges.size());
    for (long i = 0; i < n; ++i) {
        const long r = ranges[static_cast<std::size_t>(i)];
        if (!(min < r && r < max)) {
            continue;
        }
        const double a = sensor.stepToRadian(static_cast<int>(i)) + base;
        const double rd = static_cast<double>(r);
        points.emplace_back(position.x + truncateToLong(std::cos(a) * rd),
                            position.y + truncateToLong(std::sin(a) * rd));
    }
}

void rangesToPoints(std::vector<Point<long>>& points, const ScanGeometry& geometry,
                    const std::vector<long>& ranges, const Position<long>& position,
                    int max_length) {
    const long min = geometry.min_distance;
    const long max = (max_length >= 0) ? max_length : geometry.max_distance;
    const double base = position.angle.radians();

    const long n = static_cast<long>(ranges.size());
    for (long i = 0; i < n; ++i) {
        const long r = ranges[static_cast<std::size_t>(i)];
        if (!(min < r && r < max)) {
            continue;
        }
        const double a = geometry.stepToRadian(static_cast<int>(i)) + base;
        const double rd = static_cast<double>(r);
        points.emplace_back(position.x + truncateToLong(std::cos(a) * rd),
                            position.y + truncateToLong(std::sin(a) * rd));
    }
}

void rangesToPoints(std::vector<Point<long>>& points, const RangeSensor& sensor,
                    const std::vector<long>& ranges, int max_length) {
    rangesToPoints(points, sensor, ranges, Position<long>(), max_length);
}

}  // namespace vlo
