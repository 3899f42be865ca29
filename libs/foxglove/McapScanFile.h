#ifndef VLO_MCAP_SCAN_FILE_H
#define VLO_MCAP_SCAN_FILE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foxglove/SensorFrame.h"
#include "mcap/McapWriter.h"

namespace vlo {

// The MCAP file of a capture: one channel "/scan" of "foxglove.LaserScan"
// messages in JSON (the Foxglove profile), or of "sensor_msgs/msg/LaserScan"
// messages in CDR with their "ros2msg" definition under the header profile
// "ros2" (the form of ROS 2 bags), in chunks of at most a second of scans, each put on the
// disk as it is written.
//
// A file that is cut off (the process killed, the power gone) stays readable
// up to its last second of scans: a chunk is written once its scans span a
// second, and also once its first scan has waited a second in memory while
// the stream stalls (idle()). close() finishes the file with its summary
// and footer.
//
// Failures return false and leave the reason in what(), with the system's
// text ("writing /tmp/a.mcap failed: No space left on device"). One thread.
class McapScanFile {
public:
    // Creates path (an existing regular file is replaced); "-" writes to
    // standard output, refused when that is a terminal. A path that names
    // something else than a regular file (a pipe, a device, a directory) is
    // refused without touching it. profile: the messages'; compression: the
    // chunks'.
    // sensors: none for the one channel "/scan"; else a channel for each
    // sensor on its topic, in the order given, and each sensor's pose as a
    // transform from the robot's frame to its own, written at once (at the
    // present time): "foxglove.FrameTransform" on "/tf" (FrameTransformEncoder).
    // The ROS 2 profile writes them as one "tf2_msgs/msg/TFMessage" on
    // "/tf_static" (TfMessageCdr).
    // diagnostics: a channel "/diagnostics" of the links' counters besides,
    // "pyx.LinkStats" objects in JSON (linkStatsJsonSchema()), or in the
    // "ros2" profile "diagnostic_msgs/msg/DiagnosticArray" in CDR.
    enum Profile { Foxglove, Ros2 };
    bool open(const std::string& path, Profile profile = Foxglove,
              ChunkCompression::Method compression = ChunkCompression::Zstd,
              const std::vector<SensorFrame>& sensors = {}, bool diagnostics = false);
    // The message of scan `sequence`, at time_ns [ns since the Unix epoch],
    // on the channel of sensor (an index into open()'s sensors; 0 for the
    // one channel; one past the end is refused).
    //
    // A scan channel's record goes into the file with its sensor's first
    // scan, carrying metadata (ScanChannelMetadata::of() that scan: the
    // sensor's geometry, which no message holds); later calls' metadata is
    // not used. A channel that never had a scan is written by close()
    // without metadata. So the channels' ids follow the order of their
    // first scans; each carries its sensor's place (pyx.place), by which
    // readers list them in the order of sensors.
    bool write(std::uint32_t sequence, std::uint64_t time_ns, const std::string& message,
               std::size_t sensor = 0, const std::map<std::string, std::string>& metadata = {});
    // The channel of sensor is in the file (it had a scan): write()'s
    // metadata is no longer needed.
    bool hasChannel(std::size_t sensor) const {
        return sensor < channels_.size() && channels_[sensor] != 0;
    }
    // A message on "/diagnostics" (opened with diagnostics): false without
    // that channel.
    bool writeDiagnostics(std::uint32_t sequence, std::uint64_t time_ns,
                          const std::string& message);
    // The name of the diagnostics schema of the Foxglove profile.
    static const char* const LinkStatsSchemaName;
    // Writes the open chunk once its first scan has waited a second.
    bool idle();
    // Finishes the file; true also when none is open.
    bool close();
    // A scan has been written (false also after a failure).
    std::uint64_t messageCount() const { return writer_.messageCount(); }
    // Bytes handed to the system so far.
    std::uint64_t bytesWritten() const { return writer_.bytesWritten(); }
    // The failure was standard output's reader going away: no fault of the
    // file, the run just ends.
    bool readerGone() const;
    const char* what() const;

private:
    using Clock = std::chrono::steady_clock;
    McapWriter writer_;
    std::string error_;                    // a refusal before the writer was asked
    std::vector<std::uint16_t> channels_;  // by sensor; one for "/scan"; 0 until its first scan
    std::vector<std::string> topics_;      // by sensor
    std::uint16_t scan_schema_ = 0;
    std::string scan_encoding_;
    bool openChannels(Profile profile, const std::vector<SensorFrame>& sensors);
    bool addScanChannel(std::size_t sensor, const std::map<std::string, std::string>& metadata);
    bool writeRos2Transforms(const std::vector<SensorFrame>& sensors);
    bool openDiagnostics(Profile profile);
    bool writeOn(std::uint16_t channel, std::uint32_t sequence, std::uint64_t time_ns,
                 const std::string& message);
    std::uint16_t diagnostics_ = 0;  // 0: no such channel
    bool to_stdout_ = false;
    // When the oldest scan not yet on the disk came; unset while none waits.
    bool waiting_ = false;
    Clock::time_point waiting_since_;
    std::uint64_t bytes_seen_ = 0;
};

}  // namespace vlo

#endif
