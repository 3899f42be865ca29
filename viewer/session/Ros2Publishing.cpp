/*
 * Publishes the worker's scans on a ROS 2 topic. Opening and closing the sink are posted to the
 * DDS thread, and results come back to the GUI thread, where joined() adds an opened sink to the
 * worker. Each start and stop raises run_, so answers from an earlier run are recognised and
 * ignored.
 */
#include "session/Ros2Publishing.h"

#include <QPointer>

#include "ros2/Ros2ScanSink.h"
#include "session/DdsThread.h"
#include "session/SensorWorker.h"
#include "session/toGuiThread.h"

Ros2Publishing::Ros2Publishing(SensorWorker& worker, DdsThread& dds, QObject* parent)
    : QObject(parent), worker_(worker), dds_(dds) {}

Ros2Publishing::~Ros2Publishing() {
    stop();
}

void Ros2Publishing::start(const QString& topic, const QString& frame_id) {
    stop();
    vlo::Ros2Options options;
    options.topic = topic.toStdString();
    options.frame_id = frame_id.toStdString();
    auto sink = std::make_shared<vlo::Ros2ScanSink>(options);
    const unsigned long run = ++run_;
    QPointer<Ros2Publishing> self(this);
    sink->setSubscriberHandler([self, run](int n) {
        toGuiThread(self, [run, n](Ros2Publishing& p) {
            if (p.run_ == run) {
                p.subscribers_ = n;
                emit p.subscribersChanged(n);
            }
        });
    });
    // Kept before it is open, so that a stop() while opening is under way has a sink to close.
    sink_ = sink;
    topic_ = topic;
    subscribers_ = 0;
    dds_.post([self, sink, run] {
        const bool ok = sink->open();
        const QString reason = ok ? QString() : QString::fromStdString(sink->what());
        toGuiThread(self, [run, ok, reason](Ros2Publishing& p) { p.joined(run, ok, reason); });
    });
}

void Ros2Publishing::joined(unsigned long run, bool ok, const QString& reason) {
    if (run != run_ || !sink_) {
        return;  // stopped, or started anew, meanwhile
    }
    if (!ok) {
        // Gives up the sink that failed to open before the signal goes out, so a slot may call
        // start() again.
        stop();
        emit started(false, reason);
        return;
    }
    // The topic name the sink reports replaces the one asked for.
    topic_ = QString::fromStdString(sink_->topic());
    worker_.addSink(sink_.get());
    attached_ = true;
    emit started(true, QString());
}

void Ros2Publishing::stop() {
    ++run_;
    if (!sink_) {
        return;
    }
    if (attached_) {
        // Only a sink that joined() added is removed, and this comes before its close is posted.
        worker_.removeSink(sink_.get());
        attached_ = false;
    }
    // The last owner is the DDS thread's task: the domain is left there.
    std::shared_ptr<vlo::Ros2ScanSink> sink = std::move(sink_);
    dds_.post([sink]() mutable {
        sink->close();
        sink.reset();
    });
    subscribers_ = 0;
}

unsigned long long Ros2Publishing::published() const {
    return sink_ ? sink_->published() : 0;
}
