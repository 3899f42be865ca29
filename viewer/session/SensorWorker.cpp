#include "session/SensorWorker.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>

#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/mPyxCtrl.h"
#include "session/FailureTexts.h"
#include "system/qt/ticks.h"

namespace {

constexpr long kSensorBaudrate = 115200;
// A stream that brings no good scan for this long [ms], or three times the
// time between two scans when that is longer, counts as lost.
constexpr long kShortestSilenceMsec = 700;
// How often shutdown() renews the interrupt while it waits [ms]: a connect
// that began just before the close clears the first one.
constexpr unsigned long kInterruptRenewMsec = 100;

std::string modelName(const vlo::SensorParameter& p) {
    return p.model.substr(0, p.model.find('('));
}

// A version line as the sensor sent it, without its ';' and checksum
// character, and with nothing in it that a display would take for control.
QString versionLineText(std::string line) {
    if (!line.empty()) {
        line.pop_back();
    }
    if (!line.empty() && line.back() == ';') {
        line.pop_back();
    }
    return QString::fromStdString(vlo::printable(line));
}

}  // namespace

struct SensorWorker::pImpl {
    SensorWorker* owner;
    bool intensity;
    std::unique_ptr<vlo::mPyxCtrl> sensor;
    vlo::MonitorMode mode = vlo::NormalMode;
    QThread thread;
    // Lives on the thread: the requests are queued to it.
    QObject* context = nullptr;
    std::atomic<bool> closing{false};
    // Set by the worker as its last step with the controller: what it did
    // with it happens before the GUI thread's destruction of it, in a way
    // that the thread sanitizer can see too (it cannot see QThread's join).
    std::atomic<bool> handed_back{false};
    bool shut_down = false;  // GUI thread only

    // Worker thread only from here on.
    vlo::CaptureSettings settings;
    bool connected = false;       // since a successful connect, until lost or disconnected
    bool stopped = true;          // nothing more is captured until the next settings
    bool stream_started = false;  // a continuous capture() has started the stream
    int scans = 0;                // good scans since the settings
    long last_scan_tick = 0;      // ticks() of the last good scan, or of the settings
    int scan_period = 100;
    bool disconnect_after_report = false;

    pImpl(SensorWorker* worker, const std::vector<std::string>& monitor_arguments,
          bool with_intensity)
        : owner(worker), intensity(with_intensity) {
        std::vector<const char*> argv;
        for (const std::string& arg : monitor_arguments) {
            argv.push_back(arg.c_str());
        }
        argv.push_back(nullptr);
        sensor = std::make_unique<vlo::mPyxCtrl>(static_cast<int>(monitor_arguments.size()),
                                                 argv.data());
        mode = vlo::MonitorModeSelector::object().mode();
    }

    void post(std::function<void()> call) {
        QMetaObject::invokeMethod(
            context,
            [this, call = std::move(call)] {
                if (!closing.load()) {
                    call();
                }
            },
            Qt::QueuedConnection);
    }

    bool counted() const { return settings.type != vlo::TypeGD && settings.capture_times > 0; }

    long silenceLimit() const {
        const bool continuous = sensor->captureMode() != vlo::ManualCapture;
        const long skips = continuous ? std::clamp(settings.frame_skips, 0, 9) : 0;
        return std::max(kShortestSilenceMsec, 3 * scan_period * (skips + 1));
    }

    // A stream starts afresh: nothing is known about it yet.
    void freshStream() {
        stream_started = false;
        last_scan_tick = vlo::ticks();
    }

    // The window's reconnect flow: capture mode, range, cluster count and,
    // for a continuous type, skips and count; then the state it leads to.
    SensorState apply(const vlo::CaptureSettings& s) {
        settings = s;
        if (intensity) {
            sensor->setCaptureMode(vlo::IntensityCapture);
        } else if (s.type == vlo::TypeMD) {
            sensor->setCaptureMode(vlo::AutoCapture);
        } else if (s.type == vlo::TypeGD) {
            sensor->setCaptureMode(vlo::ManualCapture);
        }
        sensor->setCaptureRange(s.range_first, s.range_last);
        sensor->setLineGroup(s.line_group);
        if (s.type != vlo::TypeGD) {
            sensor->setFrameSkips(s.frame_skips);
            sensor->setCaptureTimes(s.capture_times);
        }
        SensorState state;
        state.connected = sensor->isConnected();
        state.mode = sensor->captureMode();
        state.parameter = sensor->parameter();
        state.scan_period_msec = sensor->scanPeriodMsec();
        state.min_distance = sensor->minDistance();
        if (state.connected) {
            state.unusable_settings = settingsProblem(s, state.parameter);
        }
        scan_period = state.scan_period_msec;
        scans = 0;
        stopped = !state.connected || !state.unusable_settings.isEmpty();
        freshStream();
        return state;
    }

