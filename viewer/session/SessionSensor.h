#ifndef PYX_VIEWER_SESSION_SENSOR_H
#define PYX_VIEWER_SESSION_SENSOR_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

#include "ViewerStatus.h"
#include "coordinates/SensorPose.h"
#include "scan/Scan.h"
#include "session/SensorReports.h"
#include "session/SensorReturnWatch.h"
#include "view/Color.h"

class GuiScanSink;
class SensorWorker;

// One sensor of the viewer's session (SensorSession.h): its name
// ("pyx_1", "pyx_2", ...), colour, pose in the robot's frame and serial
// number, and for every sensor but the first (the connection bar's, whose
// worker and status are the window's) its own line to the sensor: a worker
// (SensorWorker.h) in NormalMode with a GUI sink of its own, and the status
// the user reads in its entry ("pyx_2: Streaming PYX-K7QB at 10.0 Hz").
//
// A further sensor's flow: connectTo() opens the port with the connect flow
// and default settings, reads the version lines (for the serial number,
// before the stream starts, so nothing is interrupted) and streams until it
// is disconnected or lost. A lost one keeps its last scan (drawn stale) and
// says why in its status; the other sensors are not touched. While
// setReturnWatched() is on (the default), a lost one is tried again once a
// second on the same port (SensorReturnWatch.h) and streams on once back.
//
// GUI thread only (the worker's signals arrive queued).
class SessionSensor : public QObject {
    Q_OBJECT

public:
    // linked: the sensor has a line of its own (every sensor but the
    // first); intensity: its captures ask for intensities too.
    SessionSensor(const QString& name, const Color& colour, bool linked, bool intensity);
    // Ends the worker (about 1 s at worst, see SensorWorker::shutdown()).
    ~SessionSensor() override;
    SessionSensor(const SessionSensor&) = delete;
    SessionSensor& operator=(const SessionSensor&) = delete;

    // What the user reads; a further sensor's scans carry it
    // (Scan::sensor_id).
    const QString& name() const { return name_; }
    // A streaming further sensor starts its stream anew, so that its scans
    // carry the new name at once. The caller keeps names unique.
    void setName(const QString& name);
    // The name it was added with: never changes, for keys.
    const QString& key() const { return key_; }
    const Color& colour() const { return colour_; }
    const vlo::SensorPose& pose() const { return pose_; }
    // chosen: the user chose it in this session (the dialog, the command
    // line), so it wins over a pose remembered for the serial number; false
    // for a remembered pose itself.
    void setPose(const vlo::SensorPose& pose, bool chosen = true);
    bool poseChosen() const { return pose_chosen_; }
    // "SERN" of the version lines; empty until read.
    const QString& serial() const { return serial_; }
    // A device report of this sensor: its serial number is taken from it.
    void takeDeviceReport(const DeviceReport& report);

    bool linked() const { return linked_; }
    // The port last connected to (empty before).
    const QString& device() const { return device_; }

    // Further sensors only (not linked: nothing happens). Returns at once.
    // Each ends a wait for a lost sensor's return.
    void connectTo(const QString& device);
    void disconnectSensor();
    // Connecting or streaming (not lost, failed or disconnected).
    bool active() const { return active_; }
    // The sensor was lost (or refused to scan) since the last connect.
    bool lost() const { return lost_; }
    // "Reconnect when the sensor returns"; switching it off ends a wait.
    void setReturnWatched(bool on) { return_watch_.setEnabled(on); }
    // Its status, as one entry of the status line: "<name>: <status>".
    QString statusText() const;
    const ViewerStatus& status() const { return status_; }
    // The newest scan (null: none since it was added).
    const vlo::ScanPtr& lastScan() const { return last_scan_; }
    // The sensor as the worker reported it last.
    const SensorState& state() const { return state_; }
    // Null for the first sensor.
    SensorWorker* worker() { return worker_.get(); }
    GuiScanSink* sink() { return sink_.get(); }

signals:
    void scanArrived(const vlo::ScanPtr& scan);
    // The state (connected, lost, ...), the pose or the serial changed.
    void changed();
    // The status text alone changed (the replies counted).
    void statusChanged();
    // The serial number became known.
    void serialKnown(const QString& serial);

private:
    void connectFinished(const ConnectReport& report);
    void captureProgress(const CaptureReport& report);
    void startStream();
    void stopSink();
    void lose(const QString& reason);
    void attemptReturn();

    QString name_;
    QString key_;
    Color colour_;
    bool linked_;
    vlo::SensorPose pose_;
    bool pose_chosen_ = false;
    QString serial_;
    QString device_;
    bool active_ = false;
    bool lost_ = false;
    bool streaming_ = false;  // the sink is the worker's
    unsigned long generation_ = 0;
    ViewerStatus status_;
    QElapsedTimer clock_;
    vlo::ScanPtr last_scan_;
    SensorState state_;
    std::unique_ptr<SensorWorker> worker_;
    std::unique_ptr<GuiScanSink> sink_;
    SensorReturnWatch return_watch_{[this] { attemptReturn(); }};
};

#endif
