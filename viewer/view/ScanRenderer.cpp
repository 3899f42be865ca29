/*
 * Draws a scene's vertex layers with one shader program and one streamed vertex buffer, and keeps
 * the unchanging first layers as a texture where that is cheaper. initialize() must succeed before
 * draw() can do more than clear. In a frame, draw() sets the state and binds the program and
 * buffer, keepStatic() decides between the kept picture and drawing directly, and drawLayers()
 * then puts the remaining layers on top. The helpers rely on those bindings, so whatever changes
 * them has to put them back.
 */
#include "view/ScanRenderer.h"

#include <QOpenGLContext>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "view/ScanScene.h"

namespace {

// Positions arrive in view units (half the height is 1): the program only
// scales x by the aspect ratio.
const char* const kVertexShader =
    "attribute highp vec2 vertex;\n"
    "attribute lowp vec4 colour;\n"
    "uniform highp vec2 scale;\n"
    "uniform highp float point_size;\n"
    "varying lowp vec4 v_colour;\n"
    "void main() {\n"
    "    gl_Position = vec4(vertex * scale, 0.0, 1.0);\n"
    "    gl_PointSize = point_size;\n"
    "    v_colour = colour;\n"
    "}\n";

const char* const kFragmentShader =
    "varying lowp vec4 v_colour;\n"
    "void main() {\n"
    "    gl_FragColor = v_colour;\n"
    "}\n";

// The kept picture, one texel per pixel: the rectangle's corners are the
// viewport's, so every fragment's coordinate is a texel centre.
const char* const kPictureVertexShader =
    "attribute highp vec2 corner;\n"
    "varying highp vec2 v_texel;\n"
    "void main() {\n"
    "    gl_Position = vec4(corner, 0.0, 1.0);\n"
    "    v_texel = corner * 0.5 + 0.5;\n"
    "}\n";

// The coordinate has to tell neighbouring texels apart across the whole picture. Medium precision
// may carry no more than about ten bits, too few for a picture wider than some 1000 pixels, so
// high precision is taken wherever fragment shaders offer it.
const char* const kPictureFragmentShader =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "varying highp vec2 v_texel;\n"
    "#else\n"
    "varying mediump vec2 v_texel;\n"
    "#endif\n"
    "uniform sampler2D picture;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(picture, v_texel);\n"
    "}\n";

// Triangle strip order: bottom left, bottom right, top left, top right. The vertex shader's corner
// * 0.5 + 0.5 turns -1 into texture coordinate 0 and 1 into 1.
constexpr GLfloat kPictureCorners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

// Both programs use location 0 for their position, so the array draw() enables there also serves
// the picture's rectangle.
constexpr GLuint kVertexAttribute = 0;
constexpr GLuint kColourAttribute = 1;
// Desktop OpenGL takes gl_PointSize only with this on; OpenGL ES always does
// and has no such switch.
constexpr GLenum kProgramPointSize = 0x8642;

GLenum modeOf(VertexLayer::Primitive primitive) {
    return primitive == VertexLayer::Primitive::Points ? GL_POINTS : GL_LINES;
}

// Compares the vertices byte for byte. A difference in bits alone, such as 0.0 against -0.0,
// counts as a change and merely costs a redraw. The empty case is settled first because data() may
// then be null, which memcmp must not be given.
bool sameLayer(const VertexLayer& a, const VertexLayer& b) {
    return a.primitive == b.primitive && a.point_size == b.point_size &&
           a.vertices.size() == b.vertices.size() &&
           (a.vertices.empty() ||
            std::memcmp(a.vertices.data(), b.vertices.data(),
                        a.vertices.size() * sizeof(VertexLayer::Vertex)) == 0);
}

// What the static layers cost drawn as lines against one copy of the picture,
// on a software renderer whose cost follows the pixels it touches: a line's
// pixel (found, blended, written, plus each segment's set-up) costs about ten
// times a copied one (llvmpipe, measured with bench_viewer live and frame).
constexpr double kLinePixelsPerCopiedPixel = 10.0;
constexpr double kSegmentSetUpPixels = 4.0;

// Liang-Barsky: the part of the segment (x0, y0)-(x1, y1) inside
// [-xmax, xmax] x [-1, 1] (view units), as a fraction of its length.
double insideShare(double x0, double y0, double x1, double y1, double xmax) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double t0 = 0;
    double t1 = 1;
    // Entries are the left, right, bottom and top edges; a point at fraction t is inside an edge
    // when t * p <= q. For (-2, 0)-(2, 0) with xmax 1, p is -4, 4, 0, 0 and q is -1, 3, 1, 1: t0
    // becomes 0.25, t1 0.75, and the share is 0.5.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x0 + xmax, xmax - x0, y0 + 1, 1 - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment lies wholly on one side, and dividing by p would be
        // meaningless.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return 0;
            }
        } else {
            const double t = q[i] / p[i];
            // A negative p means the segment enters across this edge, which raises the start; a
            // positive one means it leaves, which lowers the end.
            if (p[i] < 0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
    }
    return t1 > t0 ? t1 - t0 : 0;
}

