#include "session/SensorWorker.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/MonitorSetup.h"
#include "monitor/mPyxCtrl.h"
#include "monitor/mPyxCtrlControl.h"
#include "scan/Scan.h"
#include "scan/ScanSink.h"
#include "scan/ScanSource.h"
#include "sensor/CaptureLoop.h"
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
// The longest a stream's wait for its next scan holds up the next request
// [ms]; a scan that comes ends the wait at once.
constexpr int kScanWaitMsec = 50;
// How often a running capture reports its progress [ms].
constexpr long kProgressMsec = 250;

// The worker's scans: what each capture's loop publishes, passed on to
// every sink of the worker's, on the worker's thread. The sinks stay from
// one capture to the next.
class WorkerScans : public vlo::ScanSource, public vlo::ScanSink {
public:
    bool start() override { return true; }
    void stop() override {}
    void onScan(const vlo::ScanPtr& scan) override { publish(scan); }
    void onLinkStats(const vlo::LinkStats& stats) override { publishLinkStats(stats); }
    void onDiscontinuity(const std::string& sensor_id) override { publishDiscontinuity(sensor_id); }
    void onEnd(const vlo::ScanFailure& failure) override { publishEnd(failure); }
    using vlo::ScanSource::publishDiscontinuity;
    using vlo::ScanSource::publishEnd;
    using vlo::ScanSource::publishLinkStats;
};

vlo::ScanSettings scanSettingsOf(const vlo::CaptureSettings& s, vlo::CaptureMode mode) {
    vlo::ScanSettings out;
    out.mode = mode == vlo::IntensityCapture ? vlo::ScanSettings::Intensity
               : mode == vlo::ManualCapture  ? vlo::ScanSettings::Single
                                             : vlo::ScanSettings::Stream;
    out.first_step = s.range_first;
    out.last_step = s.range_last;
    out.cluster = s.line_group;
    out.frame_skips = mode == vlo::ManualCapture ? 0 : s.frame_skips;
    out.scan_count = mode == vlo::ManualCapture ? 0 : s.capture_times;
    return out;
}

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

    // Its own lock; the sinks are called on the worker's thread.
    WorkerScans scan_source;
    // The controller as the capture loop drives it.
    std::unique_ptr<vlo::mPyxCtrlControl> control;
    // The capture running (null: none), one after each requestCapture().
    std::unique_ptr<vlo::CaptureLoop> loop;
    long published_seen = 0;  // of loop's scans, counted into scans

    // Worker thread only from here on.
    vlo::CaptureSettings settings;
    bool connected = false;   // since a successful connect, until lost or disconnected
    bool stopped = true;      // nothing more is captured until the next settings
    int scans = 0;            // good scans since the settings
    long last_scan_tick = 0;  // ticks() of the last good scan, or of the settings
    int scan_period = 100;
    bool disconnect_after_report = false;
    // The capture running: a step of another run does nothing. Bumped by
    // every connect, settings and disconnect, and by the end of a capture.
    unsigned long run = 0;
    unsigned long run_generation = 0;  // the window's, of requestCapture()
    long last_progress_tick = 0;
    vlo::ScanGeometry geometry;
    vlo::ScanSettings scan_settings;
    std::string sensor_id;  // worker thread only after construction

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
        control = std::make_unique<vlo::mPyxCtrlControl>(*sensor);
    }

    pImpl(SensorWorker* worker, const vlo::MonitorSetup& setup, std::string id, bool with_intensity)
        : owner(worker),
          intensity(with_intensity),
          sensor(std::make_unique<vlo::mPyxCtrl>(setup)),
          mode(setup.mode),
          sensor_id(std::move(id)) {
        control = std::make_unique<vlo::mPyxCtrlControl>(*sensor);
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
    void freshStream() { last_scan_tick = vlo::ticks(); }

    // The window's reconnect flow: capture mode, range, cluster count and,
    // for a continuous type, skips and count; then the state it leads to.
    SensorState apply(const vlo::CaptureSettings& s) {
        stopLoop();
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
        state.geometry = sensor->geometry();
        if (state.connected) {
            state.unusable_settings = settingsProblem(s, state.parameter);
        }
        geometry = state.geometry;
        scan_settings = scanSettingsOf(s, state.mode);
        scan_period = state.scan_period_msec;
        scans = 0;
        stopped = !state.connected || !state.unusable_settings.isEmpty();
        freshStream();
        return state;
    }

    void connectNow(const QString& device, bool has_settings, vlo::CaptureSettings given);
    void startCapture(unsigned long generation);
    // Ends the capture running, if one does: its sinks get the end (reason
    // None); nothing more is captured until the next requestCapture().
    void stopLoop();
    // One step of the capture of run: a scan taken (or asked for) and
    // pushed by the loop, or a wait for one; then the next step is queued.
    void step(unsigned long of_run);
    // How the loop's capture ended, in the window's words.
    void loopEnded(CaptureReport& report);
    void queueNextStep(unsigned long of_run, long began, bool got_scan);
    void progress(CaptureReport& report);
    void streamEnded(CaptureReport& report);
    void lose(CaptureReport& report, CaptureReport::Kind kind, const QString& reason,
              vlo::ScanFailure::Reason why);
    void endReplay(CaptureReport& report);
    // The capture ends: the sinks get the last stats and the end, then the
    // report goes out, then the sensor is disconnected when the report gave
    // it up.
    void finish(CaptureReport& r);
    void deviceInfoNow();
    void disconnectNow();
};

