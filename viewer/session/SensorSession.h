#ifndef PYX_VIEWER_SENSOR_SESSION_H
#define PYX_VIEWER_SENSOR_SESSION_H

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "coordinates/SensorPose.h"
#include "scan/Scan.h"
#include "view/Color.h"

class SessionSensor;

// The sensors the viewer holds at once: the first is the connection bar's
// (its worker and status are the window's), every further one is added with
// add() and has a line of its own (SessionSensor.h). Each is named in the
// order added, "pyx_1", "pyx_2", ... (a name is never given twice in a
// session, also after a removal; the user may rename one, see rename()),
// gets a colour of its own and a pose in the robot's frame.
//
// Poses are remembered per serial number in the settings store the window
// uses ("sensor_poses/<serial>" = "X,Y,YAW", SensorPose::toText()): a pose
// set for a sensor whose serial number is known is stored at once; a sensor
// whose serial number becomes known takes the pose stored for it, unless a
// pose was set for it before (then that one is stored).
//
// One sensor is the selected one: the data table and the per-step
// statistics show it (index 0 until another is selected; a removed
// selected sensor gives the selection back to the first).
//
// GUI thread only.
class SensorSession : public QObject {
    Q_OBJECT

public:
    // intensity: further sensors capture with intensities too (as the
    // first, see ViewerOptions).
    explicit SensorSession(bool intensity, QObject* parent = nullptr);
    ~SensorSession() override;

    // At least 1.
    int count() const;
    // index in [0, count()); 0 is the first sensor.
    SessionSensor& sensor(int index);
    const SessionSensor& sensor(int index) const;
    // The index of sensor (-1: not in the session).
    int indexOf(const SessionSensor* sensor) const;

    // A further sensor on device: named and coloured, connected at once
    // (the outcome is told in its status). Returns it; the session owns it.
    SessionSensor& add(const QString& device);
    // Disconnects and drops the further sensor at index (0 or out of range:
    // nothing).
    void remove(int index);
    // Every further sensor removed, the last first.
    void removeFurther();
    // A further sensor connects or streams.
    bool furtherActive() const;

    // Renames the sensor at index; false, with why, for an empty name, one
    // another sensor has, or an index out of range.
    bool rename(int index, const QString& name, QString* why);

    // Sets the pose and stores it under the sensor's serial number when
    // known. index out of range: nothing.
    void setPose(int index, const vlo::SensorPose& pose);

    // The pose of the sensor named name, now if it is in the session, else
    // once it is added (the command line's --pose).
    void presetPose(const QString& name, const vlo::SensorPose& pose);

    // "Reconnect when the sensor returns" for every further sensor, also
    // those added later (SessionSensor::setReturnWatched()). On by default.
    void setReturnWatched(bool on);

    int selected() const { return selected_; }
    // index out of range: nothing.
    void select(int index);

    // The colour of the k-th sensor added (k from 0); the first's is the
    // red the scan view draws its points in.
    static Color colourOf(int k);

signals:
    void sensorAdded(int index);
    // Emitted after the sensor is gone: the indexes after it moved down.
    void sensorRemoved(int index);
    // Its state, pose or serial number changed.
    void sensorChanged(int index);
    // Its status text alone changed.
    void sensorStatusChanged(int index);
    void scanArrived(int index, const vlo::ScanPtr& scan);
    void selectionChanged(int index);

private:
    void watch(SessionSensor& sensor);
    void recallPose(SessionSensor& sensor);
    void storePose(const SessionSensor& sensor);

    bool intensity_;
    int added_ = 0;  // sensors named so far
    int selected_ = 0;
    bool return_watched_ = true;
    std::vector<std::unique_ptr<SessionSensor>> sensors_;
    std::map<QString, vlo::SensorPose> preset_poses_;  // by name, not yet added
};

#endif
