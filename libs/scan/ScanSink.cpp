/*
 * Empty defaults for the optional sink calls, so that a sink must override only onScan().
 */
#include "scan/ScanSink.h"

namespace vlo {

ScanSink::~ScanSink() = default;

void ScanSink::onLinkStats(const LinkStats&) {}

void ScanSink::onDiscontinuity(const std::string&) {}

void ScanSink::onEnd(const ScanFailure&) {}

std::uint64_t ScanSink::droppedScans() const {
    return 0;
}

}  // namespace vlo
