#ifndef VLO_FOXGLOVE_SCAN_SINK_H
#define VLO_FOXGLOVE_SCAN_SINK_H

#include <cstdint>
#include <string>

#include "foxglove/LaserScanEncoder.h"
#include "foxglove/SensorFrame.h"
#include "scan/ScanSink.h"

namespace vlo {

class FoxgloveServer;

// A sink that publishes each scan as a "foxglove.LaserScan" message on one
// channel of a Foxglove server, at timeOf(scan). Inline on the source's
// thread: the server only queues (one bounded queue per client, whose
// drops it counts), so a slow client never holds up the source.
//
// One sensor among several: a sink of its own on the sensor's channel, in
// its frame, attached to that sensor's source only; with a transform
// channel it also publishes the sensor's pose (FrameTransformEncoder) with
// every link stats snapshot, about once a second, so that a client that
// subscribes late gets it soon.
//
// Threads: the sink calls on the source's thread; droppedScans() from any.
class FoxgloveScanSink : public ScanSink {
public:
    // server: borrowed, must outlive the sink; channel: one of its channels
    // with the LaserScanEncoder's schema.
    FoxgloveScanSink(FoxgloveServer& server, std::uint32_t channel,
                     LaserScanEncoder::TimeOf time_of = LaserScanEncoder::hostTimeOf);
    // The sensor of frame: scans in its frame_id; its transform on
    // transform_channel (one with FrameTransformEncoder's schema).
    FoxgloveScanSink(FoxgloveServer& server, std::uint32_t channel, const SensorFrame& frame,
                     std::uint32_t transform_channel,
                     LaserScanEncoder::TimeOf time_of = LaserScanEncoder::hostTimeOf);

    void onScan(const ScanPtr& scan) override;
    void onLinkStats(const LinkStats& stats) override;
    // Scans the server dropped for clients that fell behind (each client's
    // drops counted).
    std::uint64_t droppedScans() const override;

private:
    FoxgloveServer& server_;
    const std::uint32_t channel_;
    LaserScanEncoder::TimeOf time_of_;
    LaserScanEncoder encoder_;
    std::string message_;  // reused: one allocation for every scan
    SensorFrame frame_;
    std::uint32_t transform_channel_ = 0;  // 0: none
};

}  // namespace vlo

#endif
