#ifndef PYX_VIEWER_ROS2_PUBLISH_DIALOG_H
#define PYX_VIEWER_ROS2_PUBLISH_DIALOG_H

#include <QDialog>
#include <QString>

class QLineEdit;

// "ROS 2 publishing...": the topic and the frame id that "Publish to
// ROS 2" uses. Both must be non-empty to accept.
//
// Threads: GUI thread only.
class Ros2PublishDialog : public QDialog {
    Q_OBJECT

public:
    Ros2PublishDialog(const QString& topic, const QString& frame_id, QWidget* parent = nullptr);

    QString topic() const;
    QString frameId() const;

private:
    QLineEdit* topic_;
    QLineEdit* frame_id_;
};

#endif
