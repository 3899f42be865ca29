/*
 * Drives a recording from the Record action or from start(), and keeps the state and figures shown
 * for it. A request goes to the worker, which answers later through recordingChanged; until then
 * pending_ blocks further starts and stops. A non-empty folder_ marks a recording as active,
 * began_ that the worker confirmed it. The worker writes the first sensor's logs, while the
 * session's other sensors are told to begin once that is confirmed and to end when it is over.
 */
#include "session/GuiRecording.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QWidget>
#include <filesystem>
#include <system_error>

#include "monitor/MonitorMode.h"
#include "session/SensorSession.h"
#include "session/SensorWorker.h"
#include "session/SessionSensor.h"

namespace {

// How often the status line's figures are renewed [ms].
constexpr int kTickMsec = 1000;

const char* const kRecordingLog = "mConnection_0.log";

}  // namespace

GuiRecording::GuiRecording(SensorWorker& worker, QWidget* parent)
    : QObject(parent), worker_(worker), parent_(parent) {
    action_ = new QAction(tr("&Record to folder..."), this);
    action_->setObjectName(QStringLiteral("action_record_"));
    action_->setIconText(tr("Record"));
    action_->setCheckable(true);
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    action_->setToolTip(
        tr("Record the session into a folder, to replay or open in the timeline later"));
    action_->setWhatsThis(action_->toolTip());
    // A checkable action flips its own tick when triggered, so refreshAction() sets it back to the
    // true state, for example after a cancelled dialog.
    connect(action_, &QAction::triggered, this, [this](bool) {
        if (active()) {
            stop();
        } else {
            chooseAndStart();
        }
        refreshAction();
    });
    connect(&worker_, &SensorWorker::recordingChanged, this,
            [this](const RecordingReport& r) { reported(r); });
    connect(&worker_, &SensorWorker::connectFinished, this,
            [this](const ConnectReport& r) { setConnected(r.ok); });
    connect(&worker_, &SensorWorker::disconnected, this, [this] { setConnected(false); });
    connect(&worker_, &SensorWorker::captureProgress, this, [this](const CaptureReport& r) {
        if (r.kind == CaptureReport::Lost || r.kind == CaptureReport::Refused) {
            setConnected(false);
        }
    });
    ticker_.setInterval(kTickMsec);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    // In record mode the recording is the run's own: it counts as active from here, without a
    // request to the worker, and stop() leaves it alone.
    if (worker_.mode() == vlo::RecordMode) {
        whole_run_ = true;
        folder_ = QDir::currentPath();
        clock_.start();
        ticker_.start();
    }
    refreshAction();
}

GuiRecording::~GuiRecording() = default;

long GuiRecording::elapsedMsec() const {
    // While a start is pending, clock_ may still hold the start time of the previous recording, so
    // 0 is given instead.
    return active() && !pending_ && clock_.isValid() ? static_cast<long>(clock_.elapsed()) : 0;
}

// Sums the logs by name, e.g. mConnection_0.log and, one call deeper, pyx_2/mConnection_0.log; a
// notes.txt beside them adds nothing. Symbolic links are skipped.
qint64 GuiRecording::recordingBytes(const QString& folder) {
    static const QRegularExpression logs(
        QStringLiteral("^(mPyxCtrl|mPyxCtrl_thread|mConnection)_[0-9]+\\.log$"));
    static const QRegularExpression sensors(QStringLiteral("^pyx_[0-9]+$"));
    qint64 total = 0;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs |
                                                           QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& f : files) {
        if (f.isDir()) {
            if (sensors.match(f.fileName()).hasMatch()) {
                total += recordingBytes(f.filePath());
            }
        } else if (logs.match(f.fileName()).hasMatch()) {
            total += f.size();
        }
    }
    return total;
}

void GuiRecording::addRecent(const QString& path) {
    QSettings settings;
    QStringList recent = settings.value(QStringLiteral("Recent_files")).toStringList();
    // Removing first moves a known path to the front instead of listing it twice; a ninth path
    // pushes the last one out.
    recent.removeAll(path);
    recent.prepend(path);
    settings.setValue(QStringLiteral("Recent_files"), QStringList(recent.mid(0, 8)));
}

vlo::MonitorSetup GuiRecording::sensorSetup(const QString& folder) {
    vlo::MonitorSetup setup;
    setup.mode = vlo::RecordMode;
    setup.log_folder = QDir::toNativeSeparators(folder).toStdString();
    return setup;
}

void GuiRecording::follow(SensorSession& session) {
    if (session_) {
        return;
    }
    session_ = &session;
    connect(session_, &SensorSession::sensorAdded, this, [this](int index) {
        SessionSensor& added = session_->sensor(index);
        connect(&added, &SessionSensor::recordingFailed, this,
                [this, at = &added](const QString& reason) {
                    // The pointer is only compared until indexOf() finds it in the session, and
                    // dereferenced after that, so a removed sensor is not touched.
                    if (session_->indexOf(at) >= 0 && active()) {
                        emit sensorFailed(at->name(), reason);
                    }
                });
        // A sensor added while the start is still pending is left out here; reported() picks it up
        // through recordFurther() once the worker confirms.
        if (active() && (began_ || whole_run_)) {
            added.recordInto(folder_);
        }
    });
    // A recording of the whole run was active before the session was known, so the sensors already
    // in it join now.
    if (whole_run_) {
        recordFurther(folder_);
    }
}

