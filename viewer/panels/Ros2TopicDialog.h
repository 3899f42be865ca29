#ifndef PYX_VIEWER_ROS2_TOPIC_DIALOG_H
#define PYX_VIEWER_ROS2_TOPIC_DIALOG_H

#include <QDialog>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "ros2/Ros2TopicList.h"

class DdsThread;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;

// "Open ROS 2 topic...": the topics that DDS discovery finds on the domain,
// refreshed twice a second while the dialog is open, the LaserScan topics
// to choose from and the others shown with their type, greyed. The topic
// can also be typed (one not published yet). topic() is the choice once
// accepted.
//
// Discovery runs on the DDS thread: the list joins the domain there, is
// read there and leaves the domain there, so the dialog never waits on
// DDS. A domain that cannot be joined shows its reason in the dialog.
//
// Threads: GUI thread only.
class Ros2TopicDialog : public QDialog {
    Q_OBJECT

public:
    // dds must outlive the dialog. topic: the one to offer first.
    Ros2TopicDialog(DdsThread& dds, const QString& topic, QWidget* parent = nullptr);
    ~Ros2TopicDialog() override;

    QString topic() const;
    // For tests: the rows shown now, as their texts; the line under the list.
    QStringList rows() const;
    QString stateText() const;

private:
    void refresh();
    void showTopics(const std::vector<vlo::Ros2TopicList::Topic>& topics, int domain,
                    const QString& failure);

    DdsThread& dds_;
    std::shared_ptr<vlo::Ros2TopicList> list_;
    QTimer timer_;
    bool asking_ = false;  // a refresh is under way on the DDS thread
    QListWidget* topics_;
    QLineEdit* topic_;
    QLabel* state_;
    QDialogButtonBox* buttons_;
};

#endif
