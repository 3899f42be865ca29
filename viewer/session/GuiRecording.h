#ifndef PYX_VIEWER_GUI_RECORDING_H
#define PYX_VIEWER_GUI_RECORDING_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "monitor/MonitorSetup.h"
#include "session/SensorReports.h"

class QAction;
class QWidget;
class SensorSession;
class SensorWorker;

// File > Record to folder... (the toolbar's Record): records the session
// into a folder chosen while connected, in the layout of "pyxviewer -r"
// (see SensorWorker::requestRecording()), until Record is pressed again,
// the sensor is disconnected or lost, or a log can no longer be written.
// The folder then opens in the timeline like any recording.
//
// A session of several sensors (follow()): the first sensor's logs go in
// the folder itself, so that a recording of one sensor is the same with or
// without a session; each further sensor's in a folder of its own under it,
// named as the sensor was added ("pyx_2/", "pyx_3/", ...), in the same
// layout (SessionSensor::recordInto()). A sensor added while recording
// joins it; one removed or lost ends its own logs, complete, and the others
// go on. The same holds for a recording of the whole run ("-r").
//
// The figures for the status line (folder, elapsed time, size) are kept
// here, also for a recording of the whole run ("-r", into the current
// folder), which the Record action leaves alone.
//
// What the user is told: began() once the logs are written; ended() with
// the folder and, when the recording did not begin (also a start() that
// returns false) or ended before it was asked to, the reason (a folder that cannot be made, a log
// that cannot be created or written, the sensor lost). The reasons are also in what().
//
// Threads: GUI thread only; the worker's reports come queued.
class GuiRecording : public QObject {
    Q_OBJECT

public:
    // worker must outlive this object; parent (may be null) owns the
    // action and carries the dialogs.
    GuiRecording(SensorWorker& worker, QWidget* parent);
    ~GuiRecording() override;

    // The checkable Record action: enabled while a sensor is connected in
    // the normal mode and no recording is being started or stopped.
    QAction* action() const { return action_; }

    // Records into folder (made when it does not exist; an absolute path or
    // one from the current folder). A folder that already holds a recording
    // ("mConnection_0.log") is refused unless replace. False with what()
    // when it cannot begin here; otherwise the worker's answer follows
    // (began() or ended()).
    bool start(const QString& folder, bool replace = false);
    // Ends the recording; ended() follows once its logs are complete.
    void stop();
    // The further sensors of session (which must outlive this object) are
    // recorded with the first, also those added later. Once.
    void follow(SensorSession& session);
    // Whether the sensor is connected, so that Record may start. The
    // worker's reports say so; the window says a disconnect it asked for at
    // once, so that Record is not offered while the worker is still on it.
    void setConnected(bool connected);

    // A recording runs (or is being started): the window's, or the whole
    // run's ("-r").
    bool active() const { return !folder_.isEmpty(); }
    // Starting or stopping: the worker has not answered yet.
    bool pending() const { return pending_; }
    // The folder written to; empty while none is.
    QString folder() const { return folder_; }
    // Since the recording began [ms]; 0 while none runs.
    long elapsedMsec() const;
    // How long the last recording that ended ran [ms].
    long lastElapsedMsec() const { return last_msec_; }
    // The size of the recording's logs in the folder [bytes]; 0 while none
    // runs. Read from the file system at most once a second.
    qint64 bytes() const { return bytes_; }
    QString what() const { return what_; }

    // The bytes of the logs of a recording in folder (its "mPyxCtrl_N.log",
    // "mPyxCtrl_thread_N.log" and "mConnection_N.log", and those of the
    // further sensors' folders in it); other files are not counted.
    static qint64 recordingBytes(const QString& folder);
    // Puts path first in File > Open Recent (the 8 newest kept).
    static void addRecent(const QString& path);
    // The setup of the first sensor's recording: into folder itself (so
    // that it opens in the timeline and replays with "-p" as it is).
    static vlo::MonitorSetup sensorSetup(const QString& folder);

signals:
    void began(const QString& folder);
    // A further sensor's recording did not begin, or ended before the
    // session's did, with the reason (the others go on).
    void sensorFailed(const QString& sensor, const QString& reason);
    // reason empty: stopped as asked. recorded: the recording began, so the
    // folder holds one, complete up to its end (lastElapsedMsec() long).
    void ended(const QString& folder, const QString& reason, bool recorded);
    // The figures changed (once a second while recording, and at each
    // change of state).
    void changed();

private:
    void chooseAndStart();
    bool begin(const QString& folder, bool replace);
    void reported(const RecordingReport& report);
    void refreshAction();
    void tick();
    // Every further sensor records into folder (empty: none).
    void recordFurther(const QString& folder);

    SensorWorker& worker_;
    QWidget* parent_;
    SensorSession* session_ = nullptr;  // not owned; null until follow()
    QAction* action_ = nullptr;
    bool connected_ = false;
    bool pending_ = false;
    bool whole_run_ = false;
    bool began_ = false;  // the worker said the recording runs
    long last_msec_ = 0;  // "-r": the folder is the run's, not the action's
    QString folder_;
    QString what_;
    QElapsedTimer clock_;
    qint64 bytes_ = 0;
    QTimer ticker_;
};

#endif
