#include "PyxDrawWidget.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "coordinates/Angle.h"
#include "coordinates/Position.h"
#include "coordinates/Truncate.h"
#include "coordinates/rangesToPoints.h"
#include "sensor/RangeSensor.h"

using vlo::Point;

namespace {

// The world extent of the range arcs and of the blind-sector borders [mm].
constexpr long kArcStepMm = 1000;
constexpr long kArcMaxMm = 30000;
constexpr int kArcFirstDeg = -45;
constexpr int kArcLastDeg = 225;
constexpr int kArcStepDeg = 2;

const Color kIntensityColor(1.0, 0.0, 1.0, 0.7);

// timestamp - period without overflow: saturates at the limits of long.
long oldestKept(long timestamp, int period) {
    long limit = 0;
    if (__builtin_sub_overflow(timestamp, static_cast<long>(period), &limit)) {
        return (period > 0) ? LONG_MIN : LONG_MAX;
    }
    return limit;
}

}  // namespace

struct PyxDrawWidget::pImpl {
    PyxDrawWidget* widget_;
    double x_offset_ = 0.0;
    double y_offset_ = 0.0;
    double zoom_ratio_ = kDefaultZoomRatio;
    int draw_lines_ = 1;
    int draw_period_ = 0;
    std::deque<DrawData> draw_data_;
    int width_ = 100;
    int height_ = 100;
    Color clear_color_{1.0, 1.0, 1.0, 1.0};
    vlo::Position<long> position_{0, 0, vlo::Angle::fromDegrees(90)};
    int mouse_x_ = 0;
    int mouse_y_ = 0;
    bool dragging_ = false;
    Color draw_color_{0.2, 0.2, 1.0, 0.6};

    // Functions of the widget's current context; null without a context that
    // offers the fixed pipeline.
    QOpenGLFunctions_1_1* gl_ = nullptr;

    explicit pImpl(PyxDrawWidget* widget) : widget_(widget) {}

    // Records are kept sorted by timestamp and bounded: a timestamp that goes
    // backwards (a sensor clock that wrapped, a new sensor) first drops the
    // records newer than it, then the usual rule drops the ones too old.
    void dropRecords(long timestamp) {
        while (!draw_data_.empty() && draw_data_.back().timestamp > timestamp) {
            draw_data_.pop_back();
        }
        const long oldest = oldestKept(timestamp, draw_period_);
        while (!draw_data_.empty() && draw_data_.front().timestamp < oldest) {
            draw_data_.pop_front();
        }
    }

    void append(std::vector<Point<long>>& points, long timestamp, const Color& color) {
        DrawData data;
        data.points.swap(points);
        data.timestamp = timestamp;
        data.color = color;
        draw_data_.push_back(std::move(data));
    }

    void setProjection() {
        const double aspect = static_cast<double>(width_) / height_;
        gl_->glMatrixMode(GL_PROJECTION);
        gl_->glLoadIdentity();
        gl_->glOrtho(-aspect, aspect, -1.0, 1.0, -2147483648.0, 2147483647.0);
        gl_->glMatrixMode(GL_MODELVIEW);
    }

    void drawGrid(double s, double ox, double oy) {
        const double ratio = zoom_ratio_;
        const double aspect = static_cast<double>(width_) / height_;
        const int hw = width_ / 2;
        const int hh = height_ / 2;
        const long x_min = vlo::truncateToLong(-hw * ratio - x_offset_);
        const long x_max = vlo::truncateToLong(hw * ratio - x_offset_);
        const long y_min = vlo::truncateToLong(-hh * ratio - y_offset_);
        const long y_max = vlo::truncateToLong(hh * ratio - y_offset_);

        for (const GridLevel& level : gridLevels(ratio)) {
            const long spacing = level.spacing;
            gl_->glColor4d(level.grey, level.grey, level.grey, level.alpha);
            gl_->glBegin(GL_LINES);
            for (long k = x_min / spacing - 1; k <= x_max / spacing; ++k) {
                const double x = static_cast<double>(k * spacing) * s + ox;
                gl_->glVertex2d(x, -1.0);
                gl_->glVertex2d(x, 1.0);
            }
            for (long k = y_min / spacing - 1; k <= y_max / spacing; ++k) {
                const double y = static_cast<double>(k * spacing) * s + oy;
                gl_->glVertex2d(-aspect, y);
                gl_->glVertex2d(aspect, y);
            }
            gl_->glEnd();
        }

        // Axes and the borders of the blind sector below the sensor.
        gl_->glColor3d(0.3, 0.3, 0.3);
        gl_->glBegin(GL_LINES);
        gl_->glVertex2d(ox, -1.0);
        gl_->glVertex2d(ox, 1.0);
        gl_->glVertex2d(-aspect, oy);
        gl_->glVertex2d(aspect, oy);
        gl_->glVertex2d(ox, oy);
        gl_->glVertex2d(-kArcMaxMm * s + ox, -kArcMaxMm * s + oy);
        gl_->glVertex2d(ox, oy);
        gl_->glVertex2d(kArcMaxMm * s + ox, -kArcMaxMm * s + oy);
        gl_->glEnd();

        // Range arcs over the field of view, the gap at the bottom.
        for (long radius = 0; radius <= kArcMaxMm; radius += kArcStepMm) {
            const double r = static_cast<double>(radius) * s;
            gl_->glBegin(GL_LINE_STRIP);
            for (int deg = kArcFirstDeg; deg <= kArcLastDeg; deg += kArcStepDeg) {
                const double a = vlo::Angle::fromDegrees(deg).radians();
                gl_->glVertex2d(r * std::cos(a) + ox, r * std::sin(a) + oy);
            }
            gl_->glEnd();
        }
    }

