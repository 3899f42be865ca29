#include "foxglove/FoxgloveScanSink.h"

#include <utility>

#include "foxglove/FoxgloveServer.h"

namespace vlo {

FoxgloveScanSink::FoxgloveScanSink(FoxgloveServer& server, std::uint32_t channel,
                                   LaserScanEncoder::TimeOf time_of)
    : server_(server), channel_(channel), time_of_(std::move(time_of)) {}

void FoxgloveScanSink::onScan(const ScanPtr& scan) {
    const std::uint64_t time_ns = time_of_(*scan);
    encoder_.encode(message_, *scan, time_ns);
    server_.publish(channel_, time_ns, message_);
}

std::uint64_t FoxgloveScanSink::droppedScans() const {
    return server_.dropped();
}

}  // namespace vlo
