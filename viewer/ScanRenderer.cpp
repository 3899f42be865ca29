/*
 * Turns a scene's layers into one vertex upload and a run of draw calls. initialize() builds the
 * program, looks up its uniforms and creates the buffer; draw() clears, sets the blend state,
 * uploads through upload() and then walks the layers again in the same order to draw them. That
 * shared order is what ties a layer to its part of the buffer. A failed step of initialize() goes
 * through fail(), which leaves the renderer uninitialized, and draw() then stops after the clear.
 */
#include "ScanRenderer.h"

#include <QOpenGLContext>
#include <climits>
#include <cstddef>

#include "ScanScene.h"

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

// GLSL ES has no default float precision in a fragment shader; the varying names its own (lowp),
// so no precision statement is needed.
const char* const kFragmentShader =
    "varying lowp vec4 v_colour;\n"
    "void main() {\n"
    "    gl_FragColor = v_colour;\n"
    "}\n";

constexpr GLuint kVertexAttribute = 0;
constexpr GLuint kColourAttribute = 1;
// Desktop OpenGL takes gl_PointSize only with this on; OpenGL ES always does
// and has no such switch.
constexpr GLenum kProgramPointSize = 0x8642;

GLenum modeOf(VertexLayer::Primitive primitive) {
    return primitive == VertexLayer::Primitive::Points ? GL_POINTS : GL_LINES;
}

}  // namespace

ScanRenderer::ScanRenderer() = default;

ScanRenderer::~ScanRenderer() = default;

// Undoes whatever initialize() had built so far, so that it can run again from the start. It
// returns false for the caller to pass on. The buffer may not exist yet, hence the test.
bool ScanRenderer::fail(const std::string& reason) {
    what_ = reason;
    program_.reset();
    if (buffer_.isCreated()) {
        buffer_.destroy();
    }
    initialized_ = false;
    return false;
}

bool ScanRenderer::initialize() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return fail("no OpenGL context is current");
    }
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
    // Attribute locations take effect at the next link, so they are bound before link(); draw()
    // relies on these fixed numbers.
    program_->bindAttributeLocation("vertex", kVertexAttribute);
    program_->bindAttributeLocation("colour", kColourAttribute);
    if (!program_->link()) {
        return fail("the shaders do not link: " + program_->log().toStdString());
    }
    // Uniform locations exist only once the program is linked.
    scale_location_ = program_->uniformLocation("scale");
    point_size_location_ = program_->uniformLocation("point_size");
    buffer_.setUsagePattern(QOpenGLBuffer::StreamDraw);
    if (!buffer_.create()) {
        return fail("no OpenGL vertex buffer could be created");
    }
    what_.clear();
    initialized_ = true;
    return true;
}

void ScanRenderer::release() {
    program_.reset();
    if (buffer_.isCreated()) {
        buffer_.destroy();
    }
    initialized_ = false;
}

// One allocation of the whole frame (the driver may hand back fresh memory
// instead of waiting for the previous frame), then each layer behind the
// last. False, with nothing uploaded, for a frame beyond what a buffer's
// size (an int of bytes) can hold.
bool ScanRenderer::upload(const ScanScene& scene) {
    std::size_t total = 0;
    for (const VertexLayer& layer : scene.layers()) {
        total += layer.vertices.size();
    }
    // Checked in std::size_t before any cast: below this bound neither the total nor a running
    // offset can overflow the int that the buffer calls take.
    if (total > static_cast<std::size_t>(INT_MAX) / sizeof(VertexLayer::Vertex)) {
        return false;
    }
    buffer_.allocate(static_cast<int>(total * sizeof(VertexLayer::Vertex)));
    int offset = 0;
    for (const VertexLayer& layer : scene.layers()) {
        const int bytes = static_cast<int>(layer.vertices.size() * sizeof(VertexLayer::Vertex));
        if (bytes > 0) {
            buffer_.write(offset, layer.vertices.data(), bytes);
        }
        // Counts bytes, while draw() counts vertices. With 24-byte vertices, a layer of 100 is
        // followed by one at byte 2400, which draw() reaches as vertex 100.
        offset += bytes;
    }
    return true;
}

void ScanRenderer::draw(const ScanScene& scene, int width_px, int height_px) {
    const ScanScene::View& view = scene.view();
    gl_.glViewport(0, 0, width_px, height_px);
    gl_.glClearColor(static_cast<GLfloat>(view.background.red),
                     static_cast<GLfloat>(view.background.green),
                     static_cast<GLfloat>(view.background.blue), 1.0f);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    if (!initialized_) {
        return;
    }
    // Without a depth test the layers cover each other in the order of scene.layers(), the last on
    // top.
    gl_.glDisable(GL_DEPTH_TEST);
    gl_.glDisable(GL_CULL_FACE);
    gl_.glEnable(GL_BLEND);
    // With the colour's factors used for alpha too, a source alpha of 0.25 over the opaque 1.0
    // would leave 0.25 * 0.25 + 0.75 * 1.0 = 0.8125.
    gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    if (!QOpenGLContext::currentContext()->isOpenGLES()) {
        gl_.glEnable(kProgramPointSize);
    }

    program_->bind();
    const double aspect = static_cast<double>(view.width) / view.height;
    // For a view of 1600 x 800 the aspect is 2 and x is scaled by 0.5: x = 2 view units lands on
    // the right edge, y = 1 on the top.
    program_->setUniformValue(scale_location_, static_cast<GLfloat>(1.0 / aspect), 1.0f);
    buffer_.bind();
    if (!upload(scene)) {
        buffer_.release();
        program_->release();
        return;
    }
    constexpr int stride = sizeof(VertexLayer::Vertex);
    program_->enableAttributeArray(kVertexAttribute);
    program_->enableAttributeArray(kColourAttribute);
    // Position and colour are interleaved in one vertex, so both attributes read the same buffer
    // with the same stride and differ only in their offset.
    program_->setAttributeBuffer(kVertexAttribute, GL_FLOAT, offsetof(VertexLayer::Vertex, x), 2,
                                 stride);
    program_->setAttributeBuffer(kColourAttribute, GL_FLOAT, offsetof(VertexLayer::Vertex, red), 4,
                                 stride);
    GLint first = 0;
    for (const VertexLayer& layer : scene.layers()) {
        const auto count = static_cast<GLsizei>(layer.vertices.size());
        if (count > 0) {
            program_->setUniformValue(point_size_location_, layer.point_size);
            gl_.glDrawArrays(modeOf(layer.primitive), first, count);
        }
        first += count;
    }
    program_->disableAttributeArray(kVertexAttribute);
    program_->disableAttributeArray(kColourAttribute);
    buffer_.release();
    program_->release();
}
