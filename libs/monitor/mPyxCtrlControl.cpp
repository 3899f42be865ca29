/*
 * Passes the capture loop's calls on to one borrowed mPyxCtrl with arguments and results
 * unchanged, and holds no state or lock of its own, so the controller's rules on threads and call
 * order apply here too. Only the two line queries build their answer here, from the connection
 * object under the controller.
 */
#include "monitor/mPyxCtrlControl.h"

#include "connections/Connection.h"
#include "monitor/mPyxCtrl.h"

namespace vlo {

CaptureMode mPyxCtrlControl::captureMode() const {
    return ctrl_.captureMode();
}

int mPyxCtrlControl::capture(std::vector<long>& ranges, long* timestamp) {
    return ctrl_.capture(ranges, timestamp);
}

int mPyxCtrlControl::captureWithIntensity(std::vector<long>& ranges, std::vector<long>& intensities,
                                          long* timestamp) {
    return ctrl_.captureWithIntensity(ranges, intensities, timestamp);
}

int mPyxCtrlControl::waitForScan(int msec) {
    return ctrl_.waitForScan(msec);
}

int mPyxCtrlControl::remainingCaptureTimes() {
    return ctrl_.remainingCaptureTimes();
}

void mPyxCtrlControl::setCaptureTimes(int n) {
    ctrl_.setCaptureTimes(n);
}

ReplyCounters mPyxCtrlControl::replyCounters() const {
    return ctrl_.replyCounters();
}

LinkStats mPyxCtrlControl::linkStats() const {
    return ctrl_.linkStats();
}

ScanFailure mPyxCtrlControl::failure() const {
    return ctrl_.failure();
}

ScanGeometry mPyxCtrlControl::geometry() const {
    return ctrl_.geometry();
}

int mPyxCtrlControl::silenceLimitMsec() const {
    return ctrl_.silenceLimitMsec();
}

bool mPyxCtrlControl::lineLost() const {
    const Connection* line = ctrl_.realConnection();
    // A replay never opens its real connection, so the replay test keeps that idle connection from
    // counting as a lost line.
    return !ctrl_.replays() && line != nullptr && !line->isConnected();
}

std::string mPyxCtrlControl::lineText() const {
    const Connection* line = ctrl_.realConnection();
    // No replay test here, unlike lineLost(): a replay gets the text of the unopened connection.
    return line ? line->what() : "no connection";
}

bool mPyxCtrlControl::replays() const {
    return ctrl_.replays();
}

bool mPyxCtrlControl::replayEnded() const {
    return ctrl_.replayEnded();
}

}  // namespace vlo
