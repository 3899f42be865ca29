#ifndef VLO_LATENCY_HISTOGRAM_H
#define VLO_LATENCY_HISTOGRAM_H

#include <array>
#include <cstdint>

namespace vlo {

// Times [us] counted into fixed buckets, for percentiles in constant memory
// and constant time per sample: cheap enough to be always on.
//
// Buckets are 1 ms wide up to 100 ms, then 10 ms wide up to 2 s, then one
// bucket for everything longer; a percentile is the upper edge of its
// bucket (so at most 1 ms above the truth below 100 ms), and max() is exact.
//
// Not thread-safe: one owner adds and reads (take a copy under the owner's
// lock to read it elsewhere).
class LatencyHistogram {
public:
    // A time of us microseconds; negative counts as 0.
    void add(std::int64_t us);
    // Adds every sample of other.
    void merge(const LatencyHistogram& other);

    std::uint64_t count() const { return count_; }
    // The time [ms] under which fraction q (0-1, clamped) of the samples lie;
    // -1 when there are none.
    double percentileMs(double q) const;
    // The longest sample [ms]; -1 when there are none.
    double maxMs() const;

private:
    static constexpr int kFine = 100;    // 1 ms buckets: [0, 100 ms)
    static constexpr int kCoarse = 190;  // 10 ms buckets: [100 ms, 2 s)
    static constexpr int kBuckets = kFine + kCoarse + 1;
    static int bucketOf(std::int64_t us);
    static double upperEdgeMs(int bucket);

    std::array<std::uint64_t, kBuckets> buckets_{};
    std::uint64_t count_ = 0;
    std::int64_t max_us_ = -1;
};

}  // namespace vlo

#endif
