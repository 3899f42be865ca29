#ifndef VLO_M_PYX_CTRL_CONTROL_H
#define VLO_M_PYX_CTRL_CONTROL_H

#include "sensor/CaptureControl.h"

namespace vlo {

class mPyxCtrl;

// An mPyxCtrl as CaptureLoop drives it: the capture calls go through it, so
// they are recorded, or replayed, as every capture call is. The line is the
// real connection under the monitored one, asked directly so that asking
// is never recorded; a replay has none (lineLost() false: the recorded
// texts say what happened). Borrows the controller, which must outlive it.
class mPyxCtrlControl : public CaptureControl {
public:
    explicit mPyxCtrlControl(mPyxCtrl& ctrl) : ctrl_(ctrl) {}

    CaptureMode captureMode() const override;
    int capture(std::vector<long>& ranges, long* timestamp) override;
    int captureWithIntensity(std::vector<long>& ranges, std::vector<long>& intensities,
                             long* timestamp) override;
    int waitForScan(int msec) override;
    int remainingCaptureTimes() override;
    void setCaptureTimes(int n) override;
    ReplyCounters replyCounters() const override;
    LinkStats linkStats() const override;
    ScanFailure failure() const override;
    ScanGeometry geometry() const override;
    int silenceLimitMsec() const override;
    bool lineLost() const override;
    std::string lineText() const override;
    bool replays() const override;
    bool replayEnded() const override;

private:
    mPyxCtrl& ctrl_;
};

}  // namespace vlo

#endif
