// The frame of the scan view drawn by a minimal QOpenGLWidget: what the
// widget's off-screen buffer and its composition into the window cost.
#ifndef PYX_BENCH_MINIMAL_GL_WIDGET_H
#define PYX_BENCH_MINIMAL_GL_WIDGET_H

#include <QOpenGLFunctions>
#include <QOpenGLWidget>

class MinimalScanFrame;

// GUI thread only. frame must outlive the widget.
class MinimalGlWidget : public QOpenGLWidget, private QOpenGLFunctions {
public:
    explicit MinimalGlWidget(MinimalScanFrame& frame);
    ~MinimalGlWidget() override;

    // Paints now (into the widget's buffer, composed into the window), lets
    // the event loop run once and returns once the GL implementation has
    // finished.
    void drawNow();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    MinimalScanFrame& frame_;
};

#endif
