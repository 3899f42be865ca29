#ifndef PYX_TESTS_OFFICIAL_MCAP_FILE_H
#define PYX_TESTS_OFFICIAL_MCAP_FILE_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pyxtest {

// A file of laser scans written by the official MCAP writer from the npm
// registry (tests/interop/writer/write-mcap.js), and the scans it holds, so
// that a reader's results can be compared value for value.
struct OfficialScan {
    int topic = 0;  // index into OfficialMcapPlan::topics
    std::uint32_t sequence = 0;
    std::uint64_t log_time = 0;  // [ns]
    std::uint32_t sec = 0;
    std::uint32_t nsec = 0;
    double angle_first = 0;      // [rad]
    double increment = 0;        // [rad]
    std::vector<double> ranges;  // [m]; NaN written as null
    std::vector<double> intensities;
    double range_min = 0;
    double range_max = 0;
    double scan_time = 0;
};

struct OfficialMcapPlan {
    std::string profile = "foxglove";  // or "protobuf", "ros2"
    std::string compression;           // "", "zstd", "lz4"
    bool summary = true;
    bool chunks = true;
    bool message_index = true;
    int chunk_size = 4096;
    std::vector<std::string> topics = {"/scan"};
    std::vector<OfficialScan> scans;
};

// count scans on topics.size() topics in turn, 25 ms apart from 2023-11-14,
// 181 values over half a revolution from -pi/2 (one per degree), with a
// NaN, a value beyond 30 m and a negative one among them, and intensities.
std::vector<OfficialScan> officialScans(int count, int topics);

// Writes plan to path; "" on success, else why not.
std::string writeOfficialMcap(const OfficialMcapPlan& plan, const std::string& path);

}  // namespace pyxtest

#endif
