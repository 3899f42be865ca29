#ifndef PYX_SCAN_OUTPUTS_H
#define PYX_SCAN_OUTPUTS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sensor/SensorParameter.h"

class QCoreApplication;

namespace vlo {
class FoxgloveServer;
class LaserScanEncoder;
}  // namespace vlo

namespace pyxcapture {

struct CaptureOptions;
class McapScanFile;
class Ros2Output;
class ScanWriter;

// Where pyx-capture's scans go, as the command line asks: the text output
// (CSV or JSON lines, to standard output or a file), an MCAP file, a
// Foxglove WebSocket server, or several of them. Each scan is made into one
// "foxglove.LaserScan" message for the file and the server both.
//
// The server runs a thread of its own: open() it after the interrupt watch
// (InterruptWatch) so that the thread inherits its blocked signals.
//
// One thread; the server's clients are served on the server's own thread.
class ScanOutputs {
public:
    struct Scan {
        long number = 0;  // 1, 2, ...
        // The sensor's count of the scan: number plus the scans lost before
        // it (rejected, dropped), so that a loss shows as a gap.
        std::uint64_t sequence = 0;
        long timestamp_ms = 0;      // the scan's time as the text shows it
        std::uint64_t time_ns = 0;  // the same on the Unix epoch [ns]
        int first = 0;              // the steps written
        int last = 0;
        const std::vector<long>* ranges = nullptr;       // by step [mm]; not null
        const std::vector<long>* intensities = nullptr;  // by step; null for none
    };

    enum Result {
        Written,
        ReaderGone,  // the text output's reader went away: stop quietly
        Failed,      // an output failed: what() says why
    };

    ScanOutputs();
    // Finishes what is still open, as close() does.
    ~ScanOutputs();
    ScanOutputs(const ScanOutputs&) = delete;
    ScanOutputs& operator=(const ScanOutputs&) = delete;

    // Creates the outputs of opt: the file of --output, the MCAP file, the
    // server of --serve (listening once this returns). False with what()
    // ("cannot create /x/a.mcap: Permission denied", "cannot listen on
    // 127.0.0.1:8765: ...").
    bool open(const CaptureOptions& opt);
    // "ws://127.0.0.1:8765" while the server runs; empty without one.
    std::string serverUrl() const;
    // What --ros2 publishes where; empty without it.
    std::string ros2Topic() const;

    // The sensor of the scans, for the message's angles and its error codes;
    // before the first write().
    void setSensor(const vlo::SensorParameter& parameter);

    // The CSV header line (nothing for the other outputs).
    Result begin();
    Result write(const Scan& scan);
    // While no scan comes: lets the file put the scans it holds on the disk.
    Result idle();

    // Finishes the file and the text output, stops the server (its clients
    // are told that it goes away). False (what()) when the file or the text
    // output could not be finished.
    bool close();
    // Scans the server dropped from the queues of clients that fell behind.
    std::uint64_t droppedByServer() const;
    // Scans the ROS 2 publisher dropped because DDS fell behind.
    std::uint64_t droppedByRos2() const;
    // The size of the file or text output so far [bytes]; 0 when it is not
    // known (a pipe) or nothing was written.
    std::uint64_t bytesWritten() const;

    const std::string& what() const { return what_; }

private:
    bool openText(const CaptureOptions& opt);
    bool openServer(const CaptureOptions& opt);
    Result fileFailed();

    std::FILE* text_file_ = nullptr;  // --output with CSV or JSON lines
    std::unique_ptr<ScanWriter> text_;
    std::unique_ptr<McapScanFile> file_;
    bool file_ros2_ = false;  // the file holds ROS 2 messages
    std::unique_ptr<Ros2Output> ros2_;
    std::unique_ptr<QCoreApplication> app_;  // the server needs one; it never runs
    std::unique_ptr<vlo::FoxgloveServer> server_;
    std::uint32_t channel_ = 0;
    std::uint64_t dropped_ = 0;
    std::unique_ptr<vlo::LaserScanEncoder> encoder_;
    std::string message_;  // reused: one allocation for every scan
    std::string output_;   // the text output's file name
    std::string listen_;   // the server's address
    std::string what_;
};

}  // namespace pyxcapture

#endif
