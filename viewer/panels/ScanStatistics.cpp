/*
 * Keeps statistics per step over a sliding window of scans. add() drops the oldest scan from a
 * full window, writes the new one into the ring at head_ and takes it into the sums, so step()
 * reads sums_ without visiting the ring. The window is the newest in_window_ rows, ending just
 * before head_. A reading must be judged by the same minimum distance when taken and when dropped,
 * so a change of it, like one of the window, rebuilds the sums through recompute().
 */
#include "panels/ScanStatistics.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

std::int32_t toInt32(long value) {
    return static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

ScanStatistics::ScanStatistics() = default;

void ScanStatistics::setWindow(int scans) {
    window_ = std::clamp(scans, 1, kMaxScans);
    recompute();
}

int ScanStatistics::window() const {
    return window_;
}

void ScanStatistics::setMinDistance(long min_distance) {
    min_distance_ = min_distance;
    recompute();
}

long ScanStatistics::minDistance() const {
    return min_distance_;
}

bool ScanStatistics::isValid(std::int32_t value) const {
    return value > 0 && value >= min_distance_;
}

void ScanStatistics::restart(std::size_t steps) {
    steps_ = steps;
    // steps must not be 0, which add() and clear() ensure. 1081 steps would allow 3880 rows and
    // get 1000; 10000 steps get 419; a scan longer than kMaxSamples still gets one row.
    capacity_ = static_cast<int>(
        std::min<std::size_t>(kMaxScans, std::max<std::size_t>(1, kMaxSamples / steps)));
    ring_.assign(static_cast<std::size_t>(capacity_) * steps_, 0);
    sums_.assign(steps_, Sums());
    head_ = 0;
    stored_ = 0;
    in_window_ = 0;
}

std::size_t ScanStatistics::rowOf(int age) const {
    const auto cap = static_cast<std::size_t>(capacity_);
    // The capacity is added before subtracting so that the unsigned value cannot wrap below 0.
    // With 5 rows, head_ 1 and 3 scans in the window, ages 0, 1 and 2 are rows 3, 4 and 0.
    return (head_ + cap - static_cast<std::size_t>(in_window_) + static_cast<std::size_t>(age)) %
           cap;
}

void ScanStatistics::add(const std::vector<long>& ranges) {
    if (ranges.empty()) {
        return;
    }
    if (ranges.size() != steps_) {
        restart(ranges.size());
    }
    const int span = std::min(window_, capacity_);
    if (in_window_ == span) {
        // The order matters: rowOf() depends on in_window_, so the row is found before the count
        // shrinks, and drop() runs after it so that findExtremes() skips the leaving scan. All
        // this precedes the write below, because in a full ring the oldest row is the one
        // overwritten.
        const std::size_t oldest = rowOf(0);
        --in_window_;
        drop(oldest);
    }
    std::int32_t* row = &ring_[head_ * steps_];
    for (std::size_t i = 0; i < steps_; ++i) {
        row[i] = toInt32(ranges[i]);
    }
    take(head_);
    head_ = (head_ + 1) % static_cast<std::size_t>(capacity_);
    ++in_window_;
    stored_ = std::min(stored_ + 1, capacity_);
}

template <typename F>
void ScanStatistics::forEachValid(std::size_t row, F f) const {
    const std::int32_t* values = &ring_[row * steps_];
    for (std::size_t i = 0; i < steps_; ++i) {
        if (isValid(values[i])) {
            f(i, values[i]);
        }
    }
}

void ScanStatistics::take(std::size_t row) {
    forEachValid(row, [this](std::size_t i, std::int32_t v) {
        Sums& s = sums_[i];
        if (s.valid == 0) {
            s.min = s.max = v;
            s.at_min = s.at_max = 1;
        } else {
            if (v < s.min) {
                s.min = v;
                s.at_min = 1;
            } else if (v == s.min) {
                ++s.at_min;
            }
            if (v > s.max) {
                s.max = v;
                s.at_max = 1;
            } else if (v == s.max) {
                ++s.at_max;
            }
        }
        ++s.valid;
        s.sum += v;
        // Widened before multiplying: the square of a 32-bit value can overflow 32 bits, and a sum
        // of many such squares 64.
        s.squares += static_cast<Wide>(v) * v;
    });
}

// The row has left the window already (in_window_ no longer counts it).
void ScanStatistics::drop(std::size_t row) {
    forEachValid(row, [this](std::size_t i, std::int32_t v) {
        Sums& s = sums_[i];
        --s.valid;
        s.sum -= v;
        s.squares -= static_cast<Wide>(v) * v;
        // The && lowers a count only when the reading equals that extreme. With no valid reading
        // left, min and max keep old values, which step() ignores and take() overwrites.
        const bool last_min = v == s.min && --s.at_min == 0;
        const bool last_max = v == s.max && --s.at_max == 0;
        if (s.valid > 0 && (last_min || last_max)) {
            findExtremes(i);
        }
    });
}

void ScanStatistics::findExtremes(std::size_t step) {
    Sums& s = sums_[step];
    bool first = true;
    for (int age = 0; age < in_window_; ++age) {
        const std::int32_t v = ring_[rowOf(age) * steps_ + step];
        if (!isValid(v)) {
            continue;
        }
        // A new extreme resets its count to 0 and the lines below count the reading itself: 500,
        // 498, 498 ends with min 498 twice and max 500 once.
        if (first || v < s.min) {
            s.min = v;
            s.at_min = 0;
        }
        if (first || v > s.max) {
            s.max = v;
            s.at_max = 0;
        }
        first = false;
        s.at_min += v == s.min ? 1 : 0;
        s.at_max += v == s.max ? 1 : 0;
    }
}

void ScanStatistics::recompute() {
    sums_.assign(steps_, Sums());
    if (capacity_ == 0) {
        return;
    }
    // Limited by the rows really filled: widening to 300 with 250 scans stored gives 250.
    in_window_ = std::min({window_, capacity_, stored_});
    for (int age = 0; age < in_window_; ++age) {
        take(rowOf(age));
    }
}

void ScanStatistics::clear() {
    if (steps_ > 0) {
        restart(steps_);
    }
}

int ScanStatistics::steps() const {
    return static_cast<int>(steps_);
}

int ScanStatistics::scans() const {
    return in_window_;
}

int ScanStatistics::capacity() const {
    return capacity_;
}

ScanStatistics::Step ScanStatistics::step(int index) const {
    Step out;
    if (index < 0 || static_cast<std::size_t>(index) >= steps_) {
        return out;
    }
    const Sums& s = sums_[static_cast<std::size_t>(index)];
    out.scans = in_window_;
    out.valid = s.valid;
    if (s.valid == 0) {
        return out;
    }
    const Wide n = s.valid;
    out.mean = static_cast<double>(s.sum) / s.valid;
    out.min = s.min;
    out.max = s.max;
    if (s.valid > 1) {
        // n * sum(x^2) - sum(x)^2 = n^2 * variance (population): exact, and
        // never negative.
        const Wide spread = n * s.squares - static_cast<Wide>(s.sum) * s.sum;
        // Dividing by n * (n - 1) turns the spread into the sample variance. Readings 2 and 4 give
        // 2 * 20 - 36 = 4, then 4 / 2 = 2 and a deviation of about 1.41.
        out.std = std::sqrt(static_cast<double>(spread) /
                            (static_cast<double>(s.valid) * (static_cast<double>(s.valid) - 1)));
    }
    return out;
}

std::vector<ScanStatistics::Step> ScanStatistics::all() const {
    std::vector<Step> out;
    out.reserve(steps_);
    for (std::size_t i = 0; i < steps_; ++i) {
        out.push_back(step(static_cast<int>(i)));
    }
    return out;
}
