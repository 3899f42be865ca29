#include "MinimalGlWidget.h"

#include <QCoreApplication>
#include <cmath>

#include "MinimalScanFrame.h"

MinimalGlWidget::MinimalGlWidget(MinimalScanFrame& frame) : frame_(frame) {}

// The frame's program belongs to this widget's context.
MinimalGlWidget::~MinimalGlWidget() = default;

void MinimalGlWidget::drawNow() {
    // The toolkit composes the widget's buffer into the window from the
    // event loop.
    repaint();
    QCoreApplication::processEvents();
    makeCurrent();
    glFinish();
    doneCurrent();
}

void MinimalGlWidget::initializeGL() {
    initializeOpenGLFunctions();
}

void MinimalGlWidget::paintGL() {
    const qreal dpr = devicePixelRatioF();
    frame_.draw(*this, static_cast<int>(std::lround(width() * dpr)),
                static_cast<int>(std::lround(height() * dpr)));
}