// Pixels the static layers' lines touch in a frame of width_px x height_px
// (the longer axis of each visible segment, plus its set-up); their points
// as their squares.
double staticPixels(const std::vector<VertexLayer>& layers, int width_px, int height_px) {
    // Half the height is one view unit, so half the width is the aspect ratio. At 800 x 600 a unit
    // is 300 pixels, and a horizontal line across the full width, 2.667 units long, counts as 800
    // pixels plus 4 for set-up.
    const double xmax = static_cast<double>(width_px) / height_px;
    const double pixels_per_unit = height_px / 2.0;
    double pixels = 0;
    for (int i = 0; i < ScanScene::kStaticLayers; ++i) {
        const VertexLayer& layer = layers[static_cast<std::size_t>(i)];
        const std::vector<VertexLayer::Vertex>& v = layer.vertices;
        if (layer.primitive == VertexLayer::Primitive::Points) {
            pixels += static_cast<double>(v.size()) * layer.point_size * layer.point_size;
            continue;
        }
        // Vertices pair up as GL_LINES takes them; an odd one at the end is ignored.
        for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
            const double share = insideShare(v[k].x, v[k].y, v[k + 1].x, v[k + 1].y, xmax);
            if (share > 0) {
                const double length =
                    std::max(std::fabs(v[k + 1].x - v[k].x), std::fabs(v[k + 1].y - v[k].y));
                pixels += share * length * pixels_per_unit + kSegmentSetUpPixels;
            }
        }
    }
    return pixels;
}

}  // namespace

ScanRenderer::ScanRenderer() = default;

ScanRenderer::~ScanRenderer() = default;

// Returns false so that initialize() can report and leave in one statement. release() does not
// touch what_, so the reason outlives the clean-up.
bool ScanRenderer::fail(const std::string& reason) {
    what_ = reason;
    release();
    return false;
}

bool ScanRenderer::initialize() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return fail("no OpenGL context is current");
    }
    // Resolves the entry points for the current context, so it has to come before anything else is
    // called through gl_.
    gl_.initializeOpenGLFunctions();
    if (!context->isOpenGLES() && context->format().majorVersion() < 2) {
        return fail("OpenGL " + std::to_string(context->format().majorVersion()) + "." +
                    std::to_string(context->format().minorVersion()) +
                    " has no shader programs (2.0 or later is needed)");
    }
    program_ = std::make_unique<QOpenGLShaderProgram>();
    if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        return fail("the shaders do not compile: " + program_->log().toStdString());
    }
    // Attribute locations take effect at link time, so they are bound before link().
    program_->bindAttributeLocation("vertex", kVertexAttribute);
    program_->bindAttributeLocation("colour", kColourAttribute);
    if (!program_->link()) {
        return fail("the shaders do not link: " + program_->log().toStdString());
    }
    scale_location_ = program_->uniformLocation("scale");
    point_size_location_ = program_->uniformLocation("point_size");
    buffer_.setUsagePattern(QOpenGLBuffer::StreamDraw);
    if (!buffer_.create()) {
        return fail("no OpenGL vertex buffer could be created");
    }
    // Failing here leaves can_keep_ false and the renderer still usable. The check for framebuffer
    // objects comes first, so the picture's program is not built where it could not be used.
    can_keep_ = QOpenGLFramebufferObject::hasOpenGLFramebufferObjects() && initializePicture();
    // initialize() may run again without a release() in between, so anything remembered about an
    // earlier picture is dropped. Width 0 matches no real frame, which makes the next draw choose
    // afresh.
    static_picture_.reset();
    static_layers_.clear();
    static_width_ = 0;
    static_redraws_ = 0;
    what_.clear();
    initialized_ = true;
    return true;
}

// Without it every layer is drawn each frame, as the picture would show
// them: not a failure of the renderer.
bool ScanRenderer::initializePicture() {
    picture_program_ = std::make_unique<QOpenGLShaderProgram>();
    picture_program_->bindAttributeLocation("corner", kVertexAttribute);
    if (!picture_program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kPictureVertexShader) ||
        !picture_program_->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                                   kPictureFragmentShader) ||
        !picture_program_->link() || !picture_corners_.create()) {
        picture_program_.reset();
        return false;
    }
    picture_program_->bind();
    // Texture unit 0, the one drawStatic() activates. Setting a uniform needs the program bound.
    picture_program_->setUniformValue("picture", 0);
    picture_program_->release();
    picture_corners_.setUsagePattern(QOpenGLBuffer::StaticDraw);
    picture_corners_.bind();
    picture_corners_.allocate(kPictureCorners, sizeof(kPictureCorners));
    picture_corners_.release();
    return true;
}

