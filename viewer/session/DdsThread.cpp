#include "session/DdsThread.h"

#include <QMetaObject>

DdsThread::DdsThread() : context_(new QObject) {
    thread_.setObjectName(QStringLiteral("dds"));
    context_->moveToThread(&thread_);
    thread_.start();
}

DdsThread::~DdsThread() {
    // Behind the tasks posted before: quit() after them, not instead.
    QThread* thread = &thread_;
    post([thread] { thread->quit(); });
    thread_.wait();
    delete context_;
}

void DdsThread::post(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}
