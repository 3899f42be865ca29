#ifndef VLO_RANGES_TO_POINTS_H
#define VLO_RANGES_TO_POINTS_H

#include <vector>

#include "coordinates/Point.h"
#include "coordinates/Position.h"
#include "scan/Scan.h"
#include "scan/ScanGeometry.h"

namespace vlo {

// Appends one point [mm] per range r with min < r < max (both exclusive) to
// points; existing entries stay. min is geometry.min_distance; max is
// max_length when it is 0 or more, else geometry.max_distance. ranges is
// indexed by step (every entry is looked at, whatever steps the geometry
// says carry data); the geometry gives each step's angle, pose places and
// turns the sensor. Coordinates are truncated toward zero (saturating, so
// that a geometry with no angular resolution yields no undefined values).
void rangesToPoints(std::vector<Point<long>>& points, const ScanGeometry& geometry,
                    const std::vector<long>& ranges, const Position<long>& pose = Position<long>(),
                    int max_length = -1);

// The ranges of a scan, in its own geometry.
void rangesToPoints(std::vector<Point<long>>& points, const Scan& scan,
                    const Position<long>& pose = Position<long>(), int max_length = -1);

}  // namespace vlo

#endif
