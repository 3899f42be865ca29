#ifndef VLO_PYX_CTRL_CONTROL_H
#define VLO_PYX_CTRL_CONTROL_H

#include "sensor/CaptureControl.h"

namespace vlo {

class PyxCtrl;

// A PyxCtrl (or a subclass of it) as CaptureLoop drives it. The line is the
// controller's connection. Borrows the controller, which must outlive it.
class PyxCtrlControl : public CaptureControl {
public:
    explicit PyxCtrlControl(PyxCtrl& ctrl) : ctrl_(ctrl) {}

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

private:
    PyxCtrl& ctrl_;
};

}  // namespace vlo

#endif
