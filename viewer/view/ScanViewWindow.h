#ifndef PYX_VIEWER_SCAN_VIEW_WINDOW_H
#define PYX_VIEWER_SCAN_VIEW_WINDOW_H

#include <QImage>
#include <QOpenGLContext>
#include <QString>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "view/ScanRenderer.h"

class QOffscreenSurface;
class QPainter;
class ScanScene;

// The native window the scan view draws into, with an OpenGL context of its
// own: each frame is drawn once, straight into the window's back buffer, and
// swapped to the screen. No off-screen copy of the frame is made and composed
// into the top-level window, which on a software renderer costs more than
// the drawing itself. Embedded in a widget with QWidget::createWindowContainer.
//
// The window draws whatever the scene callback returns, built at the moment
// of drawing; it keeps no picture state of its own. Its mouse and wheel events
// (which the windowing system delivers to this window, not to the widget that
// contains it) are passed on to the input widget as if they had arrived
// there, in the same coordinates: the widget's handlers are the only ones.
//
// A text or mark overlay goes after the scene in render() and grab(): a
// QPainter on a QOpenGLPaintDevice of the current context draws over the
// layers before the swap or the read-back.
//
// Failures: when no context can be created or made current, or the renderer
// cannot run in it, the window draws nothing from then on, isValid() stays
// false, what() tells why and unusable() is emitted once.
//
// GUI thread only.
class ScanViewWindow : public QWindow {
    Q_OBJECT

public:
    // scene: called for every frame drawn or grabbed; the scene must stay
    // valid until the next call. input: receives the mouse and wheel events;
    // may be null (then they go nowhere). Both must outlive the window.
    ScanViewWindow(std::function<const ScanScene&()> scene, QObject* input);
    ~ScanViewWindow() override;

    // Draws over every frame of render() and grab(), after the scene: a
    // QPainter on the frame, its coordinates the window's device-independent
    // pixels (top left 0, 0). Empty: nothing is drawn over the scene.
    void setOverlay(std::function<void(QPainter&)> overlay);

    // Draws a frame now and swaps it to the screen; nothing while the window
    // is not exposed (hidden, minimised, not yet mapped) or unusable.
    void render();

    // The frame of the scene as it is now, drawn off-screen at width x height
    // device-independent pixels times the device pixel ratio, top row first.
    // Works whether or not the window is shown. A null image when OpenGL is
    // unusable or offers no framebuffer objects.
    QImage grab(int width, int height);

    // The context is up and the renderer runs in it. False before the first
    // frame or grab, and after a failure.
    bool isValid() const { return renderer_.isInitialized(); }
    // The reason of the failure; empty while there was none.
    const std::string& what() const { return what_; }
    // Times the picture of the grid, axes and arcs was drawn anew (see
    // ScanRenderer::staticRedraws()).
    long staticRedraws() const { return renderer_.staticRedraws(); }

    // The window's context, null before the first frame or grab. For callers
    // that wait on the GL implementation (glFinish) in measurements.
    QOpenGLContext* context() const { return context_.get(); }
    // Makes the context current on this window (or, while the window is not
    // exposed, on an off-screen surface), creating the context and the
    // renderer at the first call. False on failure (see what()).
    bool makeCurrent();
    void doneCurrent();

signals:
    // OpenGL cannot be used; reason as in what().
    void unusable(const QString& reason);
    // A frame of render() has just been handed to the screen (after the
    // swap), for measurements of the time from a scan to its frame.
    void frameSwapped();

protected:
    void exposeEvent(QExposeEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool fail(const std::string& reason);
    // The window while exposed, else the off-screen surface (made on demand;
    // needs the context).
    QSurface* surface();
    bool forwardInput(QEvent* event);
    // The overlay over the framebuffer bound now, of width_px x height_px.
    void paintOverlay(int width_px, int height_px, qreal dpr);

    std::function<const ScanScene&()> scene_;
    QObject* input_;
    std::function<void(QPainter&)> overlay_;
    std::unique_ptr<QOpenGLContext> context_;
    // For grabs and clean-up while the window is not exposed.
    std::unique_ptr<QOffscreenSurface> offscreen_;
    ScanRenderer renderer_;
    bool failed_ = false;
    std::string what_;
};

#endif
