#ifndef VLO_MCAP_SCAN_SINK_H
#define VLO_MCAP_SCAN_SINK_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foxglove/LaserScanEncoder.h"
#include "foxglove/McapScanFile.h"
#include "rosmsg/LaserScanMessage.h"
#include "scan/ScanSink.h"

namespace vlo {

// A sink that writes each scan into an MCAP file (McapScanFile: the channel
// "/scan", chunks of at most a second, each on the disk as it is written):
// as a "foxglove.LaserScan" message in JSON, or under the "ros2" profile as
// a sensor_msgs/msg/LaserScan in CDR. The message's sequence number is the
// scan's (a loss leaves a gap); its times are timeOf(scan). The channel's
// metadata keeps the sensor's geometry and settings, taken from its first
// scan (ScanChannelMetadata), so that a reader puts the scans back on
// their steps.
//
// Called inline on the source's delivery thread: a scan is encoded and
// appended to the open chunk in memory, and only once a second does a chunk
// go to the disk (one write and one flush to the device). That is cheap
// enough for a live controller whose queue holds a few scans (pyx-capture
// keeps 16); a delivery thread that must never wait for the disk puts a
// ScanQueue and a writer thread of its own in front. While no scan comes,
// the link stats (about once a second) put the open chunk on the disk once
// its first scan has waited a second, so a file that is cut off loses at
// most its last two seconds.
//
// A failure (the disk full) stops the writing: failed() turns true, what()
// says why, later scans are not written. close() finishes the file.
//
// Several sensors (open() with sensors): each sensor's scans on its own
// channel, in its own frame, in the order they reach the sink (the order
// the host received them); a scan of a sensor not among them is not
// written.
//
// Threads: the sink calls may come from several sources at once (one
// capture loop per sensor): each call holds the sink's lock, so the scans
// of all sources go into the one file one after the other. open() and
// close() while no source delivers to it; failed() from any thread.
class McapScanSink : public ScanSink {
public:
    explicit McapScanSink(LaserScanEncoder::TimeOf time_of = LaserScanEncoder::hostTimeOf);

    // As McapScanFile::open(): false with what(); true with gone() when
    // standard output's reader left before the file began. frame_id: the ROS 2
    // messages' frame with one sensor; with several each sensor's own.
    // diagnostics: each link stats snapshot also goes on "/diagnostics"
    // (McapScanFile::open()), at its host time, t counted from this open().
    bool open(const std::string& path, McapScanFile::Profile profile = McapScanFile::Foxglove,
              ChunkCompression::Method compression = ChunkCompression::Zstd,
              const std::string& frame_id = "laser", const std::vector<SensorFrame>& sensors = {},
              bool diagnostics = false);
    // Finishes the file; false with what() when it could not be. True when
    // none is open.
    bool close();

    void onScan(const ScanPtr& scan) override;
    void onLinkStats(const LinkStats& stats) override;

    // A write failed: what() says why. gone(): it was standard output's
    // reader going away (while the file was begun, written or finished),
    // no fault of the file (failed() is true as well).
    bool failed() const { return failed_.load(); }
    bool gone() const { return gone_.load(); }
    const char* what() const { return file_.what(); }
    std::uint64_t bytesWritten() const;

private:
    // A sensor's channel, frame and the messages' encoder.
    struct Channel {
        std::size_t index = 0;
        std::string frame_id;
        LaserScanEncoder encoder;
    };
    // Guards everything below: the calls of several sources.
    mutable std::mutex lock_;
    std::map<std::string, Channel> channels_;  // by sensor_id; empty: one sensor
    LaserScanEncoder::TimeOf time_of_;
    LaserScanEncoder encoder_;
    McapScanFile file_;
    McapScanFile::Profile profile_ = McapScanFile::Foxglove;
    std::string frame_id_;
    LaserScanMessage ros_message_;  // reused, as message_
    std::string message_;           // reused: one allocation for every scan
    bool open_ = false;
    bool diagnostics_ = false;
    std::int64_t opened_ns_ = 0;         // t = 0 of the diagnostics
    std::uint32_t diagnostics_seq_ = 0;  // of the last diagnostics message
    std::string stats_message_;
    void writeDiagnostics(const LinkStats& stats);  // under lock_
    std::atomic<bool> failed_{false};
    std::atomic<bool> gone_{false};
    void fail();  // under lock_
};

}  // namespace vlo

#endif
