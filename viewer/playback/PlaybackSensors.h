#ifndef PYX_VIEWER_PLAYBACK_SENSORS_H
#define PYX_VIEWER_PLAYBACK_SENSORS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "scan/Scan.h"

// The latest scan of each sensor while a file plays several sensors
// together (PlaybackSession::allSensors()). The scan view keeps only the
// records of its draw period, and the sensors' scans come in turn, so each
// sensor's latest scan is drawn again whenever it would fall out of the
// view: every sensor stays in the picture until its next scan.
//
// The seam to a view of several sensors (one frame, each sensor with its
// pose and colour): such a view takes latest() rather than redraws, and
// places each scan by PlaybackSession::poseOf(its sensor_id).
// Until then every sensor is drawn at the view's origin.
//
// GUI thread only.
class PlaybackSensors {
public:
    // Forgets every sensor: a seek, a new file.
    void clear();
    // scan came and is drawn at timestamp [ms, the view's clock]; returns
    // the other sensors' latest scans that were drawn more than period_ms
    // ago (the view has dropped them), to be drawn again at timestamp.
    std::vector<vlo::ScanPtr> add(const vlo::ScanPtr& scan, long timestamp, int period_ms);
    // Every sensor's latest scan, by sensor_id.
    std::vector<vlo::ScanPtr> latest() const;
    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        vlo::ScanPtr scan;
        long drawn_at = 0;  // [ms]
    };
    std::map<std::string, Kept> kept_;  // by sensor_id
};

#endif
