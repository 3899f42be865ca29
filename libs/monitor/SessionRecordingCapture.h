#ifndef VLO_SESSION_RECORDING_CAPTURE_H
#define VLO_SESSION_RECORDING_CAPTURE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scan/ScanSource.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

// The scans of a recording of several sensors, decoded without a sensor:
// the first sensor's logs in the folder itself, each further sensor's in a
// folder of its own under it ("pyx_2/", "pyx_3/", ..., the name the sensor
// was recorded under), each in the layout of a single sensor's recording
// (RecordingCapture.h). Every sensor's recording is decoded by a
// RecordingCapture of its own, on a thread of its own, and the scans are
// handed on merged in time order.
//
// Order and names: a scan carries its sensor's name (Scan::sensor_id:
// "pyx_1" for the folder itself, the subfolder's name for the others). The
// sensors were recorded by one process, so their timestamps are on one
// host clock: scans go out by timestamp (sensor_time_ms), the first
// sensor's first where two are alike, and host_time_ns is the first
// sensor's origin plus it, so that every sensor is on one time line.
//
// Memory stays bounded: each sensor's decoding waits while a few scans of
// it wait for the merge (the sinks pace the whole).
//
// As a scan source: start() delivers every scan to the sinks on the
// caller's thread before it returns; each sensor's last link stats (with
// its sensor_id) before the end; then onEnd() with reason None, or
// Interrupted.
//
// Threads: one thread calls everything, except interrupt(), which any
// thread may call at any time.
class SessionRecordingCapture : public ScanSource {
public:
    // folder: the recording's folder. warn: gets each sensor's warnings
    // (RecordingCapture's), each led by the sensor's name ("pyx_2: ..."),
    // from the decoding threads, one call at a time; may be empty.
    SessionRecordingCapture(std::string folder, std::function<void(const std::string&)> warn);
    ~SessionRecordingCapture() override;

    // The names of the further sensors recorded in folder ("pyx_2", ...:
    // its subfolders "pyx_N" holding a "mConnection_0.log"), in the order of
    // N; empty for a recording of one sensor.
    static std::vector<std::string> furtherSensors(const std::string& folder);

    // Opens every sensor's recording. False with what() ("pyx_2: REASON")
    // when one cannot be read.
    bool open();
    // "pyx_1", then the further sensors, once open.
    const std::vector<std::string>& sensors() const { return names_; }
    // Tick 0 of the recording [ns since the Unix epoch] (the first
    // sensor's), once open.
    std::uint64_t originNs() const;

    // Each sensor's delivery ends after scans of its scans (0: no limit);
    // all end once stop_if (asked on the delivering thread after each scan;
    // may be empty) says so. Before start().
    void setLimit(long scans, std::function<bool()> stop_if);
    // As RecordingCapture::setWindow(), for each sensor. Before start().
    void setWindow(double start_s, double end_s);

    bool start() override;
    void stop() override;
    // Scans delivered.
    long published() const { return published_; }
    // Any thread: start() returns within moments.
    void interrupt();

    // Every sensor's, summed. After start() has returned (or before it).
    ReplyCounters replyCounters() const;
    const char* what() const { return what_.c_str(); }

private:
    struct Lane;
    // The lane whose next scan comes first; null once every lane ended.
    Lane* nextLane();
    void endLanes();
    void warnOf(const std::string& sensor, const std::string& text);

    std::string folder_;
    std::function<void(const std::string&)> warn_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    // Guards every lane's queue and end; changed_ is told of both, and of
    // a scan taken from a queue.
    std::mutex lock_;
    std::condition_variable changed_;
    std::mutex warn_lock_;  // one warning at a time
    long limit_ = 0;
    std::function<bool()> stop_if_;
    double window_start_s_ = 0;
    double window_end_s_ = -1;
    std::atomic<bool> interrupted_{false};
    long published_ = 0;
    std::string what_;
};

}  // namespace vlo

#endif
