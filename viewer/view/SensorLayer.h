#ifndef PYX_VIEWER_SENSOR_LAYER_H
#define PYX_VIEWER_SENSOR_LAYER_H

#include <cmath>
#include <vector>

#include "coordinates/Point.h"
#include "view/Color.h"

// A further sensor of the session in the scan view: its newest scan and
// where it sits, all in the view's world millimetres (the robot's frame as
// the screen shows it: origin of the robot at (0, 0)). The scene draws its
// rays and points in its colour, and marks its origin, its heading and its
// blind-sector borders, so that each sensor can be told apart and found.
struct SensorLayer {
    std::vector<vlo::Point<long>> points;  // may be empty: the sensor's marks alone
    double origin_x = 0.0;                 // [mm]
    double origin_y = 0.0;                 // [mm]
    double heading = 1.5707963267948966;   // screen angle [rad] of the sensor's front (up)
    // Screen angles [rad] of the blind-sector borders (the sensor's first and
    // last step); NaN: none drawn.
    double border_first = std::nan("");
    double border_last = std::nan("");
    Color colour;
    // The sensor was lost: its last scan stays, drawn in grey.
    bool stale = false;
};

#endif
