#ifndef VLO_RANGES_TO_POINTS_H
#define VLO_RANGES_TO_POINTS_H

#include <vector>

#include "coordinates/Point.h"
#include "coordinates/Position.h"

namespace vlo {

class RangeSensor;
struct ScanGeometry;

// Appends one point [mm] per range r with min < r < max (both exclusive) to
// points; existing entries stay. min is the sensor's minDistance(); max is
// max_length when it is 0 or more, else the sensor's maxDistance(). ranges
// is indexed by step; the sensor gives each step's angle, position places and
// turns the sensor. Coordinates are truncated toward zero (saturating, so
// that a sensor with no angular resolution yields no undefined values).
void rangesToPoints(std::vector<Point<long>>& points, const RangeSensor& sensor,
                    const std::vector<long>& ranges, const Position<long>& position,
                    int max_length = -1);

// The same with the steps' angles and the distance limits of a scan's
// geometry: min is geometry.min_distance, max is max_length when it is 0 or
// more, else geometry.max_distance.
void rangesToPoints(std::vector<Point<long>>& points, const ScanGeometry& geometry,
                    const std::vector<long>& ranges, const Position<long>& position,
                    int max_length = -1);

// The same with the sensor at (0, 0, 0 rad).
void rangesToPoints(std::vector<Point<long>>& points, const RangeSensor& sensor,
                    const std::vector<long>& ranges, int max_length = -1);

}  // namespace vlo

#endif
