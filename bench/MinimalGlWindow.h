// The reference of the scan view's frame cost: a native window with an
// OpenGL context of its own, drawn into straight (back buffer, swap).
#ifndef PYX_BENCH_MINIMAL_GL_WINDOW_H
#define PYX_BENCH_MINIMAL_GL_WINDOW_H

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <memory>

class MinimalScanFrame;

// GUI thread only.
class MinimalGlWindow : public QWindow {
public:
    MinimalGlWindow();
    ~MinimalGlWindow() override;

    // Draws frame into the back buffer, swaps, and returns once the GL
    // implementation has finished (glFinish). False while the window is not
    // exposed or has no working context.
    bool drawNow(MinimalScanFrame& frame);
    // The context's renderer string, empty without a context.
    QString renderer();

private:
    std::unique_ptr<QOpenGLContext> context_;
    QOpenGLFunctions gl_;
};

#endif
