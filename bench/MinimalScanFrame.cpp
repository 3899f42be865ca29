/*
 * Turns a scan into two interleaved vertex arrays on the CPU, one of line ends and one of points,
 * and draws both with a single small shader program. build() comes before draw(): it refills the
 * arrays and sets the aspect and point size that draw() hands to the shader. Since y already runs
 * from -1 to 1 over the view, the shader only has to squeeze x.
 */
#include "MinimalScanFrame.h"

#include <QOpenGLFunctions>
#include <cmath>
#include <cstdio>

namespace {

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
    "void main() { gl_FragColor = v_colour; }\n";

// Two for the position and four for the colour; addVertex() and the attribute offsets in draw()
// must agree with this.
constexpr int kFloatsPerVertex = 6;
constexpr unsigned kProgramPointSize = 0x8642;  // GL_PROGRAM_POINT_SIZE, desktop GL only

}  // namespace

MinimalScanFrame::MinimalScanFrame() = default;
MinimalScanFrame::~MinimalScanFrame() = default;

void MinimalScanFrame::addVertex(std::vector<float>& to, double x, double y,
                                 const float (&rgba)[4]) {
    to.insert(to.end(),
              {static_cast<float>(x), static_cast<float>(y), rgba[0], rgba[1], rgba[2], rgba[3]});
}

void MinimalScanFrame::build(const std::vector<vlo::Point<long>>& points, int width, int height,
                             double ratio, unsigned parts) {
    lines_.clear();
    points_.clear();
    // Vertex units per millimetre. At ratio 10 and height 800 this is 0.1 / 400 = 0.00025, so a
    // point 4000 mm up lands on 1.0, the top edge.
    const double s = (1.0 / ratio) / (height * 0.5);
    const double aspect = static_cast<double>(width) / height;
    aspect_ = static_cast<float>(aspect);
    // Stays at 1.4 from ratio 1 upwards and grows when zoomed in further: ratio 0.5 gives 2.8.
    point_size_ = static_cast<float>(std::max(1.4, 1.4 / ratio));
    // Goes in before the rays because they share lines_, and blending depends on the drawing
    // order.
    if ((parts & kGrid) != 0) {
        buildGrid(width, height, ratio);
    }
    const float ray[4] = {0.2f, 0.2f, 1.0f, 0.6f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (const vlo::Point<long>& p : points) {
        if ((parts & kRays) != 0) {
            addVertex(lines_, 0, 0, ray);
            addVertex(lines_, p.x * s, p.y * s, ray);
        }
        if ((parts & kPoints) != 0) {
            addVertex(points_, p.x * s, p.y * s, red);
        }
    }
}

void MinimalScanFrame::buildGrid(int width, int height, double ratio) {
    const double s = (1.0 / ratio) / (height * 0.5);
    const double aspect = static_cast<double>(width) / height;
    struct Level {
        double threshold;
        long spacing;
        float grey;
    };
    for (const Level& level :
         {Level{4.0, 10, 0.8f}, Level{16.0, 100, 0.6f}, Level{32.0, 1000, 0.3f}}) {
        if (ratio > level.threshold) {
            continue;
        }
        // A level fades out as the ratio nears its threshold: at ratio 8 the 100 mm level has
        // alpha 1 - 8 / 16 = 0.5, and at 16 it reaches 0.
        const float c[4] = {level.grey, level.grey, level.grey,
                            static_cast<float>(1.0 - ratio / level.threshold)};
        const long x_max = static_cast<long>(width / 2 * ratio);
        const long y_max = static_cast<long>(height / 2 * ratio);
        // The range covers the view with one spare line on the low side: 800 pixels at ratio 10
        // make x_max 4000, so a spacing of 100 runs k from -41 to 40.
        for (long k = -x_max / level.spacing - 1; k <= x_max / level.spacing; ++k) {
            addVertex(lines_, k * level.spacing * s, -1.0, c);
            addVertex(lines_, k * level.spacing * s, 1.0, c);
        }
        for (long k = -y_max / level.spacing - 1; k <= y_max / level.spacing; ++k) {
            addVertex(lines_, -aspect, k * level.spacing * s, c);
            addVertex(lines_, aspect, k * level.spacing * s, c);
        }
    }
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    // Both borders run down the diagonals at 45 degrees below the x axis, where the arcs below
    // begin and end.
    const double border = 30000 * s;
    const double axes[][4] = {
        {0, -1, 0, 1}, {-aspect, 0, aspect, 0}, {0, 0, -border, -border}, {0, 0, border, -border}};
    for (const auto& a : axes) {
        addVertex(lines_, a[0], a[1], grey);
        addVertex(lines_, a[2], a[3], grey);
    }
    for (long radius = 0; radius <= 30000; radius += 1000) {
        const double r = radius * s;
        // Each arc is 135 separate chords of 2 degrees, the last from 223 to 225. Every chord
        // stores both its ends, as GL_LINES takes vertices in pairs.
        for (int deg = -45; deg < 225; deg += 2) {
            const double a0 = deg * M_PI / 180;
            const double a1 = (deg + 2) * M_PI / 180;
            addVertex(lines_, r * std::cos(a0), r * std::sin(a0), grey);
            addVertex(lines_, r * std::cos(a1), r * std::sin(a1), grey);
        }
    }
}

bool MinimalScanFrame::draw(QOpenGLFunctions& gl, int width_px, int height_px) {
    if (!program_) {
        program_ = std::make_unique<QOpenGLShaderProgram>();
        program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
        program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
        // Attribute locations take effect only at linking, so they are bound first; the calls
        // below rely on 0 and 1.
        program_->bindAttributeLocation("vertex", 0);
        program_->bindAttributeLocation("colour", 1);
        if (!program_->link()) {
            std::fprintf(stderr, "MinimalScanFrame: %s\n", qPrintable(program_->log()));
            return false;
        }
        // OpenGL ES has no such switch and uses the shader's gl_PointSize anyway.
        if (!QOpenGLContext::currentContext()->isOpenGLES()) {
            gl.glEnable(kProgramPointSize);
        }
    }
    gl.glViewport(0, 0, width_px, height_px);
    gl.glClearColor(1, 1, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program_->bind();
    // Maps x = aspect to 1, the right edge, so that circles stay round.
    program_->setUniformValue("scale", 1.0f / aspect_, 1.0f);
    program_->setUniformValue("point_size", point_size_);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    // Lines first, so that the points end up on top of the rays.
    for (const auto& [array, mode] :
         {std::pair{&lines_, GL_LINES}, std::pair{&points_, GL_POINTS}}) {
        // The pointers lead straight into the vectors, which must not change before glDrawArrays
        // has read them.
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, array->data());
        gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, array->data() + 2);
        gl.glDrawArrays(mode, 0, static_cast<GLsizei>(array->size() / kFloatsPerVertex));
    }
    gl.glDisableVertexAttribArray(0);
    gl.glDisableVertexAttribArray(1);
    program_->release();
    return true;
}
