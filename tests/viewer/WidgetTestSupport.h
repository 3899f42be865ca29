#ifndef PYX_TEST_WIDGET_TEST_SUPPORT_H
#define PYX_TEST_WIDGET_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <vector>

#include "view/DrawData.h"
#include "view/PyxDrawWidget.h"

namespace pyxtest {

// The descendant of parent with that object name and type, as the form
// names it; a failure of the test when there is none.
template <typename T>
T* child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Processes events until condition holds or timeout_ms passes; returns the
// condition's last value. The default is generous: only a condition that
// never comes reaches it, also under a sanitizer on two loaded cores.
inline bool waitFor(const std::function<bool()>& condition, int timeout_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Shows a top-level widget and waits until the X server has mapped it.
inline bool showAndWait(QWidget& widget) {
    widget.show();
    return waitFor([&widget] {
        return widget.windowHandle() != nullptr && widget.windowHandle()->isExposed();
    });
}

// Makes a shown top-level widget the active window and waits for it. Each
// test process has an X server of its own, but the programs a test drives
// take the input focus for a moment: ask again until timeout_ms passes.
inline bool activateAndWait(QWidget& widget, int timeout_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    do {
        widget.activateWindow();
        if (waitFor([&widget] { return widget.isActiveWindow(); }, 1000)) {
            return true;
        }
    } while (timer.elapsed() < timeout_ms);
    return false;
}

// Fires the shortcuts of window (its own, not its children's windows') for
// each of keys in turn, as pressing them in the active window does, without
// taking the input focus of the X server the suite shares. Returns how many
// fired.
inline int fireShortcuts(QWidget& window, const std::vector<QKeySequence>& keys) {
    int fired = 0;
    for (const QKeySequence& key : keys) {
        for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
            if (shortcut->key() == key) {
                emit shortcut->activated();
                ++fired;
            }
        }
    }
    return fired;
}

// Sends widget a mouse event at its point at, as the left button makes it:
// a press or a release of that button, or a move; held are the buttons
// down during a move or besides the pressed one.
inline void sendMouse(QWidget& widget, QEvent::Type type, QPoint at,
                      Qt::MouseButtons held = Qt::NoButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? held | Qt::LeftButton : held;
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, buttons,
                      modifiers);
    QApplication::sendEvent(&widget, &event);
}

// The time stamps of the records the scan view holds, oldest first.
// window as the screen shows it, with the scan view (drawn by OpenGL, so
// its frame goes in by hand), saved to path.
inline void saveWindowShot(QWidget& window, PyxDrawWidget& view, const QString& path) {
    QImage shot = window.grab().toImage();
    QPainter paint(&shot);
    paint.drawImage(view.mapTo(&window, QPoint(0, 0)), view.grabFramebuffer().scaled(view.size()));
    paint.end();
    shot.save(path);
}

inline std::vector<long> timestampsOf(const PyxDrawWidget& view) {
    std::vector<long> stamps;
    for (const DrawData& record : view.drawData()) {
        stamps.push_back(record.timestamp);
    }
    return stamps;
}

// Whether a pixel matching predicate lies within radius pixels of (x, y).
inline bool pixelNear(const QImage& image, int x, int y, int radius,
                      const std::function<bool(const QColor&)>& predicate) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (image.valid(px, py) && predicate(image.pixelColor(px, py))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace pyxtest

#endif
