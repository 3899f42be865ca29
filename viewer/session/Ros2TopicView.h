#ifndef PYX_VIEWER_ROS2_TOPIC_VIEW_H
#define PYX_VIEWER_ROS2_TOPIC_VIEW_H

#include <QObject>
#include <QString>
#include <memory>

class DdsThread;
class GuiScanSink;
namespace vlo {
class Ros2ScanSource;
}

// "Open ROS 2 topic...": a LaserScan topic of the domain as the window's
// source of scans (vlo::Ros2ScanSource into the window's GuiScanSink), in
// place of a sensor.
//
// show() returns at once: the source joins the domain on the DDS thread;
// started() tells how that went (false with the reason). The source's
// notices (refused messages, a publisher of another type) come as
// notice(), once a second at most; refused() counts the messages refused.
// stop() takes the sink off the source at once (nothing of the topic is
// delivered after it) and leaves the domain on the DDS thread.
//
// Threads: GUI thread only; the signals are emitted there.
class Ros2TopicView : public QObject {
    Q_OBJECT

public:
    // sink and dds must outlive this object. The caller attaches the sink
    // before show() and detaches it after stop().
    Ros2TopicView(GuiScanSink& sink, DdsThread& dds, QObject* parent = nullptr);
    ~Ros2TopicView() override;

    void show(const QString& topic);
    void stop();
    bool active() const { return source_ != nullptr; }
    QString topic() const { return topic_; }
    // Messages of the topic refused as no scan, and publishers of another
    // type seen, since show().
    unsigned long long refused() const;
    unsigned long long foreign() const;

signals:
    void started(bool ok, const QString& reason);
    void notice(const QString& text);

private:
    void joined(unsigned long run, bool ok, const QString& reason);

    GuiScanSink& sink_;
    DdsThread& dds_;
    std::shared_ptr<vlo::Ros2ScanSource> source_;
    unsigned long run_ = 0;  // which show() a report belongs to
    QString topic_;
};

#endif
