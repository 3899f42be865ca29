#ifndef VLO_RAW_AUTO_CAPTURE_H
#define VLO_RAW_AUTO_CAPTURE_H

#include "sensor/Capture.h"

namespace vlo {

// AutoCapture: an "MD" stream read by the controller's capture thread;
// capture() takes the oldest queued scan.
class RawAutoCapture : public Capture {
public:
    explicit RawAutoCapture(Context& ctrl) : Capture(ctrl) {}
    ~RawAutoCapture() override;

    // "MD" + first, last (4 digits each), cluster (2), skips (1), count (2)
    // + CR.
    std::string captureCommand(std::string* reason) const override;
    // Starts the stream when none runs and the queue is empty (returning 0);
    // else takes the oldest scan, 0 when there is none yet.
    int capture(std::vector<long>& ranges, long& timestamp) override;
    // Guarded by the controller's scan lock: callers hold it.
    void setBufferDepth(int n) override { depth_ = (n < 0) ? 0 : n; }
    int bufferDepth() const override { return depth_; }
    // 100 for an endless stream, else the count the sensor last reported.
    int remainingCaptureTimes() override;

    static std::string request(int first, int last, int group, int skips, int times,
                               std::string* reason);

private:
    int depth_ = 1;
};

}  // namespace vlo

#endif
