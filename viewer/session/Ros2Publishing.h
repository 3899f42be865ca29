#ifndef PYX_VIEWER_ROS2_PUBLISHING_H
#define PYX_VIEWER_ROS2_PUBLISHING_H

#include <QObject>
#include <QString>
#include <memory>

class DdsThread;
class SensorWorker;
namespace vlo {
class Ros2ScanSink;
}

// "Publish to ROS 2": the worker's scans as a sensor_msgs/msg/LaserScan
// topic (vlo::Ros2ScanSink), beside the window's own sink, for as long as it
// is on, whether a sensor is connected or not (the sink publishes what the
// worker captures).
//
// start() returns at once: the sink joins the domain on the DDS thread and
// started() tells how that went (false with the reason: a bad topic name,
// a bad ROS_DOMAIN_ID, DDS refusing its configuration); only then is the
// sink added to the worker. subscribersChanged() follows the readers that
// DDS matched. stop() removes the sink from the worker at once (no scan
// reaches it after that) and leaves the domain on the DDS thread.
//
// Threads: GUI thread only; the signals are emitted there.
class Ros2Publishing : public QObject {
    Q_OBJECT

public:
    // worker and dds must outlive this object.
    Ros2Publishing(SensorWorker& worker, DdsThread& dds, QObject* parent = nullptr);
    ~Ros2Publishing() override;

    // topic: a ROS 2 name ("/scan"); frame_id: header.frame_id. Stops a
    // publishing before.
    void start(const QString& topic, const QString& frame_id);
    void stop();
    // Between start() and stop(), also while joining.
    bool active() const { return sink_ != nullptr; }
    // Once started(true): the topic as published, and the subscribers.
    QString topic() const { return topic_; }
    int subscribers() const { return subscribers_; }
    // Scans published by the current sink; 0 when none.
    unsigned long long published() const;

signals:
    void started(bool ok, const QString& reason);
    void subscribersChanged(int subscribers);

private:
    void joined(unsigned long run, bool ok, const QString& reason);

    SensorWorker& worker_;
    DdsThread& dds_;
    std::shared_ptr<vlo::Ros2ScanSink> sink_;
    bool attached_ = false;  // sink_ is one of the worker's sinks
    unsigned long run_ = 0;  // which start() a report belongs to
    QString topic_;
    int subscribers_ = 0;
};

#endif
