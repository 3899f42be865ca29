#include "monitor/PyxCtrlForRecord.h"

#include "monitor/MonitorDataHandler.h"

namespace vlo {

struct PyxCtrlForRecord::pImpl {
    MonitorMode mode = NormalMode;
    std::unique_ptr<MonitorDataHandler> thread_log;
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

void PyxCtrlForRecord::scanStoredHook() {
    if ((pimpl->mode != RecordMode && pimpl->mode != PlayMode) || !pimpl->thread_log) {
        return;
    }
    MonitorDataHandler* log = pimpl->thread_log.get();
    if (pimpl->mode == PlayMode) {
        waitWithoutScanLock([log] { log->waitForNextRecord(); });
    }
    bool stored = false;
    log->fetch(stored);
}

}  // namespace vlo