// Also runs from fail() after a partial initialize(), so each buffer is destroyed only if it was
// created. Clearing the flags sends later draw() calls down the clear-only path.
void ScanRenderer::release() {
    program_.reset();
    if (buffer_.isCreated()) {
        buffer_.destroy();
    }
    picture_program_.reset();
    if (picture_corners_.isCreated()) {
        picture_corners_.destroy();
    }
    static_picture_.reset();
    static_layers_.clear();
    static_width_ = 0;
    can_keep_ = false;
    initialized_ = false;
}

// One allocation of the layers drawn (the driver may hand back fresh memory
// instead of waiting for the previous frame), then each layer behind the
// last. False, with nothing uploaded, for layers beyond what a buffer's size
// (an int of bytes) can hold.
bool ScanRenderer::upload(const ScanScene& scene, int first, int last) {
    const std::vector<VertexLayer>& layers = scene.layers();
    std::size_t total = 0;
    for (int i = first; i < last; ++i) {
        total += layers[static_cast<std::size_t>(i)].vertices.size();
    }
    // Tested by division on the vertex count, before the byte sizes and offsets below are narrowed
    // to int.
    if (total > static_cast<std::size_t>(INT_MAX) / sizeof(VertexLayer::Vertex)) {
        return false;
    }
    buffer_.allocate(static_cast<int>(total * sizeof(VertexLayer::Vertex)));
    int offset = 0;
    for (int i = first; i < last; ++i) {
        const VertexLayer& layer = layers[static_cast<std::size_t>(i)];
        const int bytes = static_cast<int>(layer.vertices.size() * sizeof(VertexLayer::Vertex));
        if (bytes > 0) {
            buffer_.write(offset, layer.vertices.data(), bytes);
        }
        offset += bytes;
    }
    return true;
}

void ScanRenderer::drawLayers(const ScanScene& scene, int first, int last) {
    if (!upload(scene, first, last)) {
        return;
    }
    // The attribute pointers refer to whichever buffer is bound, here buffer_. They are set again
    // on each call because drawStatic() points location 0 at the rectangle's corners.
    constexpr int stride = sizeof(VertexLayer::Vertex);
    program_->setAttributeBuffer(kVertexAttribute, GL_FLOAT, offsetof(VertexLayer::Vertex, x), 2,
                                 stride);
    program_->setAttributeBuffer(kColourAttribute, GL_FLOAT, offsetof(VertexLayer::Vertex, red), 4,
                                 stride);
    // Counts vertices where upload() counts bytes, in the same layer order. With layers of 4 and 6
    // vertices the second starts at vertex 4, and an empty layer moves nothing.
    GLint at = 0;
    for (int i = first; i < last; ++i) {
        const VertexLayer& layer = scene.layers()[static_cast<std::size_t>(i)];
        const auto count = static_cast<GLsizei>(layer.vertices.size());
        if (count > 0) {
            program_->setUniformValue(point_size_location_, layer.point_size);
            gl_.glDrawArrays(modeOf(layer.primitive), at, count);
        }
        at += count;
    }
}

// The scissor test limits glClear, so draw() turns it off beforehand. Alpha is cleared to 1, and
// the blend function set in draw() keeps the destination's alpha there.
void ScanRenderer::clear(const ScanScene& scene) {
    const Color& background = scene.view().background;
    gl_.glClearColor(static_cast<GLfloat>(background.red), static_cast<GLfloat>(background.green),
                     static_cast<GLfloat>(background.blue), 1.0f);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
}

// The cheap comparisons go first; the layer count is checked before the loop so that
// static_layers_ can be indexed, since it is empty until a choice has been made.
bool ScanRenderer::sameStatic(const ScanScene& scene, int width_px, int height_px) const {
    const Color& background = scene.view().background;
    if (static_width_ != width_px || static_height_ != height_px ||
        background.red != static_background_.red || background.green != static_background_.green ||
        background.blue != static_background_.blue ||
        static_layers_.size() != static_cast<std::size_t>(ScanScene::kStaticLayers)) {
        return false;
    }
    for (int i = 0; i < ScanScene::kStaticLayers; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!sameLayer(scene.layers()[at], static_layers_[at])) {
            return false;
        }
    }
    return true;
}

