#ifndef VLO_CAPTURE_CONTROL_H
#define VLO_CAPTURE_CONTROL_H

#include <string>
#include <vector>

#include "scan/LinkStats.h"
#include "scan/ScanFailure.h"
#include "scan/ScanGeometry.h"
#include "sensor/CaptureMode.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

// The calls CaptureLoop makes on a controller: the capture calls, the wait
// for a stored scan, the count of a counted stream, and what the loop needs
// to say why a capture ended. PyxCtrlControl adapts a PyxCtrl,
// mPyxCtrlControl (libs/monitor) the recording and replaying controller.
//
// Each call as the controller's own (PyxCtrl.h), on the controller's caller
// thread.
class CaptureControl {
public:
    virtual ~CaptureControl();

    virtual CaptureMode captureMode() const = 0;
    // As RangeSensor::capture() and captureWithIntensity().
    virtual int capture(std::vector<long>& ranges, long* timestamp) = 0;
    virtual int captureWithIntensity(std::vector<long>& ranges, std::vector<long>& intensities,
                                     long* timestamp) = 0;
    // As PyxCtrl::waitForScan(): 1 a scan waits, -1 no stream runs and none
    // waits, 0 msec [ms] passed first.
    virtual int waitForScan(int msec) = 0;
    virtual int remainingCaptureTimes() = 0;
    virtual void setCaptureTimes(int n) = 0;
    virtual ReplyCounters replyCounters() const = 0;
    // The controller's link counters (PyxCtrl::linkStats()); any thread, as
    // replyCounters(). Here: the reply counters alone.
    virtual LinkStats linkStats() const;
    // The controller's last failure: its what() and reason.
    virtual ScanFailure failure() const = 0;
    virtual ScanGeometry geometry() const = 0;
    virtual int silenceLimitMsec() const = 0;

    // The line under the controller went away (the device was pulled, the
    // far end hung up); the line's own what() then says so. False where
    // there is no line to ask (a replay goes by the recorded texts). Asking
    // never becomes part of a recording.
    virtual bool lineLost() const = 0;
    virtual std::string lineText() const = 0;

    // The controller replays a recording: each capture call waits for its
    // recorded moment, so calls are made as the recording made them.
    virtual bool replays() const;
    // A replay has replayed its last capture call.
    virtual bool replayEnded() const;
};

}  // namespace vlo

#endif
