/*
 * Keeps a scan as a flat list of entries joining drawn point, step, angle, range and intensity,
 * and answers questions about it by walking that list. set() builds the list, replacing the
 * previous one; nearest(), extent() and intensityRange() read it in one pass without changing it.
 * Nothing refers back to the caller's vectors afterwards.
 */
#include "view/ScanReadout.h"

#include <algorithm>
#include <cmath>

#include "scan/ScanGeometry.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

void ScanReadout::clear() {
    entries_.clear();
}

void ScanReadout::set(const std::vector<vlo::Point<long>>& points, const std::vector<int>& steps,
                      const std::vector<long>& ranges, const std::vector<long>* intensities,
                      const vlo::ScanGeometry& geometry) {
    entries_.clear();
    // Stops at the shorter of the two lists, so an unequal pair never reads past either.
    const std::size_t n = std::min(points.size(), steps.size());
    entries_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int step = steps[i];
        // A negative step turns into a huge index here, so the bounds checks below give it range 0
        // and no intensity.
        const auto at = static_cast<std::size_t>(step);
        Entry e{points[i],
                step,
                geometry.stepToRadian(step) * kDegreesPerRadian,
                at < ranges.size() ? ranges[at] : 0,
                false,
                0};
        if (intensities != nullptr && at < intensities->size()) {
            e.has_intensity = true;
            e.intensity = (*intensities)[at];
        }
        entries_.push_back(e);
    }
}

bool ScanReadout::empty() const {
    return entries_.empty();
}

std::size_t ScanReadout::size() const {
    return entries_.size();
}

ScanReadout::Hit ScanReadout::nearest(double x_mm, double y_mm, double radius_mm) const {
    Hit hit;
    // Written as a negated test so that a NaN radius is turned away along with a negative one.
    if (!(radius_mm >= 0)) {
        return hit;
    }
    double best = radius_mm * radius_mm;
    for (const Entry& e : entries_) {
        const double dx = static_cast<double>(e.point.x) - x_mm;
        const double dy = static_cast<double>(e.point.y) - y_mm;
        const double d = dx * dx + dy * dy;
        // Squared distances avoid a root. With radius 5, a point 3 and 4 away gives 25 <= 25 and
        // is found; on a tie the later entry wins.
        if (d <= best) {
            best = d;
            hit.found = true;
            hit.step = e.step;
            hit.angle_deg = e.angle_deg;
            hit.range_mm = e.range;
            hit.has_intensity = e.has_intensity;
            hit.intensity = e.intensity;
            hit.x_mm = static_cast<double>(e.point.x);
            hit.y_mm = static_cast<double>(e.point.y);
        }
    }
    return hit;
}

bool ScanReadout::extent(Extent& out) const {
    if (entries_.empty()) {
        return false;
    }
    out = {1e300, -1e300, 1e300, -1e300};
    for (const Entry& e : entries_) {
        const auto x = static_cast<double>(e.point.x);
        const auto y = static_cast<double>(e.point.y);
        out.min_x = std::min(out.min_x, x);
        out.max_x = std::max(out.max_x, x);
        out.min_y = std::min(out.min_y, y);
        out.max_y = std::max(out.max_y, y);
    }
    return true;
}

bool ScanReadout::intensityRange(long& min, long& max) const {
    bool any = false;
    for (const Entry& e : entries_) {
        // min and max stay as the caller passed them until an entry with an intensity comes by.
        if (!e.has_intensity) {
            continue;
        }
        if (!any || e.intensity < min) {
            min = e.intensity;
        }
        if (!any || e.intensity > max) {
            max = e.intensity;
        }
        any = true;
    }
    return any;
}