// In a multisampled framebuffer the lines drawn there would be smoother
// than those of the picture.
bool ScanRenderer::keepStatic(const ScanScene& scene, int width_px, int height_px, GLuint target) {
    if (!can_keep_) {
        return false;
    }
    // Asks about the framebuffer bound at this moment, so it must come before the picture's own is
    // bound.
    GLint samples = 0;
    gl_.glGetIntegerv(GL_SAMPLES, &samples);
    if (samples != 0) {
        return false;
    }
    if (sameStatic(scene, width_px, height_px)) {
        if (static_direct_) {
            return false;
        }
        if (static_picture_) {
            return true;
        }
    } else {
        // The copy is remembered even when direct drawing wins, so that following frames with the
        // same layers reuse the decision without estimating again.
        static_layers_.assign(scene.layers().begin(),
                              scene.layers().begin() + ScanScene::kStaticLayers);
        static_background_ = scene.view().background;
        static_width_ = width_px;
        static_height_ = height_px;
        // At 800 x 600 the copy touches 480000 pixels, so the layers are drawn directly when their
        // estimate is below 48000.
        static_direct_ = staticPixels(static_layers_, width_px, height_px) <
                         static_cast<double>(width_px) * height_px / kLinePixelsPerCopiedPixel;
        if (static_direct_) {
            return false;
        }
    }
    // A picture of the right size is reused and just drawn over; a new size needs a new object.
    if (!static_picture_ || static_picture_->width() != width_px ||
        static_picture_->height() != height_px) {
        static_picture_ = std::make_unique<QOpenGLFramebufferObject>(width_px, height_px);
        if (static_picture_->isValid()) {
            gl_.glBindTexture(GL_TEXTURE_2D, static_picture_->texture());
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl_.glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    // Bound and unbound directly: the toolkit's own idea of the bound
    // framebuffer (the caller's) stays true once draw() returns.
    if (!static_picture_->isValid()) {
        static_picture_.reset();
        static_width_ = 0;  // tried again at the next frame
        gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
        return false;
    }
    // The viewport, scale and blending draw() set for the frame hold here as well, because the
    // picture has the frame's size. That is what makes its pixels match direct drawing.
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, static_picture_->handle());
    clear(scene);
    drawLayers(scene, 0, ScanScene::kStaticLayers);
    ++static_redraws_;
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
    return true;
}

// Copies the picture over the whole frame with blending off, so no clear is needed first. The
// colour array is disabled because this program has no such attribute. At the end the layer
// program, buffer_, the colour array and blending are restored, as the drawLayers() call that
// follows in draw() binds none of them itself.
void ScanRenderer::drawStatic() {
    gl_.glDisable(GL_BLEND);
    program_->disableAttributeArray(kColourAttribute);
    picture_program_->bind();
    picture_corners_.bind();
    picture_program_->setAttributeBuffer(kVertexAttribute, GL_FLOAT, 0, 2);
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, static_picture_->texture());
    gl_.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    buffer_.bind();
    program_->bind();
    program_->enableAttributeArray(kColourAttribute);
    gl_.glEnable(GL_BLEND);
}

void ScanRenderer::draw(const ScanScene& scene, int width_px, int height_px) {
    gl_.glViewport(0, 0, width_px, height_px);
    gl_.glDisable(GL_SCISSOR_TEST);
    if (!initialized_) {
        clear(scene);
        return;
    }
    // The caller's framebuffer need not be number 0, so its name is read here for keepStatic() to
    // bind again after drawing the picture.
    GLint bound = 0;
    gl_.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    const auto target = static_cast<GLuint>(bound);
    gl_.glDisable(GL_DEPTH_TEST);
    gl_.glDisable(GL_CULL_FACE);
    gl_.glEnable(GL_BLEND);
    gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    if (!QOpenGLContext::currentContext()->isOpenGLES()) {
        gl_.glEnable(kProgramPointSize);
    }

    program_->bind();
    const ScanScene::View& view = scene.view();
    const double aspect = static_cast<double>(view.width) / view.height;
    // Brings x into the -1 to 1 range of clip space. For an 800 x 600 view the right edge is at x
    // = 1.333, and 1.333 * 0.75 is 1; y already fits.
    program_->setUniformValue(scale_location_, static_cast<GLfloat>(1.0 / aspect), 1.0f);
    buffer_.bind();
    program_->enableAttributeArray(kVertexAttribute);
    program_->enableAttributeArray(kColourAttribute);
    // Either branch fills the whole frame with background and static layers, and leaves the layer
    // program and buffer_ bound for the layers drawn after it.
    if (keepStatic(scene, width_px, height_px, target)) {
        drawStatic();
    } else {
        clear(scene);
        drawLayers(scene, 0, ScanScene::kStaticLayers);
    }
    // Uploads into the same buffer again, replacing the static layers' vertices if those were
    // drawn just before; their draw calls are already issued, so they are unaffected.
    drawLayers(scene, ScanScene::kStaticLayers, ScanScene::kLayerCount);
    program_->disableAttributeArray(kVertexAttribute);
    program_->disableAttributeArray(kColourAttribute);
    buffer_.release();
    program_->release();
}