void SensorWorker::pImpl::connectNow(const QString& device, bool has_settings,
                                     vlo::CaptureSettings given) {
    stopLoop();
    ConnectReport report;
    report.device = device;
    stopped = true;
    const QByteArray name = device.toLocal8Bit();
    connected = sensor->connect(name.constData(), kSensorBaudrate);
    if (!connected) {
        report.reason = connectFailureText(sensor->failure(), sensor->systemReason());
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
    report.state.geometry = sensor->geometry();
    geometry = report.state.geometry;
    (void)sensor->syncTimestamp(vlo::ticks(), nullptr, nullptr);
    report.state.scan_period_msec = sensor->scanPeriodMsec();
    freshStream();
    report.ok = true;
    emit owner->connectFinished(report);
}

void SensorWorker::pImpl::startCapture(unsigned long generation) {
    stopLoop();
    if (stopped) {
        return;
    }
    ++run;
    run_generation = generation;
    last_progress_tick = vlo::ticks() - kProgressMsec;
    vlo::CaptureLoop::Options options;
    options.settings = scan_settings;
    options.sensor_id = sensor_id;
    // The window's silence limit, tighter than the loop's own: a silent
    // sensor is told within a second.
    options.stale_msec = silenceLimit();
    loop = std::make_unique<vlo::CaptureLoop>(*control, options);
    loop->addSink(&scan_source);
    published_seen = 0;
    scan_source.publishDiscontinuity(sensor_id);
    step(run);
}

void SensorWorker::pImpl::stopLoop() {
    ++run;
    if (!loop) {
        return;
    }
    // A stopped loop makes no further call on the controller.
    loop->requestStop();
    (void)loop->step(0);
    loop.reset();
}

void SensorWorker::pImpl::step(unsigned long of_run) {
    if (of_run != run || stopped || closing.load() || !loop) {
        return;
    }
    CaptureReport report;
    report.generation = run_generation;
    const long began = vlo::ticks();
    const bool continuous = sensor->captureMode() != vlo::ManualCapture;
    // A replay's capture calls wait for their recorded moments themselves.
    const bool going = loop->step(continuous && mode != vlo::PlayMode ? kScanWaitMsec : 0);
    const long published = loop->published();
    const bool got_scan = published > published_seen;
    if (got_scan) {
        scans += static_cast<int>(published - published_seen);
        published_seen = published;
        last_scan_tick = vlo::ticks();
    }
    if (!going) {
        loopEnded(report);
    }
    if (stopped) {
        finish(report);
        return;
    }
    progress(report);
    queueNextStep(of_run, began, got_scan);
}

void SensorWorker::pImpl::loopEnded(CaptureReport& report) {
    const vlo::ScanFailure ended = loop->failure();
    const CaptureReport::Kind gone = scans > 0 ? CaptureReport::Lost : CaptureReport::Refused;
    switch (loop->end()) {
        case vlo::CaptureLoop::End::Complete:
            if (mode == vlo::PlayMode && sensor->replayEnded()) {
                endReplay(report);
            } else {
                report.kind = CaptureReport::Finished;
                report.remaining = 0;
                stopped = true;
            }
            break;
        case vlo::CaptureLoop::End::CaptureFailed:
            if (sensor->captureMode() != vlo::ManualCapture) {
                // The request cannot be built: the sensor stays.
                const vlo::ScanFailure failure = sensor->failure();
                report.kind = CaptureReport::Failed;
                report.reason = streamFailureText(failure, modelName(sensor->parameter()));
                report.failure = failure.failed() ? failure.reason : vlo::ScanFailure::Other;
                stopped = true;
            } else {
                streamEnded(report);
            }
            break;
        case vlo::CaptureLoop::End::Silent:
            if (ended.reason == vlo::ScanFailure::LinkLost) {
                streamEnded(report);
            } else {
                lose(report, gone,
                     QCoreApplication::translate("SensorWorker",
                                                 "the sensor stopped answering: no scan for %1 ms")
                         .arg(vlo::ticks() - last_scan_tick),
                     vlo::ScanFailure::SensorSilent);
            }
            break;
        default:  // the stream ended, or was interrupted
            streamEnded(report);
            break;
    }
    loop.reset();
}

// Single scans keep their pace: a request a scan period after the last one
// began at the closest (in PlayMode the recorded moments pace them). A
// stream goes on at once: its next step waits for the next scan. A replay
// step that found no scan waits a little before the next, so that a
// recording that went astray (whose calls return at once) does not spin.
void SensorWorker::pImpl::queueNextStep(unsigned long of_run, long began, bool got_scan) {
    const bool continuous = sensor->captureMode() != vlo::ManualCapture;
    long pause = 0;
    if (mode == vlo::PlayMode) {
        pause = got_scan ? 0 : std::min<long>(scan_period, kScanWaitMsec);
    } else if (!continuous) {
        pause = std::max(0L, scan_period - (vlo::ticks() - began));
    }
    if (pause == 0) {
        post([this, of_run] { step(of_run); });
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(pause), context, [this, of_run] {
        if (!closing.load()) {
            step(of_run);
        }
    });
}

void SensorWorker::pImpl::progress(CaptureReport& report) {
    const long now = vlo::ticks();
    if (now - last_progress_tick < kProgressMsec) {
        return;
    }
    last_progress_tick = now;
    report.scans = scans;
    report.replay_position = sensor->replayPosition();
    emit owner->captureProgress(report);
}

void SensorWorker::pImpl::streamEnded(CaptureReport& report) {
    if (counted() && sensor->remainingCaptureTimes() == 0) {
        report.kind = CaptureReport::Finished;  // its last reply was damaged
        stopped = true;
        return;
    }
    if (mode == vlo::PlayMode && sensor->replayEnded()) {
        endReplay(report);
        return;
    }
    // A line that went away says so itself; the stream only saw silence.
    // (A replay has no line of its own: it goes by the recorded texts.)
    vlo::ScanFailure failure = sensor->failure();
    vlo::Connection* line = sensor->realConnection();
    if (mode != vlo::PlayMode && line && !line->isConnected()) {
        failure = vlo::ScanFailure{vlo::ScanFailure::LinkLost, line->what()};
    }
    const QString reason = streamFailureText(failure, modelName(sensor->parameter()));
    lose(report, scans > 0 ? CaptureReport::Lost : CaptureReport::Refused, reason,
         failure.failed() ? failure.reason : vlo::ScanFailure::Other);
}

// The recording ended with the window's close, which disconnected the
// sensor: so does the replay, and the recorded stop is replayed in its place.
void SensorWorker::pImpl::endReplay(CaptureReport& report) {
    report.kind = CaptureReport::Ended;
    stopped = true;
    connected = false;
    disconnect_after_report = true;
}

// The sensor is given up: the report goes out first (the window shows it
// at once), then the disconnect, whose stop a silent sensor would keep
// waiting for; nothing is waited for long.
void SensorWorker::pImpl::lose(CaptureReport& report, CaptureReport::Kind kind,
                               const QString& reason, vlo::ScanFailure::Reason why) {
    report.kind = kind;
    report.reason = reason;
    report.failure = why;
    stopped = true;
    connected = false;
    disconnect_after_report = true;
}

void SensorWorker::pImpl::finish(CaptureReport& r) {
    ++run;
    r.scans = scans;
    r.replay_position = sensor->replayPosition();
    emit owner->captureProgress(r);
    if (disconnect_after_report) {
        disconnect_after_report = false;
        if (r.kind != CaptureReport::Ended) {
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
        // The exchange stops the stream: the capture running ends first, and
        // a new one starts the stream anew afterwards.
        const bool capturing = loop != nullptr;
        stopLoop();
        std::vector<std::string> lines;
        if (sensor->readVersionLines(lines)) {
            for (const std::string& line : lines) {
                report.version_lines << versionLineText(line);
            }
        } else {
            report.version_failure = QString::fromStdString(sensor->what());
        }
        freshStream();
        if (capturing) {
            startCapture(run_generation);
        }
    }
    emit owner->deviceInfo(report);
}

void SensorWorker::pImpl::disconnectNow() {
    stopLoop();
    sensor->disconnect();
    connected = false;
    stopped = true;
    freshStream();
    emit owner->disconnected();
}

SensorWorker::SensorWorker(const std::vector<std::string>& monitor_arguments, bool intensity)
    : pimpl(std::make_unique<pImpl>(this, monitor_arguments, intensity)) {
    start();
}

SensorWorker::SensorWorker(const vlo::MonitorSetup& setup, const std::string& sensor_id,
                           bool intensity)
    : pimpl(std::make_unique<pImpl>(this, setup, sensor_id, intensity)) {
    start();
}

void SensorWorker::start() {
    static const bool registered = [] {
        qRegisterMetaType<SensorState>();
        qRegisterMetaType<ConnectReport>();
        qRegisterMetaType<CaptureReport>();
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

void SensorWorker::requestCapture(unsigned long generation) {
    pImpl* p = pimpl.get();
    p->post([p, generation] { p->startCapture(generation); });
}

void SensorWorker::addSink(vlo::ScanSink* sink) {
    pimpl->scan_source.addSink(sink);
}

void SensorWorker::removeSink(vlo::ScanSink* sink) {
    pimpl->scan_source.removeSink(sink);
}

void SensorWorker::requestDisconnect() {
    pImpl* p = pimpl.get();
    p->post([p] { p->disconnectNow(); });
}

void SensorWorker::setSensorId(const std::string& sensor_id) {
    pImpl* p = pimpl.get();
    p->post([p, sensor_id] { p->sensor_id = sensor_id; });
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
            p.loop.reset();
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
