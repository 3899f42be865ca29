/*
 * Draws frames of the scene on demand, to the window or into an image, and hands input on to
 * another object. The expose and update events lead to render(), which, like grab(), first goes
 * through makeCurrent(), then draws the scene and the overlay into whatever framebuffer is bound.
 * The context and the renderer are made there at first use, so constructing the window touches no
 * OpenGL. A failure there goes through fail() and is final: later calls return at once without
 * another try.
 */
#include "view/ScanViewWindow.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QOffscreenSurface>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <algorithm>
#include <cmath>

#include "view/ScanScene.h"

namespace {

// Rounds to the nearest pixel, at least 1, so that a size never reaches zero: 101 at ratio 1.5 is
// 151.5 and gives 152, 0 gives 1.
int devicePixels(int pixels, qreal ratio) {
    return std::max(1, static_cast<int>(std::lround(pixels * ratio)));
}

}  // namespace

ScanViewWindow::ScanViewWindow(std::function<const ScanScene&()> scene, QObject* input)
    : scene_(std::move(scene)), input_(input) {
    setSurfaceType(QWindow::OpenGLSurface);
    // Keyboard focus stays with the widgets around the view (the table's
    // selection, the main window's keys) after a click into it.
    setFlag(Qt::WindowDoesNotAcceptFocus);
}

// The program and the buffer belong to the context: free them while it can
// still be made current.
ScanViewWindow::~ScanViewWindow() {
    // Released here because the members are destroyed only after this body, when nothing makes the
    // context current any more.
    if (context_ && renderer_.isInitialized() && context_->makeCurrent(surface())) {
        renderer_.release();
        context_->doneCurrent();
    }
}

// Not every platform makes a context current on a window that is not on the
// screen (created but unmapped, or being destroyed).
QSurface* ScanViewWindow::surface() {
    if (isExposed()) {
        return this;
    }
    if (!offscreen_) {
        offscreen_ = std::make_unique<QOffscreenSurface>();
        // The surface takes the context's format, since a context can only be made current on a
        // surface with a compatible one.
        offscreen_->setFormat(context_->format());
        offscreen_->create();
    }
    return offscreen_.get();
}

bool ScanViewWindow::fail(const std::string& reason) {
    // Read before the flag is set, so that only the first failure emits; the reason is stored by
    // then, so a slot can call what().
    const bool first = !failed_;
    failed_ = true;
    what_ = reason;
    if (first) {
        emit unusable(QString::fromStdString(reason));
    }
    return false;
}

bool ScanViewWindow::makeCurrent() {
    if (failed_) {
        return false;
    }
    if (!context_) {
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(requestedFormat());
        if (!context->create()) {
            return fail("no OpenGL context could be created");
        }
        // Stored only once created, so a non-null context_ is one whose create() succeeded.
        context_ = std::move(context);
    }
    if (!context_->makeCurrent(surface())) {
        return fail("the OpenGL context could not be made current");
    }
    // Needs the context current, hence after the call above.
    if (!renderer_.isInitialized() && !renderer_.initialize()) {
        return fail(renderer_.what());
    }
    return true;
}

void ScanViewWindow::doneCurrent() {
    if (context_) {
        context_->doneCurrent();
    }
}

void ScanViewWindow::render() {
    if (!isExposed() || !makeCurrent()) {
        return;
    }
    const qreal dpr = devicePixelRatio();
    const int width_px = devicePixels(width(), dpr);
    const int height_px = devicePixels(height(), dpr);
    renderer_.draw(scene_(), width_px, height_px);
    paintOverlay(width_px, height_px, dpr);
    context_->swapBuffers(this);
    emit frameSwapped();
}

QImage ScanViewWindow::grab(int width, int height) {
    if (!makeCurrent() || !QOpenGLFramebufferObject::hasOpenGLFramebufferObjects()) {
        return {};
    }
    const qreal dpr = devicePixelRatio();
    QOpenGLFramebufferObject fbo(devicePixels(width, dpr), devicePixels(height, dpr));
    if (!fbo.isValid() || !fbo.bind()) {
        return {};
    }
    // The buffer's size is already in device pixels, so it is not scaled again.
    renderer_.draw(scene_(), fbo.width(), fbo.height());
    paintOverlay(fbo.width(), fbo.height(), dpr);
    QImage image = fbo.toImage();
    fbo.release();
    // With the ratio set, 200 pixels at ratio 2 count as 100 device-independent ones.
    image.setDevicePixelRatio(dpr);
    return image;
}

void ScanViewWindow::setOverlay(std::function<void(QPainter&)> overlay) {
    overlay_ = std::move(overlay);
}

void ScanViewWindow::paintOverlay(int width_px, int height_px, qreal dpr) {
    if (!overlay_) {
        return;
    }
    QOpenGLPaintDevice device(width_px, height_px);
    device.setDevicePixelRatio(dpr);
    QPainter painter(&device);
    overlay_(painter);
    // Ends the painting before the caller swaps or reads back the frame.
    painter.end();
}

void ScanViewWindow::exposeEvent(QExposeEvent*) {
    render();
}

bool ScanViewWindow::forwardInput(QEvent* event) {
    if (input_ == nullptr) {
        event->ignore();
        return false;
    }
    // A copy: the receiver's event loop treats the event as its own
    // (propagation, acceptance) without touching the windowing system's.
    const std::unique_ptr<QEvent> copy(event->clone());
    QCoreApplication::sendEvent(input_, copy.get());
    // sendEvent() has returned by now, so the copy holds the receiver's final answer.
    event->setAccepted(copy->isAccepted());
    return true;
}

bool ScanViewWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Leave:
            return forwardInput(event);
        case QEvent::Resize:
            // Not every windowing system exposes a window that shrank.
            requestUpdate();
            break;
        case QEvent::UpdateRequest:
            render();
            return true;
        case QEvent::PlatformSurface:
            // Lets go of the native surface while it still exists; a context current on the
            // off-screen surface is left alone.
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
                context_ && context_->surface() == this) {
                context_->doneCurrent();
            }
            break;
        default:
            break;
    }
    return QWindow::event(event);
}
