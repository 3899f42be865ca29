#ifndef PYX_ROS2_OUTPUT_H
#define PYX_ROS2_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>

namespace vlo {
class Ros2ScanSink;
class ScanSink;
}  // namespace vlo

namespace pyxcapture {

struct CaptureOptions;

// pyx-capture's scans published on the topic of --ros2: a Ros2ScanSink (it
// queues, so a slow DDS never holds up the capture), attached to the scan
// source as the other outputs are.
//
// One thread; the sink publishes on a thread of its own.
class Ros2Output {
public:
    Ros2Output();
    ~Ros2Output();
    Ros2Output(const Ros2Output&) = delete;
    Ros2Output& operator=(const Ros2Output&) = delete;

    // Joins the ROS 2 domain and creates the topic when opt asks for --ros2
    // (true without doing anything else). False with what().
    // topic and frame_id: the sensor's (--ros2's TOPIC and --frame-id for
    // one sensor; /pyx_k/scan and pyx_k for sensor k of several).
    bool open(const CaptureOptions& opt, const std::string& topic, const std::string& frame_id);
    // "publishing /scan (DDS topic rt/scan) on ROS 2 domain 0"; empty when
    // not publishing.
    std::string describe() const;

    // The sink that publishes; null when not publishing.
    vlo::ScanSink* sink();

    // Publishes what is queued and leaves the domain.
    void close();
    std::uint64_t dropped() const;

    const std::string& what() const { return what_; }

private:
    std::unique_ptr<vlo::Ros2ScanSink> sink_;
    std::string what_;
};

}  // namespace pyxcapture

#endif
