/*
 * Forwards each call of the capture loop to the borrowed controller and keeps no state of its own,
 * so the controller's threading and call-order rules apply unchanged.
 */
#include "sensor/PyxCtrlControl.h"

#include "connections/Connection.h"
#include "sensor/PyxCtrl.h"

namespace vlo {

CaptureMode PyxCtrlControl::captureMode() const {
    return ctrl_.captureMode();
}

int PyxCtrlControl::capture(std::vector<long>& ranges, long* timestamp) {
    return ctrl_.capture(ranges, timestamp);
}

int PyxCtrlControl::captureWithIntensity(std::vector<long>& ranges, std::vector<long>& intensities,
                                         long* timestamp) {
    return ctrl_.captureWithIntensity(ranges, intensities, timestamp);
}

int PyxCtrlControl::waitForScan(int msec) {
    return ctrl_.waitForScan(msec);
}

int PyxCtrlControl::remainingCaptureTimes() {
    return ctrl_.remainingCaptureTimes();
}

// Not a plain store: the controller stops a running stream and drops its buffered scans first, so
// take wanted scans before calling this.
void PyxCtrlControl::setCaptureTimes(int n) {
    ctrl_.setCaptureTimes(n);
}

ReplyCounters PyxCtrlControl::replyCounters() const {
    return ctrl_.replyCounters();
}

LinkStats PyxCtrlControl::linkStats() const {
    return ctrl_.linkStats();
}

ScanFailure PyxCtrlControl::failure() const {
    return ctrl_.failure();
}

ScanGeometry PyxCtrlControl::geometry() const {
    return ctrl_.geometry();
}

int PyxCtrlControl::silenceLimitMsec() const {
    return ctrl_.silenceLimitMsec();
}

// Also true before any connect. The controller reports a vanished line as SensorSilent, so this
// query is what tells the two apart.
bool PyxCtrlControl::lineLost() const {
    return !ctrl_.isConnected();
}

// The pointer is null while no connection is in use, hence the fixed text.
std::string PyxCtrlControl::lineText() const {
    Connection* con = ctrl_.connection();
    return con ? con->what() : "no connection";
}

}  // namespace vlo