    void paint() {
        const double ratio = zoom_ratio_;
        const double s = (1.0 / ratio) / (height_ * 0.5);
        const double ox = x_offset_ * s;
        const double oy = y_offset_ * s;

        gl_->glClearColor(clear_color_.red, clear_color_.green, clear_color_.blue,
                          clear_color_.alpha);
        gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        setProjection();
        gl_->glLoadIdentity();

        drawGrid(s, ox, oy);

        if (draw_lines_ == 1) {
            gl_->glBegin(GL_LINES);
            for (const DrawData& data : draw_data_) {
                gl_->glColor4d(data.color.red, data.color.green, data.color.blue, data.color.alpha);
                for (const Point<long>& p : data.points) {
                    gl_->glVertex2d(ox, oy);
                    gl_->glVertex2d(static_cast<double>(p.x) * s + ox,
                                    static_cast<double>(p.y) * s + oy);
                }
            }
            gl_->glEnd();
        }

        gl_->glColor3d(1.0, 0.0, 0.0);
        gl_->glPointSize(static_cast<GLfloat>(pointSize(ratio)));
        gl_->glBegin(GL_POINTS);
        for (const DrawData& data : draw_data_) {
            for (const Point<long>& p : data.points) {
                gl_->glVertex2d(static_cast<double>(p.x) * s + ox,
                                static_cast<double>(p.y) * s + oy);
            }
        }
        gl_->glEnd();
    }
};

