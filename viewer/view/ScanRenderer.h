#ifndef PYX_VIEWER_SCAN_RENDERER_H
#define PYX_VIEWER_SCAN_RENDERER_H

#include <QOpenGLBuffer>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <memory>
#include <string>
#include <vector>

#include "view/Color.h"
#include "view/VertexLayer.h"

class ScanScene;

// Draws a ScanScene with OpenGL: one shader program, one vertex buffer that
// holds the layers of the frame, one glDrawArrays call per layer. Needs
// OpenGL 2.0 or OpenGL ES 2.0 (a core profile is not supported: the shaders
// are GLSL 1.10 / GLSL ES 1.00).
//
// Colours blend over the background (source alpha, one minus source alpha);
// the framebuffer's own alpha stays as the clear left it, opaque, so that
// neither a window with an alpha channel nor a grabbed image turns
// translucent where rays cross.
//
// The static layers (ScanScene::kStaticLayers: the grid, the axes and the
// arcs) over the background are kept as a picture, a texture of the frame's
// size drawn into through a framebuffer object. It is drawn again only when
// those layers, the background or the size change; each frame starts with it
// as one textured rectangle (one texel per pixel, no blending), then the
// other layers are drawn over it. On a software renderer the thousands of
// short arc segments of a close view cost more than the copy, and a
// rectangle in the frame's own framebuffer keeps the frame in one pass of
// the rasteriser (a blit between framebuffers ends it). The frame is the
// same as drawn layer by layer. Where the static layers touch few pixels (a
// distant view: small arcs, no grid levels), drawing them costs less than
// the copy, and they are drawn every frame instead; the choice is made again
// whenever they change. For a multisampled target (whose lines the picture
// could not match), without framebuffer objects, or when one cannot be made,
// every layer is drawn each frame.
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

    // Compiles and links the programs and creates the buffers in the current
    // context. False with the reason in what() when the context cannot run
    // them; then draw() does nothing.
    bool initialize();
    bool isInitialized() const { return initialized_; }
    // Frees the program, the buffer and the kept picture; the context of
    // initialize() must be current. initialize() may run again afterwards.
    void release();

    // Clears the bound framebuffer of width_px x height_px device pixels to
    // the scene's background and draws the scene's layers over it. The
    // static layers and the others go to the driver separately; either part
    // of more than INT_MAX bytes of vertices (about 89 million) is left out.
    // Leaves that framebuffer bound.
    void draw(const ScanScene& scene, int width_px, int height_px);

    // Times the kept picture of the static layers was drawn since
    // initialize() (0 while none is kept). For tests and measurements.
    long staticRedraws() const { return static_redraws_; }

    // Why initialize() failed; empty before a failure.
    const std::string& what() const { return what_; }

private:
    bool fail(const std::string& reason);
    bool initializePicture();
    void clear(const ScanScene& scene);
    // Draws layers [first, last) of scene into the bound framebuffer; the
    // program and the buffer are bound.
    void drawLayers(const ScanScene& scene, int first, int last);
    bool upload(const ScanScene& scene, int first, int last);
    // Brings the kept picture up to date with scene at width_px x height_px
    // (the program and the buffer bound, target the framebuffer drawn to);
    // false when no picture can be kept for this frame.
    bool keepStatic(const ScanScene& scene, int width_px, int height_px, GLuint target);
    // The static layers, background and size are those of the last choice.
    bool sameStatic(const ScanScene& scene, int width_px, int height_px) const;
    // The kept picture over the whole bound framebuffer; binds the picture
    // program, and the layer program again before it returns.
    void drawStatic();

    QOpenGLFunctions gl_;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    QOpenGLBuffer buffer_{QOpenGLBuffer::VertexBuffer};
    int scale_location_ = -1;
    int point_size_location_ = -1;
    bool initialized_ = false;
    // The kept picture's rectangle: its program and its four corners.
    std::unique_ptr<QOpenGLShaderProgram> picture_program_;
    QOpenGLBuffer picture_corners_{QOpenGLBuffer::VertexBuffer};
    bool can_keep_ = false;
    // The background and the static layers over it at the picture's size;
    // static_layers_, static_background_ and the size are what it shows, or,
    // with static_direct_, what was found cheaper to draw every frame.
    std::unique_ptr<QOpenGLFramebufferObject> static_picture_;
    std::vector<VertexLayer> static_layers_;
    Color static_background_;
    int static_width_ = 0;  // 0: no choice made
    int static_height_ = 0;
    bool static_direct_ = false;
    long static_redraws_ = 0;
    std::string what_;
};

#endif
