#ifndef PYX_VIEWER_SENSOR_POSE_DIALOG_H
#define PYX_VIEWER_SENSOR_POSE_DIALOG_H

#include <QDialog>

#include "coordinates/SensorPose.h"

class QDoubleSpinBox;
class QLineEdit;

// A sensor's name, and where it sits on the robot: x and y of its origin [mm, the
// robot's frame: x forward, y to the left] and its yaw [degrees,
// counter-clockwise], within SensorPose's limits. Tells whether the pose
// will be remembered for the sensor's serial number or for this session
// only (the serial number is not read yet).
//
// GUI thread only.
class SensorPoseDialog : public QDialog {
    Q_OBJECT

public:
    // serial: empty when not known.
    SensorPoseDialog(const QString& name, const QString& serial, const vlo::SensorPose& pose,
                     QWidget* parent = nullptr);

    vlo::SensorPose pose() const;
    // As typed, trimmed.
    QString name() const;

private:
    QLineEdit* name_;
    QDoubleSpinBox* x_;
    QDoubleSpinBox* y_;
    QDoubleSpinBox* yaw_;
};

#endif