PyxDrawWidget::PyxDrawWidget(QWidget* parent)
    : QOpenGLWidget(parent), pimpl(std::make_unique<pImpl>(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(100, 100);
    setMouseTracking(true);
}

// The function table belongs to the context, which the base class destroys.
PyxDrawWidget::~PyxDrawWidget() = default;

double PyxDrawWidget::zoomRatio() const {
    return pimpl->zoom_ratio_;
}

void PyxDrawWidget::setZoomRatio(double ratio) {
    pimpl->zoom_ratio_ = ratio;
    redraw();
}

void PyxDrawWidget::zoom(int steps) {
    setZoomRatio(zoomedRatio(zoomRatio(), steps));
}

void PyxDrawWidget::initializeView() {
    pimpl->x_offset_ = 0.0;
    pimpl->y_offset_ = 0.0;
    pimpl->zoom_ratio_ = kDefaultZoomRatio;
    redraw();
}

void PyxDrawWidget::clear() {
    pimpl->draw_data_.clear();
    redraw();
}

void PyxDrawWidget::redraw() {
    repaint();
}

void PyxDrawWidget::setDrawColor(const Color& color) {
    pimpl->draw_color_ = color;
}

Color PyxDrawWidget::drawColor() const {
    return pimpl->draw_color_;
}

bool PyxDrawWidget::setPointData(std::vector<Point<long>>& points, long timestamp) {
    if (points.empty()) {
        return false;
    }
    pimpl->dropRecords(timestamp);
    pimpl->append(points, timestamp, pimpl->draw_color_);
    return true;
}

bool PyxDrawWidget::setRangeData(const std::vector<long>& ranges, vlo::RangeSensor& sensor,
                                 long timestamp) {
    std::vector<Point<long>> points;
    vlo::rangesToPoints(points, sensor, ranges, pimpl->position_, -1);
    return setPointData(points, timestamp);
}

bool PyxDrawWidget::setIntensityData(const std::vector<long>& intensities, vlo::RangeSensor& sensor,
                                     long timestamp) {
    std::vector<Point<long>> points;
    vlo::rangesToPoints(points, sensor, intensities, pimpl->position_, INT_MAX);
    if (points.empty()) {
        return false;
    }
    // Dropping here too keeps the queue bounded when the scans bring
    // intensities but no valid range: the records of this tick stay.
    pimpl->dropRecords(timestamp);
    pimpl->append(points, timestamp, kIntensityColor);
    return true;
}

void PyxDrawWidget::setDrawLines(int mode) {
    pimpl->draw_lines_ = mode;
}

int PyxDrawWidget::drawLines() const {
    return pimpl->draw_lines_;
}

void PyxDrawWidget::setDrawPeriod(int msec) {
    pimpl->draw_period_ = msec;
}

int PyxDrawWidget::drawPeriod() const {
    return pimpl->draw_period_;
}

const std::deque<DrawData>& PyxDrawWidget::drawData() const {
    return pimpl->draw_data_;
}

double PyxDrawWidget::xOffset() const {
    return pimpl->x_offset_;
}

double PyxDrawWidget::yOffset() const {
    return pimpl->y_offset_;
}

double PyxDrawWidget::zoomedRatio(double ratio, int steps) {
    const double zoomed = ratio * std::pow(1.1, steps);
    if (std::isnan(zoomed)) {
        return kDefaultZoomRatio;
    }
    return std::clamp(zoomed, kMinZoomRatio, kMaxZoomRatio);
}

int PyxDrawWidget::wheelSteps(int angle_delta) {
    return (angle_delta / 8) / 15;
}

double PyxDrawWidget::pointSize(double ratio) {
    return std::max(1.4, 1.4 / ratio);
}

std::vector<PyxDrawWidget::GridLevel> PyxDrawWidget::gridLevels(double ratio) {
    struct Level {
        double threshold;
        int spacing;
        double grey;
    };
    static const Level levels[] = {{4.0, 10, 0.8}, {16.0, 100, 0.6}, {32.0, 1000, 0.3}};

    std::vector<GridLevel> shown;
    for (const Level& level : levels) {
        if (ratio <= level.threshold) {
            shown.push_back({level.spacing, level.grey, 1.0 - ratio / level.threshold});
        }
    }
    return shown;
}

PyxDrawWidget::ViewPosition PyxDrawWidget::worldPosition(int x, int y, int width, int height,
                                                         double ratio, double x_offset,
                                                         double y_offset) {
    if (x < 0 || x >= width || y < 0 || y >= height) {
        return {false, -1, -1};
    }
    return {true, vlo::truncateToLong((x - width / 2) * ratio - x_offset),
            vlo::truncateToLong((height / 2 - y) * ratio - y_offset)};
}

void PyxDrawWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    pimpl->dragging_ = true;
    pimpl->mouse_x_ = at.x();
    pimpl->mouse_y_ = at.y();
}

void PyxDrawWidget::mouseReleaseEvent(QMouseEvent*) {
    pimpl->dragging_ = false;
    redraw();
}

void PyxDrawWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int x = at.x();
    const int y = at.y();
    if (pimpl->dragging_) {
        pimpl->x_offset_ += (x - pimpl->mouse_x_) * pimpl->zoom_ratio_;
        pimpl->y_offset_ -= (y - pimpl->mouse_y_) * pimpl->zoom_ratio_;
        pimpl->mouse_x_ = x;
        pimpl->mouse_y_ = y;
    }
    const ViewPosition p = worldPosition(x, y, pimpl->width_, pimpl->height_, pimpl->zoom_ratio_,
                                         pimpl->x_offset_, pimpl->y_offset_);
    emit position(p.active, p.x_mm, p.y_mm);
}

void PyxDrawWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    zoom(wheelSteps(event->angleDelta().y()));
}

void PyxDrawWidget::initializeGL() {
    // Called again with a new context when the widget moves to another
    // window.
    pimpl->gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(context());
    if (!pimpl->gl_ || !pimpl->gl_->initializeOpenGLFunctions()) {
        pimpl->gl_ = nullptr;
        return;
    }
    QOpenGLFunctions_1_1* gl = pimpl->gl_;
    const Color& c = pimpl->clear_color_;
    gl->glClearColor(c.red, c.green, c.blue, c.alpha);
    gl->glEnable(GL_CULL_FACE);
    gl->glEnable(GL_TEXTURE_2D);
    gl->glEnable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void PyxDrawWidget::resizeGL(int width, int height) {
    // width and height are device-independent pixels: the mouse arithmetic
    // works in them, the viewport needs device pixels.
    pimpl->width_ = std::max(width, 1);
    pimpl->height_ = std::max(height, 1);
    if (!pimpl->gl_) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    pimpl->gl_->glViewport(0, 0, static_cast<GLsizei>(std::lround(width * dpr)),
                           static_cast<GLsizei>(std::lround(height * dpr)));
    pimpl->setProjection();
}

void PyxDrawWidget::paintGL() {
    if (pimpl->gl_) {
        pimpl->paint();
    }
}
