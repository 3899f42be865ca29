#ifndef PYX_VIEWER_SCAN_STATISTICS_H
#define PYX_VIEWER_SCAN_STATISTICS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Per-step statistics of the range over the last N scans: mean, standard
// deviation, minimum and maximum of the valid readings of each step, and how
// many of the scans had a valid reading there. What a user evaluating a
// sensor's noise or a target's reflectivity looks at.
//
// A reading is valid when it is at least the sensor's minimum distance (and
// above 0, which is never a reading: steps outside the capture range read 0).
// The sensor's error codes lie below its minimum distance: they count as
// invalid and stay out of the mean, the deviation and the extremes.
//
// The last scans are kept as 32-bit values (readings beyond that range are
// clamped to it) in a ring of capacity() scans: 1000 scans of up to 4194
// steps, fewer of longer scans, so that the ring never holds more than
// kMaxSamples values (16 MiB); 1000 scans of 1081 steps take 4.3 MB. The
// ring is allocated once for a scan length. A window smaller than the ring
// keeps the older scans, so widening the window later takes them in again.
//
// The sums are exact: per step, the count, the sum and the sum of squares of
// the valid readings in the window as integers (the squares in 128 bits), so
// a stream of any length accumulates no rounding error; the mean and the
// deviation are computed from them with one rounding each. The extremes are
// kept with the number of readings equal to them and looked for again among
// the window's readings only when the last one of them leaves the window.
// Each scan costs O(steps) (plus, rarely, a step's look-up of O(window)).
//
// Not thread-safe: one thread adds and reads.
class ScanStatistics {
public:
    static constexpr int kMaxScans = 1000;
    static constexpr std::size_t kMaxSamples = std::size_t{4} * 1024 * 1024;

    // One step over the window.
    struct Step {
        int valid = 0;    // valid readings in the window
        int scans = 0;    // scans in the window (the same for every step)
        double mean = 0;  // [mm] of the valid readings; 0 when valid is 0
        double std = 0;   // [mm] sample standard deviation (n - 1); 0 when valid < 2
        long min = 0;     // [mm]; 0 when valid is 0
        long max = 0;     // [mm]; 0 when valid is 0
        // valid / scans, 0..1; 0 for an empty window.
        double validShare() const { return scans > 0 ? static_cast<double>(valid) / scans : 0.0; }
    };

    // A window of 100 scans, minimum distance 0, no scan yet.
    ScanStatistics();

    // The window [scans], clamped to 1..kMaxScans (and to capacity()). The
    // window is filled anew from the scans kept.
    void setWindow(int scans);
    int window() const;
    // Readings below min_distance [mm] are invalid; the statistics are
    // computed anew from the scans kept.
    void setMinDistance(long min_distance);
    long minDistance() const;

    // Adds a scan (ranges [mm] indexed by step). The oldest scan of a full
    // window leaves it. A scan of another length than the ones before
    // starts the statistics afresh for the new length; an empty one is
    // ignored.
    void add(const std::vector<long>& ranges);
    // Forgets every scan; the window and the minimum distance stay.
    void clear();

    // Steps per scan of the scans added (0 before the first).
    int steps() const;
    // Scans in the window now (at most window()).
    int scans() const;
    // Scans the ring holds at most for the current scan length.
    int capacity() const;
    // The statistics of a step; an empty Step for a step out of range.
    Step step(int index) const;
    // All steps, index = step.
    std::vector<Step> all() const;

private:
    __extension__ typedef __int128 Wide;

    struct Sums {
        int valid = 0;
        std::int64_t sum = 0;
        Wide squares = 0;
        std::int32_t min = 0;
        std::int32_t max = 0;
        int at_min = 0;  // readings in the window equal to min
        int at_max = 0;
    };

    bool isValid(std::int32_t value) const;
    void restart(std::size_t steps);
    std::size_t rowOf(int age) const;  // ring row of the window's age-th scan, 0 oldest
    // Calls f(step, value) for each valid reading of the ring's row.
    template <typename F>
    void forEachValid(std::size_t row, F f) const;
    void take(std::size_t row);
    void drop(std::size_t row);
    void findExtremes(std::size_t step);
    void recompute();

    int window_ = 100;
    long min_distance_ = 0;
    std::size_t steps_ = 0;
    int capacity_ = 0;
    std::vector<std::int32_t> ring_;  // capacity_ rows of steps_ values
    std::size_t head_ = 0;            // the row the next scan goes to
    int stored_ = 0;                  // rows holding a scan
    int in_window_ = 0;               // the newest rows that form the window
    std::vector<Sums> sums_;          // per step
};

#endif
