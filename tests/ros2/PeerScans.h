#ifndef PYX_TESTS_PEER_SCANS_H
#define PYX_TESTS_PEER_SCANS_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pyxtest {

// A LaserScan as the Fast DDS peer publishes and prints it: plain fields,
// no code of the libraries under test.
struct PeerScan {
    std::int32_t sec = 0;
    std::uint32_t nanosec = 0;
    std::string frame_id;
    float angle_min = 0, angle_max = 0, angle_increment = 0, time_increment = 0, scan_time = 0,
          range_min = 0, range_max = 0;
    std::vector<float> ranges;
    std::vector<float> intensities;
};

// Message k (1, 2, ...) of the peer's publisher: 361 ranges over half a
// revolution of 720 steps, with the readings REP 117 knows at its first
// steps: +inf (no return), NaN (error), -inf (too close), below range_min,
// above range_max, exactly range_max.
inline PeerScan peerScan(int k) {
    PeerScan s;
    s.sec = 1700000000 + k;
    s.nanosec = static_cast<std::uint32_t>(k) * 1000u;
    s.frame_id = "peer_laser";
    s.angle_increment = static_cast<float>(2 * 3.14159265358979323846 / 720);
    s.angle_min = -1.0f;
    s.angle_max = s.angle_min + 360 * s.angle_increment;
    s.time_increment = 0.0001f;
    s.scan_time = 0.05f;
    s.range_min = 0.05f;
    s.range_max = 20.0f;
    for (int i = 0; i <= 360; ++i) {
        s.ranges.push_back(1.0f + 0.001f * static_cast<float>(i) + 0.01f * static_cast<float>(k));
        s.intensities.push_back(100.0f + static_cast<float>(i));
    }
    s.ranges[0] = std::numeric_limits<float>::infinity();
    s.ranges[1] = std::numeric_limits<float>::quiet_NaN();
    s.ranges[2] = -std::numeric_limits<float>::infinity();
    s.ranges[3] = 0.01f;
    s.ranges[4] = 25.0f;
    s.ranges[5] = s.range_max;
    return s;
}

}  // namespace pyxtest

#endif
