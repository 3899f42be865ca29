#include "monitor/PyxCtrlForRecord.h"

#include <atomic>
#include <climits>

#include "monitor/MonitorDataHandler.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"
#include "system/qt/delay.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// How long a replayed scan waits at most for a capture call under way whose
// record came before it [ms]: far beyond any capture call, which only takes
// from the queue, and short enough for a replay that has left the recording.
constexpr long kCallMsec = 1000;
// How often it looks again [us]: the call is under way on another thread.
constexpr int kPollUsec = 100;

}  // namespace

struct PyxCtrlForRecord::pImpl {
    MonitorMode mode = NormalMode;
    std::unique_ptr<MonitorDataHandler> thread_log;
    // RecordMode: guards the order of the records in the owner's log and the
    // thread log, from a capture call's record to its take from the queue,
    // and from a scan's record to its place in the queue. Taken before the
    // scan lock, never after it.
    Lock record_order;
    // RecordMode, guarded by record_order: ticks() when the last capture
    // call's record had been written; a scan record waits for a later
    // millisecond.
    long last_call_tick = -1;

    const MonitorDataHandler* call_log = nullptr;  // not owned
    // PlayMode: the tick of the record of the capture call under way (the
    // call log's next record when the call begins: no other call of the
    // owner's runs meanwhile); LONG_MAX when none is.
    std::atomic<long> capture_tick{LONG_MAX};

    // Capture thread, PlayMode, scan lock released, the scan's record due:
    // returns once no capture call is under way whose record lies before
    // the scan's (tick), the replay was abandoned, or kCallMsec have passed.
    // A call that has not begun yet cannot matter: the scan's record was
    // released only once the call log had come to its tick.
    void waitForCaptureBefore(long tick) {
        if (!call_log || tick == LONG_MAX) {
            return;
        }
        const long end = ticks() + kCallMsec;
        while (capture_tick.load() < tick && !call_log->isAbandoned() &&
               !thread_log->isAbandoned() && ticks() < end) {
            delayUsec(kPollUsec);
        }
    }

    // Capture thread, RecordMode, scan lock released: takes record_order
    // once the millisecond of the last capture call's record has passed.
    void enterScanRecord() {
        record_order.lock();
        while (ticks() <= last_call_tick) {
            delayUsec(100);
        }
    }
};

PyxCtrlForRecord::PyxCtrlForRecord() : pimpl(std::make_unique<pImpl>()) {}

PyxCtrlForRecord::~PyxCtrlForRecord() {
    if (pimpl->thread_log) {
        pimpl->thread_log->abandon();
    }
    // Joins the capture thread (PyxCtrl's own destructor would do it only
    // after this object, and its log, are gone).
    stopCapture();
    pimpl->thread_log.reset();
}

void PyxCtrlForRecord::setMonitorMode(MonitorMode mode) {
    pimpl->mode = mode;
}

MonitorMode PyxCtrlForRecord::monitorMode() const {
    return pimpl->mode;
}

void PyxCtrlForRecord::setThreadLog(std::unique_ptr<MonitorDataHandler> log) {
    pimpl->thread_log = std::move(log);
}

MonitorDataHandler* PyxCtrlForRecord::threadLog() const {
    return pimpl->thread_log.get();
}

void PyxCtrlForRecord::setCallLog(const MonitorDataHandler* log) {
    pimpl->call_log = log;
}

void PyxCtrlForRecord::scanStoredHook() {
    if ((pimpl->mode != RecordMode && pimpl->mode != PlayMode) || !pimpl->thread_log) {
        return;
    }
    MonitorDataHandler* log = pimpl->thread_log.get();
    bool stored = false;
    if (pimpl->mode == PlayMode) {
        waitWithoutScanLock([this, log] {
            log->waitForNextRecord();
            pimpl->waitForCaptureBefore(log->nextTick());
        });
        log->fetch(stored);
        return;
    }
    // The scan lock is held from here until the scan is queued, so a
    // capture call that writes its record after this one takes the scan.
    waitWithoutScanLock([this] { pimpl->enterScanRecord(); });
    log->fetch(stored);
    pimpl->record_order.unlock();
}

int PyxCtrlForRecord::recordedCapture(const std::function<void()>& record,
                                      const std::function<int()>& capture) {
    if (pimpl->mode == PlayMode && pimpl->call_log) {
        pimpl->capture_tick.store(pimpl->call_log->nextTick());
        record();
        const int result = capture();
        pimpl->capture_tick.store(LONG_MAX);
        return result;
    }
    if (pimpl->mode != RecordMode) {
        record();
        return capture();
    }
    LockGuard guard(pimpl->record_order);
    record();
    pimpl->last_call_tick = ticks();
    return capture();
}

}  // namespace vlo
