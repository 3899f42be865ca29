#include "monitor/mPyxCtrl.h"

#include "connections/SerialCtrl.h"
#include "connections/TcpipCtrl.h"
#include "monitor/MonitorDataHandler.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/MonitorSetup.h"
#include "monitor/PyxCtrlForRecord.h"
#include "monitor/PyxServer.h"
#include "monitor/SimulatedDeviceRegistry.h"
#include "monitor/mConnection.h"
#include "sensor/openFailureReason.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// How long a replayed capture call waits for the capture thread to catch up.
constexpr int kCatchUpMsec = 1000;

}  // namespace

struct mPyxCtrl::pImpl {
    MonitorMode mode = NormalMode;
    // Declared so that destruction runs controller, monitored connection,
    // real connection, log.
    std::unique_ptr<MonitorDataHandler> log;
    std::unique_ptr<Connection> real;
    std::unique_ptr<mConnection> monitored;
    std::unique_ptr<PyxCtrlForRecord> controller;
    // RecordMode and PlayMode: why connect() refuses to start a recording
    // or a replay; empty while both controller logs are open.
    std::string refusal;

    bool logged() const { return mode == RecordMode || mode == PlayMode; }

    // A recording needs every one of its logs: without one it would be
    // incomplete, and the user would only find out at its replay. A replay
    // without one would follow nothing.
    bool mayRun() {
        if (!logged()) {
            return true;
        }
        for (const MonitorDataHandler* l : {log.get(), controller->threadLog()}) {
            if (!l->isOpen()) {
                refusal = l->what();
                return false;
            }
        }
        return true;
    }

    // The bool record in front of a capture call. In PlayMode the call then
    // also lets the capture thread finish the scans that it had stored
    // before this moment of the recording: the thread may still be working
    // through their bytes, and a capture call that overtook it would miss a
    // scan that it received during recording.
    void captureRecord() {
        if (!logged()) {
            return;
        }
        bool requested = false;
        if (log->fetch(requested) != -1 && mode == PlayMode) {
            if (MonitorDataHandler* thread_log = controller->threadLog()) {
                thread_log->waitForEarlierRecords(log->lastTick(), kCatchUpMsec);
            }
        }
    }
};

mPyxCtrl::mPyxCtrl(int argc, const char* const* argv)
    : mPyxCtrl([&] {
          MonitorModeSelector::object().parseArguments(argc, argv);
          MonitorSetup setup;
          setup.mode = MonitorModeSelector::object().mode();
          return setup;
      }()) {}

mPyxCtrl::mPyxCtrl(const MonitorSetup& setup) : pimpl(std::make_unique<pImpl>()) {
    // The log ticks count from the first ticks() call of the process. Fix it
    // here, in every mode, so that a recording and its replay share one
    // origin: the start of the program, not whatever first asked the time
    // (in a replay the scheduler would, at once; in a recording perhaps only
    // the first connect, seconds later).
    ticks();
    pimpl->controller = std::make_unique<PyxCtrlForRecord>();
    pimpl->mode = setup.mode;
    pimpl->controller->setMonitorMode(pimpl->mode);
    if (pimpl->mode == SimulationMode) {
        pimpl->real = std::make_unique<TcpipCtrl>();
    } else {
        pimpl->real = std::make_unique<SerialCtrl>();
    }
    pimpl->monitored = std::make_unique<mConnection>(pimpl->real.get(), setup);
    pimpl->controller->setConnection(pimpl->monitored.get());
    pimpl->log = std::make_unique<MonitorDataHandler>(setup.logName("mPyxCtrl"), pimpl->mode,
                                                      setup.scheduler);
    pimpl->controller->setThreadLog(std::make_unique<MonitorDataHandler>(
        setup.logName("mPyxCtrl_thread"), pimpl->mode, setup.scheduler));
    pimpl->controller->setCallLog(pimpl->log.get());
}

mPyxCtrl::~mPyxCtrl() {
    // A replay being left: wake whoever sleeps on a recorded tick and let
    // every later read fail at once, so the capture thread ends promptly.
    if (pimpl->mode == PlayMode) {
        if (MonitorDataHandler* connection_log = pimpl->monitored->log()) {
            connection_log->abandon();
        }
        if (MonitorDataHandler* thread_log = pimpl->controller->threadLog()) {
            thread_log->abandon();
        }
        pimpl->log->abandon();
    }
    pimpl->controller.reset();
    pimpl->monitored.reset();
    pimpl->real.reset();
    pimpl->log.reset();
}

const char* mPyxCtrl::what() const {
    if (!pimpl->refusal.empty()) {
        return pimpl->refusal.c_str();
    }
    return pimpl->controller->what();
}

bool mPyxCtrl::connect(const char* device, long baudrate) {
    if (!pimpl->mayRun()) {
        return false;
    }
    if (pimpl->mode == SimulationMode) {
        const int port = SimulatedDeviceRegistry::object().port(device, 0);
        if (port > 0) {
            auto server = std::make_unique<PyxServer>();
            if (!server->activate(port)) {
                return false;
            }
            SimulatedDeviceRegistry::object().keep(std::move(server));
        }
    }
    return pimpl->controller->connect(device, baudrate);
}

void mPyxCtrl::setConnection(Connection* con) {
    pimpl->controller->setConnection(con);
}

Connection* mPyxCtrl::connection() {
    return pimpl->controller->connection();
}

void mPyxCtrl::disconnect() {
    pimpl->controller->disconnect();
}

bool mPyxCtrl::isConnected() const {
    return pimpl->controller->isConnected();
}

int mPyxCtrl::minDistance() const {
    return pimpl->controller->minDistance();
}

int mPyxCtrl::maxDistance() const {
    return pimpl->controller->maxDistance();
}