    void connectNow(const QString& device, bool has_settings, vlo::CaptureSettings given);
    void captureNow(unsigned long generation);
    void streamEnded(ScanReport& report);
    void lose(ScanReport& report, ScanReport::Kind kind, const QString& reason);
    void endReplay(ScanReport& report);
    // Emits the report, then disconnects when the report gave the sensor up.
    void report(ScanReport& r);
    void deviceInfoNow();
    void disconnectNow();
};

void SensorWorker::pImpl::connectNow(const QString& device, bool has_settings,
                                     vlo::CaptureSettings given) {
    ConnectReport report;
    report.device = device;
    stopped = true;
    const QByteArray name = device.toLocal8Bit();
    connected = sensor->connect(name.constData(), kSensorBaudrate);
    if (!connected) {
        report.reason = connectFailureText(sensor->what(), sensor->systemReason());
        emit owner->connectFinished(report);
        return;
    }
    const vlo::SensorParameter p = sensor->parameter();
    const QString problem = parameterProblem(p);
    if (!problem.isEmpty()) {
        sensor->disconnect();
        connected = false;
        report.reason = problem;
        emit owner->connectFinished(report);
        return;
    }
    if (!has_settings) {
        given.type = vlo::TypeMD;
        given.status = -1;
        given.timestamp = -1;
        given.range_first = p.first_step;
        given.range_last = p.last_step;
        given.line_group = 1;
        given.frame_skips = 0;
        given.capture_times = 0;
        given.data_bytes = 3;
        report.made_defaults = true;
        // The settings dialog loads the sensor's range at this point: the
        // calls it made on the sensor when it ran on the window's thread,
        // so that recordings made before and after stay alike.
        if (sensor->isConnected()) {
            (void)sensor->parameter();
        }
    }
    report.settings = given;
    report.state = apply(given);
    report.state.min_distance = sensor->minDistance();
    (void)sensor->syncTimestamp(vlo::ticks(), nullptr, nullptr);
    report.state.scan_period_msec = sensor->scanPeriodMsec();
    freshStream();
    report.ok = true;
    emit owner->connectFinished(report);
}

void SensorWorker::pImpl::captureNow(unsigned long generation) {
    ScanReport report;
    report.generation = generation;
    if (stopped) {
        this->report(report);
        return;
    }
    const vlo::CaptureMode capture_mode = sensor->captureMode();
    const bool continuous = capture_mode != vlo::ManualCapture;
    // The next capture() would start a stream that ended anew: find out why
    // it ended first.
    if (continuous && stream_started && sensor->waitForScan(0) == -1) {
        streamEnded(report);
        this->report(report);
        return;
    }
    report.intensity = capture_mode == vlo::IntensityCapture;
    report.n = report.intensity ? sensor->captureWithIntensity(report.ranges, report.intensities,
                                                               &report.timestamp)
                                : sensor->capture(report.ranges, &report.timestamp);
    // Only a capture() that found no scan has a stream running (or has just
    // started one); a scan left from a stopped stream comes without one.
    stream_started = stream_started || (continuous && report.n == 0);
    if (report.n > 0) {
        ++scans;
        last_scan_tick = vlo::ticks();
        if (counted()) {
            report.remaining = sensor->remainingCaptureTimes();
            if (report.remaining == 0) {
                report.kind = ScanReport::Finished;
                stopped = true;
            }
        }
    } else if (report.n < 0 && continuous) {
        report.kind = ScanReport::Failed;
        report.reason = streamFailureText(sensor->what(), modelName(sensor->parameter()));
        stopped = true;
    }
    const long silent = vlo::ticks() - last_scan_tick;
    if (!stopped && mode != vlo::PlayMode && silent > silenceLimit()) {
        lose(report, scans > 0 ? ScanReport::Lost : ScanReport::Refused,
             QCoreApplication::translate("SensorWorker",
                                         "the sensor stopped answering: no scan for %1 ms")
                 .arg(silent));
    }
    if (!stopped && mode == vlo::PlayMode && sensor->replayEnded()) {
        endReplay(report);
    }
    report.scans = scans;
    report.counters = sensor->replyCounters();
    report.replay_position = sensor->replayPosition();
    this->report(report);
}

void SensorWorker::pImpl::streamEnded(ScanReport& report) {
    report.scans = scans;
    report.counters = sensor->replyCounters();
    report.replay_position = sensor->replayPosition();
    if (counted() && sensor->remainingCaptureTimes() == 0) {
        report.kind = ScanReport::Finished;  // its last reply was damaged
        stopped = true;
        return;
    }
    if (mode == vlo::PlayMode && sensor->replayEnded()) {
        endReplay(report);
        return;
    }
    // A line that went away says so itself; the stream only saw silence.
    // (A replay has no line of its own: it goes by the recorded texts.)
    std::string what = sensor->what();
    vlo::Connection* line = sensor->realConnection();
    if (mode != vlo::PlayMode && line && !line->isConnected()) {
        what = line->what();
    }
    const QString reason = streamFailureText(what, modelName(sensor->parameter()));
    lose(report, scans > 0 ? ScanReport::Lost : ScanReport::Refused, reason);
}

