/*
 * Draws a scan frame straight into a native window, through an OpenGL context that the first
 * drawNow() on an exposed window creates and later calls reuse. Until that has succeeded,
 * renderer() returns an empty string.
 */
#include "MinimalGlWindow.h"

#include <cmath>

#include "MinimalScanFrame.h"

MinimalGlWindow::MinimalGlWindow() {
    setSurfaceType(QWindow::OpenGLSurface);
}

MinimalGlWindow::~MinimalGlWindow() = default;

bool MinimalGlWindow::drawNow(MinimalScanFrame& frame) {
    if (!isExposed()) {
        return false;
    }
    if (!context_) {
        context_ = std::make_unique<QOpenGLContext>();
        context_->setFormat(requestedFormat());
        if (!context_->create() || !context_->makeCurrent(this)) {
            // Dropping the unusable context makes the next call start afresh.
            context_.reset();
            return false;
        }
        gl_.initializeOpenGLFunctions();
    } else if (!context_->makeCurrent(this)) {
        return false;
    }
    // Window sizes are in device-independent pixels: 800 at a ratio of 1.5 becomes 1200.
    const qreal dpr = devicePixelRatio();
    const bool drawn = frame.draw(gl_, static_cast<int>(std::lround(width() * dpr)),
                                  static_cast<int>(std::lround(height() * dpr)));
    context_->swapBuffers(this);
    gl_.glFinish();
    return drawn;
}

QString MinimalGlWindow::renderer() {
    if (!context_ || !context_->makeCurrent(this)) {
        return {};
    }
    return QString::fromLatin1(reinterpret_cast<const char*>(gl_.glGetString(GL_RENDERER)));
}
