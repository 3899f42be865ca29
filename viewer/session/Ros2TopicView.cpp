/*
 * Feeds one topic at a time into the sink. show() wires a new source to the sink and posts its
 * start to the DDS thread; the result returns through joined() on the GUI thread. A run number
 * ties each report to its show(), and the posted tasks share ownership of the source, so it
 * outlives a stop() made while it is still joining.
 */
#include "session/Ros2TopicView.h"

#include <QPointer>

#include "ros2/Ros2ScanSource.h"
#include "session/DdsThread.h"
#include "session/GuiScanSink.h"
#include "session/toGuiThread.h"

Ros2TopicView::Ros2TopicView(GuiScanSink& sink, DdsThread& dds, QObject* parent)
    : QObject(parent), sink_(sink), dds_(dds) {}

Ros2TopicView::~Ros2TopicView() {
    stop();
}

void Ros2TopicView::show(const QString& topic) {
    stop();
    vlo::Ros2Options options;
    options.topic = topic.toStdString();
    auto source = std::make_shared<vlo::Ros2ScanSource>(options);
    // stop() has already advanced the number: a first show() gets run 2, the next one 4, and a
    // late report of run 2 is dropped.
    const unsigned long run = ++run_;
    QPointer<Ros2TopicView> self(this);
    source->setNoticeHandler([self, run](const std::string& text) {
        toGuiThread(self, [run, t = QString::fromStdString(text)](Ros2TopicView& v) {
            if (v.run_ == run) {
                emit v.notice(t);
            }
        });
    });
    source->addSink(&sink_);
    source_ = source;
    topic_ = topic;
    dds_.post([self, source, run] {
        const bool ok = source->start();
        const QString reason = ok ? QString() : QString::fromStdString(source->failure().what);
        toGuiThread(self, [run, ok, reason](Ros2TopicView& v) { v.joined(run, ok, reason); });
    });
}

void Ros2TopicView::joined(unsigned long run, bool ok, const QString& reason) {
    if (run != run_ || !source_) {
        return;  // stopped, or shown anew, meanwhile
    }
    // Stopping before the signal means active() is already false in the slots of started(false).
    if (!ok) {
        stop();
    }
    emit started(ok, reason);
}

void Ros2TopicView::stop() {
    ++run_;
    if (!source_) {
        return;
    }
    // Once removed, the source's thread never calls the sink again.
    source_->removeSink(&sink_);
    std::shared_ptr<vlo::Ros2ScanSource> source = std::move(source_);
    dds_.post([source]() mutable {
        source->stop();
        source.reset();
    });
}

unsigned long long Ros2TopicView::refused() const {
    return source_ ? source_->counts().refused : 0;
}

unsigned long long Ros2TopicView::foreign() const {
    return source_ ? source_->counts().foreign : 0;
}
