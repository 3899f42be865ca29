/*
 * Finds the scan for a time through timeNs() and size() alone, so no scan is read.
 */
#include "scan/ScanArchive.h"

namespace vlo {

ScanArchive::~ScanArchive() = default;

std::size_t ScanArchive::sensorOf(std::size_t) const {
    return 0;
}

std::size_t ScanArchive::indexAt(std::int64_t time_ns) const {
    // The first scan later than time_ns, by bisection.
    std::size_t lo = 0;
    std::size_t hi = size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (timeNs(mid) <= time_ns) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // lo counts the scans at or before time_ns: with times 10, 20, 20, time 20 gives scan 2.
    return lo == 0 ? 0 : lo - 1;
}

}  // namespace vlo