// The recording ended with the window's close, which disconnected the
// sensor: so does the replay, and the recorded stop is replayed in its place.
void SensorWorker::pImpl::endReplay(ScanReport& report) {
    report.kind = ScanReport::Ended;
    stopped = true;
    connected = false;
    disconnect_after_report = true;
}

// The sensor is given up: the report goes out first (the window shows it
// at once), then the disconnect, whose stop a silent sensor would keep
// waiting for; nothing is waited for long.
void SensorWorker::pImpl::lose(ScanReport& report, ScanReport::Kind kind, const QString& reason) {
    report.kind = kind;
    report.reason = reason;
    stopped = true;
    connected = false;
    disconnect_after_report = true;
}

void SensorWorker::pImpl::report(ScanReport& r) {
    emit owner->scanCaptured(r);
    if (disconnect_after_report) {
        disconnect_after_report = false;
        if (r.kind != ScanReport::Ended) {
            sensor->interrupt();
        }
        sensor->disconnect();
    }
}

void SensorWorker::pImpl::deviceInfoNow() {
    DeviceReport report;
    report.connected = connected;
    report.parameter = sensor->parameter();
    if (mode == vlo::RecordMode || mode == vlo::PlayMode) {
        report.version_failure = QCoreApplication::translate(
            "SensorWorker",
            "The version lines are not read while recording or replaying: the exchange "
            "would not belong to the recording.");
    } else if (!connected) {
        report.version_failure = QCoreApplication::translate("SensorWorker", "Not connected.");
    } else {
        std::vector<std::string> lines;
        if (sensor->readVersionLines(lines)) {
            for (const std::string& line : lines) {
                report.version_lines << versionLineText(line);
            }
        } else {
            report.version_failure = QString::fromStdString(sensor->what());
        }
        // The stream was stopped for the exchange; the next capture starts
        // it anew.
        freshStream();
    }
    emit owner->deviceInfo(report);
}

void SensorWorker::pImpl::disconnectNow() {
    sensor->disconnect();
    connected = false;
    stopped = true;
    freshStream();
    emit owner->disconnected();
}

SensorWorker::SensorWorker(const std::vector<std::string>& monitor_arguments, bool intensity)
    : pimpl(std::make_unique<pImpl>(this, monitor_arguments, intensity)) {
    static const bool registered = [] {
        qRegisterMetaType<SensorState>();
        qRegisterMetaType<ConnectReport>();
        qRegisterMetaType<ScanReport>();
        qRegisterMetaType<DeviceReport>();
        return true;
    }();
    (void)registered;
    pimpl->thread.setObjectName(QStringLiteral("SensorWorker"));
    pimpl->context = new QObject;
    pimpl->context->moveToThread(&pimpl->thread);
    pimpl->thread.start();
}

SensorWorker::~SensorWorker() {
    shutdown();
    delete pimpl->context;
    // The controller goes last: its logs are complete once it has.
    pimpl->sensor.reset();
}

void SensorWorker::requestConnect(const QString& device, const vlo::CaptureSettings* settings) {
    const bool has_settings = settings != nullptr;
    const vlo::CaptureSettings copy = has_settings ? *settings : vlo::CaptureSettings{};
    pImpl* p = pimpl.get();
    p->post([p, device, has_settings, copy] { p->connectNow(device, has_settings, copy); });
}

void SensorWorker::requestSettings(const vlo::CaptureSettings& settings) {
    pImpl* p = pimpl.get();
    p->post([p, settings] { emit p->owner->settingsApplied(p->apply(settings)); });
}

void SensorWorker::requestScan(unsigned long generation) {
    pImpl* p = pimpl.get();
    p->post([p, generation] { p->captureNow(generation); });
}

void SensorWorker::requestDisconnect() {
    pImpl* p = pimpl.get();
    p->post([p] { p->disconnectNow(); });
}

void SensorWorker::requestDeviceInfo() {
    pImpl* p = pimpl.get();
    p->post([p] { p->deviceInfoNow(); });
}

void SensorWorker::shutdown() {
    pImpl& p = *pimpl;
    if (p.shut_down) {
        return;
    }
    p.shut_down = true;
    p.closing.store(true);
    p.sensor->interrupt();
    QMetaObject::invokeMethod(
        p.context,
        [&p] {
            p.sensor->disconnect();
            p.handed_back.store(true, std::memory_order_release);
            p.thread.quit();
        },
        Qt::QueuedConnection);
    while (!p.thread.wait(kInterruptRenewMsec)) {
        p.sensor->interrupt();
    }
    (void)p.handed_back.load(std::memory_order_acquire);
}

long SensorWorker::probingRate() const {
    return pimpl->sensor->probingRate();
}

vlo::MonitorMode SensorWorker::mode() const {
    return pimpl->mode;
}

void SensorWorker::runOnSensorThread(const std::function<void(vlo::mPyxCtrl&)>& fn) {
    pImpl* p = pimpl.get();
    QMetaObject::invokeMethod(
        p->context, [p, &fn] { fn(*p->sensor); }, Qt::BlockingQueuedConnection);
}
