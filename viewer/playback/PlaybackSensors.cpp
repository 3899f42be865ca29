#include "playback/PlaybackSensors.h"

void PlaybackSensors::clear() {
    kept_.clear();
}

std::vector<vlo::ScanPtr> PlaybackSensors::add(const vlo::ScanPtr& scan, long timestamp,
                                               int period_ms) {
    std::vector<vlo::ScanPtr> again;
    for (auto& [id, kept] : kept_) {
        // Still in the view while within its period (the view keeps a
        // record drawn at t until a record later than t + period comes).
        if (id != scan->sensor_id && timestamp - kept.drawn_at > period_ms) {
            again.push_back(kept.scan);
            kept.drawn_at = timestamp;
        }
    }
    kept_[scan->sensor_id] = {scan, timestamp};
    return again;
}

std::vector<vlo::ScanPtr> PlaybackSensors::latest() const {
    std::vector<vlo::ScanPtr> scans;
    for (const auto& entry : kept_) {
        scans.push_back(entry.second.scan);
    }
    return scans;
}
