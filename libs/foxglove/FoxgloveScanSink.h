#ifndef VLO_FOXGLOVE_SCAN_SINK_H
#define VLO_FOXGLOVE_SCAN_SINK_H

#include <cstdint>
#include <string>

#include "foxglove/LaserScanEncoder.h"
#include "scan/ScanSink.h"

namespace vlo {

class FoxgloveServer;

// A sink that publishes each scan as a "foxglove.LaserScan" message on one
// channel of a Foxglove server, at timeOf(scan). Inline on the source's
// thread: the server only queues (one bounded queue per client, whose
// drops it counts), so a slow client never holds up the source.
//
// Threads: the sink calls on the source's thread; droppedScans() from any.
class FoxgloveScanSink : public ScanSink {
public:
    // server: borrowed, must outlive the sink; channel: one of its channels
    // with the LaserScanEncoder's schema.
    FoxgloveScanSink(FoxgloveServer& server, std::uint32_t channel,
                     LaserScanEncoder::TimeOf time_of = LaserScanEncoder::hostTimeOf);

    void onScan(const ScanPtr& scan) override;
    // Scans the server dropped for clients that fell behind (each client's
    // drops counted).
    std::uint64_t droppedScans() const override;

private:
    FoxgloveServer& server_;
    const std::uint32_t channel_;
    LaserScanEncoder::TimeOf time_of_;
    LaserScanEncoder encoder_;
    std::string message_;  // reused: one allocation for every scan
};

}  // namespace vlo

#endif
