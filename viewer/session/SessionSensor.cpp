/*
 * Runs one further sensor through its own SensorWorker and turns the worker's reports into a
 * status, a serial number, scans and an optional recording. Control runs as a chain of queued
 * answers: connectTo() leads to connectFinished(), which asks for the device information, whose
 * arrival starts the stream. The flag active_ says whether a connection is wanted, streaming_
 * whether the sink is attached, and generation_ which capture's reports still count. Without a
 * worker, the object only keeps its name, pose and status.
 */
#include "session/SessionSensor.h"

#include <QDir>
#include <filesystem>
#include <system_error>

#include "monitor/MonitorSetup.h"
#include "sensor/replyCountersOf.h"
#include "session/GuiScanSink.h"
#include "session/SensorWorker.h"

namespace {

// The key of the serial number among the version lines.
const char* const SerialKey = "SERN:";

// Cuts the model text at the first bracket, so "ABC(x)" gives "ABC"; without a bracket find()
// returns npos and the whole text is kept.
QString modelOf(const vlo::SensorParameter& p) {
    return QString::fromStdString(p.model.substr(0, p.model.find('(')));
}

}  // namespace

// An unlinked sensor returns early and never gets a worker or sink, which is why the methods that
// talk to the worker test worker_ first.
SessionSensor::SessionSensor(const QString& name, const Color& colour, bool linked, bool intensity)
    : name_(name), key_(name), colour_(colour), linked_(linked) {
    clock_.start();
    if (!linked_) {
        return;
    }
    // A further sensor replays never and records only when asked
    // (recordInto()): its controller runs by a setup of its own, whatever
    // the process's monitor mode is.
    vlo::MonitorSetup setup;
    setup.names = &names_;
    worker_ = std::make_unique<SensorWorker>(setup, name.toStdString(), intensity);
    GuiScanSink::Handlers handlers;
    handlers.scan = [this](const vlo::ScanPtr& scan) {
        last_scan_ = scan;
        status_.addScan(static_cast<long>(clock_.elapsed()));
        emit scanArrived(scan);
    };
    // The damaged and dropped replies in the status, as the first's.
    handlers.link_stats = [this](const vlo::LinkStats& stats) {
        vlo::ReplyCounters counters = vlo::replyCountersOf(stats);
        // Scans that the sink itself dropped are added to the losses on the line, so the status
        // shows one total.
        counters.dropped += static_cast<std::int64_t>(sink_->droppedScans());
        status_.setCounters(counters);
        emit statusChanged();
    };
    sink_ = std::make_unique<GuiScanSink>(this, std::move(handlers));
    // The sink stays detached until startStream() attaches it.
    sink_->detach();
    connect(worker_.get(), &SensorWorker::connectFinished, this, &SessionSensor::connectFinished);
    connect(worker_.get(), &SensorWorker::captureProgress, this, &SessionSensor::captureProgress);
    connect(worker_.get(), &SensorWorker::recordingChanged, this,
            &SessionSensor::recordingReported);
    connect(worker_.get(), &SensorWorker::deviceInfo, this, [this](const DeviceReport& report) {
        // The serial number is announced before the stream starts, so directly connected receivers
        // of serialKnown() can still act ahead of the first capture request.
        takeDeviceReport(report);
        startStream();
    });
}

SessionSensor::~SessionSensor() {
    if (worker_) {
        // The worker's thread has ended once shutdown() returns, so the sink is taken off with no
        // scan still under way.
        worker_->shutdown();
        stopSink();
    }
}

void SessionSensor::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    if (worker_) {
        worker_->setSensorId(name.toStdString());
        // The worker applies a name from the next capture on, so a running stream needs a new
        // capture request for its scans to carry it. The raised generation makes reports of the
        // replaced capture count as stale.
        if (streaming_) {
            worker_->requestCapture(++generation_);
        }
    }
    emit changed();
}

void SessionSensor::setPose(const vlo::SensorPose& pose, bool chosen) {
    // Kept ahead of the equality test, so choosing the pose already in place still counts as a
    // choice; once true, it stays true.
    pose_chosen_ = pose_chosen_ || chosen;
    if (pose == pose_) {
        return;
    }
    pose_ = pose;
    emit changed();
}

void SessionSensor::takeDeviceReport(const DeviceReport& report) {
    for (const QString& line : report.version_lines) {
        if (!line.startsWith(QLatin1String(SerialKey))) {
            continue;
        }
        const QString serial = line.mid(static_cast<int>(qstrlen(SerialKey))).trimmed();
        // Only the first serial line counts, and an empty or unchanged number emits nothing.
        if (serial.isEmpty() || serial == serial_) {
            return;
        }
        serial_ = serial;
        emit serialKnown(serial_);
        emit changed();
        return;
    }
}

void SessionSensor::connectTo(const QString& device) {
    if (!worker_) {
        return;
    }
    stopSink();
    return_watch_.stop();
    device_ = device;
    active_ = true;
    lost_ = false;
    status_.setConnecting(device, 0);
    status_.setCounters(vlo::ReplyCounters{});
    worker_->requestConnect(device, nullptr);
    emit changed();
}

void SessionSensor::disconnectSensor() {
    if (!worker_) {
        return;
    }
    stopSink();
    return_watch_.stop();
    // Reports of the capture being ended may still be queued; the new number makes
    // captureProgress() ignore them.
    ++generation_;
    active_ = false;
    worker_->requestDisconnect();
    status_.setDisconnected();
    emit changed();
}