int mPyxCtrl::scanStepCount() const {
    return pimpl->controller->scanStepCount();
}

int mPyxCtrl::scanPeriodMsec() const {
    return pimpl->controller->scanPeriodMsec();
}

void mPyxCtrl::setCaptureMode(CaptureMode mode) {
    pimpl->controller->setCaptureMode(mode);
}

CaptureMode mPyxCtrl::captureMode() const {
    return pimpl->controller->captureMode();
}

int mPyxCtrl::capture(std::vector<long>& data, long* timestamp) {
    return pimpl->controller->recordedCapture(
        [this] { pimpl->captureRecord(); },
        [&] { return pimpl->controller->capture(data, timestamp); });
}

int mPyxCtrl::captureWithIntensity(std::vector<long>& data, std::vector<long>& intensity,
                                   long* timestamp) {
    return pimpl->controller->recordedCapture(
        [this] { pimpl->captureRecord(); },
        [&] { return pimpl->controller->captureWithIntensity(data, intensity, timestamp); });
}

bool mPyxCtrl::syncTimestamp(long ticks, int* delay_out, const int* delay_in) {
    int host = static_cast<int>(ticks);
    if (pimpl->logged()) {
        pimpl->log->fetch(host);
    }
    int delay = delay_in ? *delay_in : 0;
    if (pimpl->mode == PlayMode) {
        // Recorded after the exchange with the sensor, read back before it.
        pimpl->log->fetchOutOfOrder(delay);
    }
    int used = delay;
    const bool result = pimpl->controller->syncTimestamp(host, &used, &delay);
    if (delay_out) {
        *delay_out = used;
    }
    if (pimpl->mode == RecordMode) {
        pimpl->log->fetch(used);
    }
    return result;
}

bool mPyxCtrl::switchLaser(bool on) {
    return pimpl->controller->switchLaser(on);
}

double mPyxCtrl::stepToRadian(int step) const {
    return pimpl->controller->stepToRadian(step);
}

int mPyxCtrl::radianToStep(double radian) const {
    return pimpl->controller->radianToStep(radian);
}

void mPyxCtrl::setParameter(const SensorParameter& parameter) {
    pimpl->controller->setParameter(parameter);
}

SensorParameter mPyxCtrl::parameter() const {
    return pimpl->controller->parameter();
}

void mPyxCtrl::setCaptureRange(int first, int last) {
    pimpl->controller->setCaptureRange(first, last);
}

void mPyxCtrl::setLineGroup(int n) {
    pimpl->controller->setLineGroup(n);
}

void mPyxCtrl::setFrameSkips(int n) {
    pimpl->controller->setFrameSkips(n);
}

void mPyxCtrl::setCaptureTimes(int n) {
    pimpl->controller->setCaptureTimes(n);
}

int mPyxCtrl::remainingCaptureTimes() {
    return pimpl->controller->remainingCaptureTimes();
}

ReplyCounters mPyxCtrl::replyCounters() const {
    return pimpl->controller->replyCounters();
}

LinkStats mPyxCtrl::linkStats() const {
    return pimpl->controller->linkStats();
}

void mPyxCtrl::stopCapture() {
    pimpl->controller->stopCapture();
}

bool mPyxCtrl::readVersionLines(std::vector<std::string>& lines) {
    return pimpl->controller->readVersionLines(lines);
}

int mPyxCtrl::silenceLimitMsec() const {
    return pimpl->controller->silenceLimitMsec();
}

bool mPyxCtrl::replays() const {
    return pimpl->mode == PlayMode;
}

int mPyxCtrl::waitForScan(int msec) {
    return pimpl->controller->waitForScan(msec);
}

std::string mPyxCtrl::recordingFailure() const {
    if (pimpl->mode != RecordMode) {
        return std::string();
    }
    for (const MonitorDataHandler* l :
         {pimpl->log.get(), pimpl->controller->threadLog(), pimpl->monitored->log()}) {
        if (l) {
            std::string failure = l->writeFailure();
            if (!failure.empty()) {
                return failure;
            }
        }
    }
    return std::string();
}

void mPyxCtrl::interrupt() {
    pimpl->controller->interrupt();
}

long mPyxCtrl::probingRate() const {
    return pimpl->controller->probingRate();
}

std::string mPyxCtrl::systemReason() const {
    if (pimpl->mode == PlayMode) {
        return std::string();
    }
    const auto* serial = dynamic_cast<const SerialCtrl*>(pimpl->real.get());
    return serial ? serial->systemReason() : std::string();
}

ScanFailure::Reason mPyxCtrl::failureReason() const {
    if (!pimpl->refusal.empty()) {
        return ScanFailure::Other;
    }
    const ScanFailure::Reason reason = pimpl->controller->failureReason();
    if (reason != ScanFailure::PortFailed) {
        return reason;
    }
    if (pimpl->mode == SimulationMode) {
        return ScanFailure::NotImplemented;  // the connection of no simulated device
    }
    if (pimpl->mode == PlayMode) {
        return reason;
    }
    const auto* serial = dynamic_cast<const SerialCtrl*>(pimpl->real.get());
    return serial ? openFailureReason(serial->openFault()) : reason;
}

ScanFailure mPyxCtrl::failure() const {
    const ScanFailure::Reason reason = failureReason();
    return ScanFailure{reason, what()};
}

ScanGeometry mPyxCtrl::geometry() const {
    return pimpl->controller->geometry();
}

long mPyxCtrl::replayPosition() const {
    return pimpl->log->lastTick();
}

bool mPyxCtrl::replayEnded() const {
    // A recording cut short ends where its first log does.
    return pimpl->log->reachedEnd() || pimpl->log->runWasCut();
}

Connection* mPyxCtrl::realConnection() {
    return pimpl->real.get();
}

}  // namespace vlo
