#ifndef VLO_PYX_CTRL_FOR_RECORD_H
#define VLO_PYX_CTRL_FOR_RECORD_H

#include <functional>
#include <memory>

#include "monitor/MonitorMode.h"
#include "sensor/PyxCtrl.h"

namespace vlo {

class MonitorDataHandler;

// The sensor controller with a timing record per stored scan.
//
// In RecordMode and PlayMode every scan that the capture thread stores adds a
// bool record to the thread log ("mPyxCtrl_thread_N.log"): recording keeps
// the moment of each store, replay holds the scan back until that moment
// comes again, so that it is never handed out earlier than during recording.
// The capture thread waits for that moment without the scan lock: the
// caller's capture() calls go on meanwhile, and a replay that is abandoned
// (terminate(), abandon()) ends the wait at once. In the other modes it is a
// plain PyxCtrl.
//
// The replay can only follow the order that the recording's ticks show. So
// in RecordMode a capture call's own record (written by the owner) and its
// take from the queue are one step against the capture thread's scan
// records (recordedCapture()), and a scan record never shares the
// millisecond of the capture call before it: the replay lets a scan stored
// in the same millisecond as a capture call go first, as it went during
// recording.
//
// In PlayMode the replay keeps that order however late the caller's thread
// runs: a scan whose record lies after the record of a capture call under
// way waits (at most about a second) until that call has returned, so the
// call never takes a scan that it did not take during recording.
//
// The mode, the thread log and the call log are set once, by the owner,
// before the first connect; the thread log is used only by the capture
// thread.
class PyxCtrlForRecord : public PyxCtrl {
public:
    PyxCtrlForRecord();  // NormalMode, no thread log
    // Ends the capture thread before the thread log goes: a replay wait in
    // progress is abandoned first, so the thread never reaches a destroyed
    // log and the destructor does not wait for a recorded tick.
    ~PyxCtrlForRecord() override;

    void setMonitorMode(MonitorMode mode);
    MonitorMode monitorMode() const;
    // Takes ownership; null removes the log.
    void setThreadLog(std::unique_ptr<MonitorDataHandler> log);
    MonitorDataHandler* threadLog() const;
    // The owner's log that holds the capture calls' records (not owned;
    // null: none, and the replay does not order scans after calls). It
    // must outlive the capture thread.
    void setCallLog(const MonitorDataHandler* log);

    // Capture thread, scan lock held, right before a scan is queued: the
    // bool record of that scan. In PlayMode the wait for its tick runs with
    // the lock released; the record is then taken with the lock held, so the
    // thread log has moved on only once the scan is in the queue.
    void scanStoredHook() override;

    // Caller's thread: runs record (which writes the capture call's record
    // in the owner's log), then capture (this controller's capture() or
    // captureWithIntensity()), with no scan record written in between, and
    // returns what capture returned. In PlayMode the capture thread's scans
    // recorded after the call's record wait until capture has returned. In
    // the other modes it runs both too, without the ordering.
    int recordedCapture(const std::function<void()>& record, const std::function<int()>& capture);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