void SessionSensor::connectFinished(const ConnectReport& report) {
    if (!active_) {
        return;  // disconnected meanwhile
    }
    // Read before attemptEnded() is told the result, because the branches below depend on whether
    // this connect was an automatic retry.
    const bool returning = return_watch_.isAttempting();
    return_watch_.attemptEnded(report.ok);
    if (!report.ok && returning) {
        active_ = false;  // not back yet: the loss stays what the user reads
        return;
    }
    if (report.ok && returning) {
        lost_ = false;
    }
    if (!report.ok) {
        active_ = false;
        status_.setConnectFailed(report.device, report.reason);
        emit changed();
        return;
    }
    state_ = report.state;
    // The version lines before the stream: reading them later would stop it.
    worker_->requestDeviceInfo();
}

void SessionSensor::startStream() {
    // Device information can arrive after a disconnect or while a stream runs; neither may start a
    // capture.
    if (!active_ || streaming_) {
        return;
    }
    if (!state_.unusable_settings.isEmpty()) {
        status_.setNothingRequested(state_.unusable_settings);
        emit changed();
        return;
    }
    // Revolutions per minute become scans per second: 2400 gives 40.
    const double nominal = state_.parameter.scan_rpm / 60.0;
    status_.setCapturing(modelOf(state_.parameter), nominal, state_.mode == vlo::ManualCapture,
                         false);
    streaming_ = true;
    // Recorded from the stream's first request on, so that its logs replay
    // the whole stream.
    beginRecording();
    // The sink is attached and registered before the capture is requested, so that the first scan
    // finds it ready.
    sink_->attach();
    worker_->addSink(sink_.get());
    worker_->requestCapture(++generation_);
    emit changed();
}

void SessionSensor::stopSink() {
    if (!streaming_) {
        return;
    }
    streaming_ = false;
    // Once removed, the worker's thread never calls the sink again; what it
    // queued before is dropped by the detach.
    worker_->removeSink(sink_.get());
    sink_->detach();
}

void SessionSensor::captureProgress(const CaptureReport& report) {
    // Going needs no action here; the other kinds end the stream, provided they belong to the
    // latest request.
    if (report.generation != generation_ || report.kind == CaptureReport::Going) {
        return;
    }
    switch (report.kind) {
        case CaptureReport::Lost:
            lose(report.reason);
            break;
        case CaptureReport::Refused:
            status_.setNeverStreamed(device_, report.reason);
            lost_ = true;
            active_ = false;
            break;
        case CaptureReport::Failed:
            status_.setCaptureFailed(report.reason);
            break;
        case CaptureReport::Finished:
            status_.setStopped(report.scans);
            break;
        default:
            break;
    }
    stopSink();
    emit changed();
}

void SessionSensor::lose(const QString& reason) {
    lost_ = true;
    active_ = false;
    // The result decides whether the status promises further attempts or states the loss alone.
    if (return_watch_.lost()) {
        status_.setLost(tr("%1; trying %2 again every second").arg(reason, device_));
    } else {
        status_.setLost(reason);
    }
}

// As a connect of the user's, with the status still telling the loss.
void SessionSensor::attemptReturn() {
    // Without this, connectFinished() would discard the answer as belonging to a disconnected
    // sensor; a failed attempt clears it again.
    active_ = true;
    worker_->requestConnect(device_, nullptr);
}

QString SessionSensor::statusText() const {
    return QStringLiteral("%1: %2").arg(name_, status_.text());
}

QString SessionSensor::recordingFolderIn(const QString& folder) const {
    // Uses key_, which setName() leaves alone, so renaming a sensor does not move its recordings.
    return QDir(folder).filePath(key_);
}

void SessionSensor::recordInto(const QString& folder) {
    if (!worker_ || folder == record_into_) {
        return;
    }
    // Remembered before the flag is cleared, so a stop is requested only if a recording was asked
    // for. The stop is queued ahead of any new recording; an empty folder therefore just stops,
    // and without a stream the new folder waits for startStream().
    const bool was = record_asked_;
    record_into_ = folder;
    record_asked_ = false;
    if (was) {
        worker_->requestRecordingStop();
    }
    if (streaming_) {
        beginRecording();
    }
}

void SessionSensor::beginRecording() {
    if (record_into_.isEmpty() || record_asked_) {
        return;
    }
    record_asked_ = true;
    const QString where = recordingFolderIn(record_into_);
    // The worker only creates the logs: the folder is made here.
    std::error_code failed;
    // The error_code form reports a failure instead of throwing, and a folder that already exists
    // is not an error.
    std::filesystem::create_directories(std::filesystem::path(where.toStdString()), failed);
    if (failed) {
        emit recordingFailed(tr("the folder %1 cannot be made: %2")
                                 .arg(where, QString::fromStdString(failed.message())));
        return;
    }
    vlo::MonitorSetup setup;
    setup.mode = vlo::RecordMode;
    setup.log_folder = QDir::toNativeSeparators(where).toStdString();
    worker_->requestRecording(setup);
}

void SessionSensor::recordingReported(const RecordingReport& report) {
    if (report.recording) {
        recording_folder_ = report.folder;
        return;
    }
    recording_folder_.clear();
    // An empty reason means the recording simply ended, so no failure is signalled.
    if (!report.reason.isEmpty()) {
        emit recordingFailed(report.reason);
    }
}