void GuiRecording::recordFurther(const QString& folder) {
    if (!session_) {
        return;
    }
    // Index 0 is the first sensor, whose logs the worker writes, so the loop starts at 1.
    for (int i = 1; i < session_->count(); ++i) {
        session_->sensor(i).recordInto(folder);
    }
}

bool GuiRecording::start(const QString& given, bool replace) {
    if (begin(given, replace)) {
        return true;
    }
    // A refused start is told through ended() too; folder_ does not name the refused folder, so
    // the path is made from the argument.
    emit ended(QFileInfo(given).absoluteFilePath(), what_, false);
    return false;
}

bool GuiRecording::begin(const QString& given, bool replace) {
    what_.clear();
    if (active() || pending_) {
        what_ = tr("a recording runs already (%1)").arg(folder_);
        return false;
    }
    if (!connected_ || worker_.mode() != vlo::NormalMode) {
        what_ = tr("a recording begins only while a sensor is connected");
        return false;
    }
    const QString folder = QFileInfo(given).absoluteFilePath();
    const vlo::MonitorSetup setup = sensorSetup(folder);
    // The folder is made here: the worker only creates the logs in it.
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::path(setup.log_folder), failed);
    if (failed || !QFileInfo(QString::fromStdString(setup.log_folder)).isDir()) {
        what_ = tr("the folder cannot be made: %1")
                    .arg(failed ? QString::fromStdString(failed.message()) : tr("it is no folder"));
        return false;
    }
    if (!replace && QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(kRecordingLog)))) {
        what_ = tr("it holds a recording already");
        return false;
    }
    // Set before the request, so that the object is active and pending by the time the worker
    // answers; reported() clears folder_ again if the recording does not begin.
    folder_ = folder;
    pending_ = true;
    bytes_ = 0;
    worker_.requestRecording(setup);
    refreshAction();
    emit changed();
    return true;
}

void GuiRecording::stop() {
    // A stop while an earlier request is unanswered is ignored, not remembered.
    if (!active() || whole_run_ || pending_) {
        return;
    }
    pending_ = true;
    worker_.requestRecordingStop();
    refreshAction();
}

// The folder from a dialog, the last one chosen offered first; a folder
// with a recording in it is replaced only when the user says so.
void GuiRecording::chooseAndStart() {
    QSettings settings;
    const QString last = settings.value(QStringLiteral("Record_folder")).toString();
    const QString folder = QFileDialog::getExistingDirectory(parent_, tr("Record to folder"), last);
    if (folder.isEmpty()) {
        return;
    }
    settings.setValue(QStringLiteral("Record_folder"), folder);
    bool replace = false;
    if (QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(kRecordingLog)))) {
        const auto answer =
            QMessageBox::question(parent_, tr("Record to folder"),
                                  tr("%1 holds a recording already. Replace it?").arg(folder),
                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) {
            return;
        }
        replace = true;
    }
    start(folder, replace);
}

void GuiRecording::reported(const RecordingReport& r) {
    if (r.recording) {
        pending_ = false;
        began_ = true;
        folder_ = r.folder;
        clock_.start();
        bytes_ = recordingBytes(folder_);
        ticker_.start();
        refreshAction();
        // The further sensors start only now, so a first recording that fails to begin leaves none
        // of them recording.
        recordFurther(folder_);
        emit began(folder_);
        emit changed();
        return;
    }
    // Ended, or never began: the logs are complete either way.
    recordFurther(QString());
    pending_ = false;
    // Kept before began_ is cleared: it tells a recording that ended from one that never began,
    // whose length is set to 0.
    const bool recorded = began_;
    began_ = false;
    last_msec_ = recorded ? static_cast<long>(clock_.elapsed()) : 0;
    const QString folder = r.folder.isEmpty() ? folder_ : r.folder;
    what_ = r.reason;
    // active() turns false here, before the action is refreshed and the signals go out, so that
    // slots see the recording as over.
    folder_.clear();
    bytes_ = 0;
    ticker_.stop();
    refreshAction();
    emit ended(folder, r.reason, recorded);
    emit changed();
}

void GuiRecording::setConnected(bool connected) {
    connected_ = connected;
    refreshAction();
}

void GuiRecording::refreshAction() {
    // A running recording can be stopped even after the connection is gone, hence active() beside
    // connected_.
    const bool may = worker_.mode() == vlo::NormalMode && !pending_ && (connected_ || active());
    action_->setEnabled(may);
    action_->setChecked(active() && !whole_run_);
    action_->setText(active() && !whole_run_ ? tr("Stop &recording") : tr("&Record to folder..."));
    action_->setIconText(active() && !whole_run_ ? tr("Stop recording") : tr("Record"));
}

void GuiRecording::tick() {
    if (!active()) {
        ticker_.stop();
        return;
    }
    bytes_ = recordingBytes(folder_);
    emit changed();
}
