#ifndef PYX_SCAN_OUTPUTS_H
#define PYX_SCAN_OUTPUTS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foxglove/LaserScanEncoder.h"
#include "foxglove/SensorFrame.h"

class QCoreApplication;

namespace vlo {
class FoxgloveScanSink;
class FoxgloveServer;
class Ros2TransformPublisher;
class McapScanSink;
class ScanSink;
class ScanSource;
}  // namespace vlo

namespace pyxcapture {

struct CaptureOptions;
class Ros2Output;
class TextScanSink;

// Where pyx-capture's scans go, as the command line asks: the text output
// (CSV or JSON lines, to standard output or a file), an MCAP file, a
// Foxglove WebSocket server, a ROS 2 topic, or several of them; each one a
// sink of the scan source (attachTo()).
//
// Every sink is called inline on the source's thread (see each sink's
// header for why that does not hold the source up for long; the ROS 2
// publisher queues for a thread of its own).
//
// The server runs a thread of its own: open() it after the interrupt watch
// (InterruptWatch) so that the thread inherits its blocked signals.
//
// One thread; the server's clients are served on the server's own thread;
// stopped() and failed() may be asked on the source's thread as well.
class ScanOutputs {
public:
    ScanOutputs();
    // Finishes what is still open, as close() does.
    ~ScanOutputs();
    ScanOutputs(const ScanOutputs&) = delete;
    ScanOutputs& operator=(const ScanOutputs&) = delete;

    // Creates the outputs of opt: the file of --output, the MCAP file, the
    // server of --serve (listening once this returns). False with what()
    // ("cannot create /x/a.mcap: Permission denied", "cannot listen on
    // 127.0.0.1:8765: ..."). time_of: the time of the file's and the
    // server's messages. sensors: the sensors of the scans where they are
    // not opt's DEVICEs (a file's channels; their sensor_id the scans'),
    // with the outputs of several sensors; null: opt's.
    bool open(const CaptureOptions& opt,
              vlo::LaserScanEncoder::TimeOf time_of = vlo::LaserScanEncoder::hostTimeOf,
              const std::vector<vlo::SensorFrame>* sensors = nullptr);
    // The sensors of several DEVICEs (none for one): names, topics, frames,
    // poses.
    const std::vector<vlo::SensorFrame>& sensors() const { return frames_; }
    // "ws://127.0.0.1:8765" while the server runs; empty without one.
    std::string serverUrl() const;
    // What --ros2 publishes where (a line for each sensor, and one for the
    // sensors' poses on /tf_static); empty without it.
    std::string ros2Topic() const;

    // The CSV header line (nothing for the other outputs); false when the
    // reader of the text output went away already.
    bool begin();
    // Adds every output to source as a sink; detach() (or close()) removes
    // them again. Several DEVICEs: once for each sensor's source, sensor its
    // index in opt.devices; the text and the file take every sensor's scans
    // (they lock), the server's and the ROS 2 topic's sinks are the sensor's
    // own.
    void attachTo(vlo::ScanSource& source, std::size_t sensor = 0);
    void detach();

    // The capture should end: the text output's reader went away, or an
    // output failed (failed()).
    bool stopped() const;
    // An output failed: what() says why.
    bool failed() const;

    // Finishes the file and the text output, stops the server (its clients
    // are told that it goes away). False (what()) when the file or the text
    // output could not be finished.
    bool close();
    // Scans the server dropped from the queues of clients that fell behind.
    std::uint64_t droppedByServer() const;
    // Scans the ROS 2 publisher dropped because DDS fell behind.
    std::uint64_t droppedByRos2() const;
    // The size of the file or text output so far [bytes]; 0 when it is not
    // known (a pipe) or nothing was written. The source's thread.
    std::uint64_t bytesWritten() const;

    const std::string& what() const;

private:
    bool openText(const CaptureOptions& opt);
    bool openServer(const CaptureOptions& opt);
    bool openRos2(const CaptureOptions& opt);

    vlo::LaserScanEncoder::TimeOf time_of_;
    std::FILE* text_file_ = nullptr;  // --output with CSV or JSON lines
    std::unique_ptr<TextScanSink> text_;
    std::unique_ptr<vlo::McapScanSink> file_;
    std::vector<vlo::SensorFrame> frames_;
    std::vector<std::unique_ptr<Ros2Output>> ros2_;  // one for each sensor
    // The sensors' poses on /tf_static: several sensors with --ros2.
    std::unique_ptr<vlo::Ros2TransformPublisher> transforms_;
    std::unique_ptr<QCoreApplication> app_;  // the server needs one; it never runs
    std::unique_ptr<vlo::FoxgloveServer> server_;
    std::vector<std::unique_ptr<vlo::FoxgloveScanSink>> server_sinks_;  // by sensor
    std::uint64_t dropped_ = 0;
    // The sources attached to, with the sensor of each.
    std::vector<std::pair<vlo::ScanSource*, std::size_t>> sources_;
    std::vector<vlo::ScanSink*> sinksOf(std::size_t sensor) const;
    std::string output_;  // the text output's file name
    std::string listen_;  // the server's address
    mutable std::string what_;
};

}  // namespace pyxcapture

#endif
