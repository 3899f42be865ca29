/*
 * Counts times into fixed buckets and answers percentiles by walking them from the shortest up.
 * bucketOf and upperEdgeMs describe the same layout and have to change together.
 */
#include "scan/LatencyHistogram.h"

#include <algorithm>
#include <cmath>

namespace vlo {

// Needs us >= 0, which add ensures. 99999 us gives bucket 99, 100000 us bucket 100, 1999999 us
// bucket 100 + 1899 / 10 = 289, and 2000000 us the last, 290.
int LatencyHistogram::bucketOf(std::int64_t us) {
    const std::int64_t ms = us / 1000;
    if (ms < kFine) {
        return static_cast<int>(ms);
    }
    const std::int64_t coarse = (ms - kFine) / 10;
    if (coarse < kCoarse) {
        return kFine + static_cast<int>(coarse);
    }
    return kBuckets - 1;
}

double LatencyHistogram::upperEdgeMs(int bucket) {
    if (bucket < kFine) {
        return bucket + 1.0;
    }
    // Bucket 100 ends at 110 ms and bucket 289 at 2000 ms.
    return kFine + (bucket - kFine + 1) * 10.0;
}

void LatencyHistogram::add(std::int64_t us) {
    us = std::max<std::int64_t>(us, 0);
    ++buckets_[static_cast<std::size_t>(bucketOf(us))];
    ++count_;
    max_us_ = std::max(max_us_, us);
}

void LatencyHistogram::merge(const LatencyHistogram& other) {
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        buckets_[i] += other.buckets_[i];
    }
    count_ += other.count_;
    // An empty other has a maximum of -1, which never wins here.
    max_us_ = std::max(max_us_, other.max_us_);
}

double LatencyHistogram::percentileMs(double q) const {
    if (count_ == 0) {
        return -1;
    }
    if (!(q >= 0)) {
        q = 0;  // NaN too
    }
    q = std::min(q, 1.0);
    // The sample of rank ceil(q * count), at least the first.
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
    // Takes the first bucket at which the running count reaches the rank: of 5 samples, q = 0.5
    // gives rank 3. The cap at maxMs matters for few samples: a single one of 250 us yields 0.25
    // ms, not the edge of 1 ms.
    std::uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += buckets_[static_cast<std::size_t>(b)];
        if (seen >= rank) {
            // The last bucket has no upper edge: the longest sample is it.
            return b == kBuckets - 1 ? maxMs() : std::min(upperEdgeMs(b), maxMs());
        }
    }
    return maxMs();
}

double LatencyHistogram::maxMs() const {
    return max_us_ < 0 ? -1 : static_cast<double>(max_us_) / 1000.0;
}

}  // namespace vlo
