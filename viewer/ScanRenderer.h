#ifndef PYX_VIEWER_SCAN_RENDERER_H
#define PYX_VIEWER_SCAN_RENDERER_H

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <memory>
#include <string>

class ScanScene;

// Draws a ScanScene with OpenGL: one shader program, one vertex buffer that
// holds every layer of the frame, one glDrawArrays call per layer. Needs
// OpenGL 2.0 or OpenGL ES 2.0 (a core profile is not supported: the shaders
// are GLSL 1.10 / GLSL ES 1.00).
//
// Colours blend over the background (source alpha, one minus source alpha);
// the framebuffer's own alpha stays as the clear left it, opaque, so that
// neither a window with an alpha channel nor a grabbed image turns
// translucent where rays cross.
//
// Every call needs the same OpenGL context current, the one initialize() ran
// with, and all of them come from one thread. The state that draw() relies on
// is set by draw() itself, so other drawing may share the context between
// frames (a QPainter overlay, for example).
class ScanRenderer {
public:
    ScanRenderer();
    ~ScanRenderer();
    ScanRenderer(const ScanRenderer&) = delete;
    ScanRenderer& operator=(const ScanRenderer&) = delete;

    // Compiles and links the program and creates the buffer in the current
    // context. False with the reason in what() when the context cannot run
    // them; then draw() does nothing.
    bool initialize();
    bool isInitialized() const { return initialized_; }
    // Frees the program and the buffer; the context of initialize() must be
    // current. initialize() may run again afterwards.
    void release();

    // Clears the bound framebuffer of width_px x height_px device pixels to
    // the scene's background and draws the scene's layers over it (only the
    // background for a frame of more than INT_MAX bytes of vertices, about
    // 89 million).
    void draw(const ScanScene& scene, int width_px, int height_px);

    // Why initialize() failed; empty before a failure.
    const std::string& what() const { return what_; }

private:
    bool fail(const std::string& reason);
    bool upload(const ScanScene& scene);

    QOpenGLFunctions gl_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    QOpenGLBuffer buffer_{QOpenGLBuffer::VertexBuffer};
    int scale_location_ = -1;
    int point_size_location_ = -1;
    bool initialized_ = false;
    std::string what_;
};

#endif
