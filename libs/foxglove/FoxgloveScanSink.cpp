/*
 * Encodes scans and, when a transform channel is set, sensor poses on the calling thread, giving
 * each message's single timestamp to both its encoder and the server's queue.
 */
#include "foxglove/FoxgloveScanSink.h"

#include <utility>

#include "foxglove/EpochClock.h"
#include "foxglove/FoxgloveServer.h"
#include "foxglove/FrameTransformEncoder.h"

namespace vlo {

// transform_channel_ keeps its default 0 here, so onLinkStats() publishes nothing.
FoxgloveScanSink::FoxgloveScanSink(FoxgloveServer& server, std::uint32_t channel,
                                   LaserScanEncoder::TimeOf time_of)
    : server_(server), channel_(channel), time_of_(std::move(time_of)) {}

FoxgloveScanSink::FoxgloveScanSink(FoxgloveServer& server, std::uint32_t channel,
                                   const SensorFrame& frame, std::uint32_t transform_channel,
                                   LaserScanEncoder::TimeOf time_of)
    : server_(server),
      channel_(channel),
      time_of_(std::move(time_of)),
      encoder_(ScanGeometry(), frame.frame_id),
      frame_(frame),
      transform_channel_(transform_channel) {}

void FoxgloveScanSink::onLinkStats(const LinkStats&) {
    if (transform_channel_ != 0) {
        const std::uint64_t now = EpochClock::nowNs();
        server_.publish(transform_channel_, now, FrameTransformEncoder::encode(frame_, now));
    }
}

void FoxgloveScanSink::onScan(const ScanPtr& scan) {
    const std::uint64_t time_ns = time_of_(*scan);
    encoder_.encode(message_, *scan, time_ns);
    // publish() takes the payload by value, so this copies message_ and leaves its buffer here for
    // the next scan.
    server_.publish(channel_, time_ns, message_);
}

std::uint64_t FoxgloveScanSink::droppedScans() const {
    // A server-wide total over all channels, transforms included; start() resets it to 0.
    return server_.dropped();
}

}  // namespace vlo
