#ifndef PYX_VIEWER_TO_GUI_THREAD_H
#define PYX_VIEWER_TO_GUI_THREAD_H

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <utility>

// Runs call(*object) on the GUI thread later, unless object is gone by then.
// For reports from threads that do not own the object (the DDS thread, the
// DDS library's own threads): the call is queued on the application object,
// which outlives every window, and the pointer is only looked at on the GUI
// thread. From any thread; qApp must exist.
template <class Object, class Call>
void toGuiThread(const QPointer<Object>& object, Call call) {
    QMetaObject::invokeMethod(
        qApp,
        [object, call = std::move(call)]() mutable {
            if (object) {
                call(*object);
            }
        },
        Qt::QueuedConnection);
}

#endif
