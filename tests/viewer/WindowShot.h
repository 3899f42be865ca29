#ifndef PYX_TEST_WINDOW_SHOT_H
#define PYX_TEST_WINDOW_SHOT_H

#include <QImage>
#include <QPainter>

#include "PyxViewerWindow.h"
#include "view/PyxDrawWidget.h"

namespace pyxtest {

// The window as the user sees it, for the screenshots of the docs: the
// scan view is drawn by OpenGL, so its frame goes in by hand.
inline QImage windowShot(PyxViewerWindow& window) {
    QImage shot = window.grab().toImage();
    QPainter paint(&shot);
    PyxDrawWidget* view = window.drawWidget();
    paint.drawImage(view->mapTo(&window, QPoint(0, 0)),
                    view->grabFramebuffer().scaled(view->size()));
    paint.end();
    return shot;
}

}  // namespace pyxtest

#endif
