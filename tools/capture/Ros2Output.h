#ifndef PYX_ROS2_OUTPUT_H
#define PYX_ROS2_OUTPUT_H

#include <memory>
#include <string>

#include "ScanOutputs.h"
#include "rosmsg/LaserScanMessage.h"
#include "scan/Scan.h"

namespace vlo {
class Ros2ScanSink;
}  // namespace vlo

namespace pyxcapture {

// pyx-capture's scans in their ROS 2 forms: published on the topic of
// --ros2 (a Ros2ScanSink: it queues, so a slow DDS never holds up the
// capture), and as the CDR messages of --mcap-profile ros2. Both from the
// same sensor_msgs/msg/LaserScan of the scan.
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
    bool open(const CaptureOptions& opt);
    // "publishing /scan (DDS topic rt/scan) on ROS 2 domain 0"; empty when
    // not publishing.
    std::string describe() const;

    // The sensor of the scans; before the first scan.
    void setSensor(const vlo::SensorParameter& parameter);
    // Publishes the scan when publishing.
    void publish(const ScanOutputs::Scan& scan);
    // The scan's message in CDR, for an MCAP file; valid until the next call.
    const std::string& cdr(const ScanOutputs::Scan& scan);

    // Publishes what is queued and leaves the domain.
    void close();
    std::uint64_t dropped() const;

    const std::string& what() const { return what_; }

private:
    std::shared_ptr<vlo::Scan> toScan(const ScanOutputs::Scan& scan) const;

    std::unique_ptr<vlo::Ros2ScanSink> sink_;
    vlo::ScanGeometry geometry_;
    vlo::ScanSettings settings_;
    std::string frame_id_ = "laser";
    vlo::LaserScanMessage message_;
    std::string cdr_;
    std::string what_;
};

}  // namespace pyxcapture

#endif
