// The sensor forms of rangesToPoints() (declared in coordinates/), until the
// viewer converts scans instead of going through its sensor.

#include "coordinates/rangesToPoints.h"
#include "sensor/RangeSensor.h"
#include "sensor/scanGeometryOf.h"

namespace vlo {

void rangesToPoints(std::vector<Point<long>>& points, const RangeSensor& sensor,
                    const std::vector<long>& ranges, const Position<long>& position,
                    int max_length) {
    ScanGeometry geometry = scanGeometryOf(sensor.parameter());
    geometry.min_distance = sensor.minDistance();
    geometry.max_distance = sensor.maxDistance();
    rangesToPoints(points, geometry, ranges, position, max_length);
}

void rangesToPoints(std::vector<Point<long>>& points, const RangeSensor& sensor,
                    const std::vector<long>& ranges, int max_length) {
    rangesToPoints(points, sensor, ranges, Position<long>(), max_length);
}

}  // namespace vlo
