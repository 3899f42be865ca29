/*
 * Keeps a queue of timestamped point records together with pan, zoom and view size, and turns them
 * into a ScanScene when the native window asks for a frame. The data setters convert a scan, drop
 * outdated records and append the new one without drawing, so a caller feeds its data first and
 * then calls redraw(). Mouse drags shift the pan, the wheel changes the zoom, and both work on the
 * same state that buildScene() copies into the next picture.
 */
#include "PyxDrawWidget.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ScanViewWindow.h"
#include "coordinates/Angle.h"
#include "coordinates/Position.h"
#include "coordinates/Truncate.h"
#include "coordinates/rangesToPoints.h"
#include "sensor/RangeSensor.h"

using vlo::Point;

namespace {

const Color kIntensityColor(1.0, 0.0, 1.0, 0.7);

// timestamp - period without overflow: saturates at the limits of long.
long oldestKept(long timestamp, int period) {
    long limit = 0;
    if (__builtin_sub_overflow(timestamp, static_cast<long>(period), &limit)) {
        // Subtracting a positive period can only overflow downwards, a negative one only upwards.
        // With LONG_MIN as the limit no record counts as too old.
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
    // In device-independent pixels; these values hold until the first resize or grab.
    int width_ = 100;
    int height_ = 100;
    Color clear_color_{1.0, 1.0, 1.0, 1.0};
    // The 90 degree heading turns the sensor's front step to point up the y axis.
    vlo::Position<long> position_{0, 0, vlo::Angle::fromDegrees(90)};
    int mouse_x_ = 0;
    int mouse_y_ = 0;
    bool dragging_ = false;
    Color draw_color_{0.2, 0.2, 1.0, 0.6};

    // The picture of the next frame, rebuilt for every frame drawn.
    ScanScene scene_;
    // Owned by the container, which the widget owns; deleted first.
    ScanViewWindow* window_ = nullptr;
    QWidget* container_ = nullptr;
    // In place of the picture when OpenGL cannot run.
    QLabel* failure_ = nullptr;
    // Above the picture while the records are stale.
    QLabel* stale_ = nullptr;

    explicit pImpl(PyxDrawWidget* widget) : widget_(widget) {}

    // Records are kept sorted by timestamp and bounded: a timestamp that goes
    // backwards (a sensor clock that wrapped, a new sensor) first drops the
    // records newer than it, then the usual rule drops the ones too old.
    void dropRecords(long timestamp) {
        // With records at 100, 200 and 300, a period of 100 and a new timestamp of 250, this loop
        // drops 300, the limit becomes 150 and the second loop drops 100. Both comparisons are
        // strict, so records of an equal timestamp stay and the ranges and intensities of one tick
        // can stand together.
        while (!draw_data_.empty() && draw_data_.back().timestamp > timestamp) {
            draw_data_.pop_back();
        }
        const long oldest = oldestKept(timestamp, draw_period_);
        while (!draw_data_.empty() && draw_data_.front().timestamp < oldest) {
            draw_data_.pop_front();
        }
    }

    // Call dropRecords() with the same timestamp first: appending at the back keeps the queue
    // sorted only when nothing newer is left in it. The swap hands the points over without copying
    // them.
    void append(std::vector<Point<long>>& points, long timestamp, const Color& color) {
        DrawData data;
        data.points.swap(points);
        data.timestamp = timestamp;
        data.color = color;
        draw_data_.push_back(std::move(data));
    }

    const ScanScene& buildScene() {
        ScanScene::View view;
        view.width = width_;
        view.height = height_;
        view.ratio = zoom_ratio_;
        view.x_offset = x_offset_;
        view.y_offset = y_offset_;
        view.rays = draw_lines_ == 1;
        view.background = clear_color_;
        scene_.build(view, draw_data_);
        return scene_;
    }

    void showFailure(const QString& reason) {
        const QString text = PyxDrawWidget::tr("The scan view cannot draw: %1").arg(reason);
        // The reason goes through "%s" so that a percent sign in it is not taken as a format
        // specifier.
        qWarning("%s", qPrintable(text));
        failure_->setText(text);
        container_->hide();
        failure_->show();
    }
};

PyxDrawWidget::PyxDrawWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(100, 100);
    // Without tracking, move events come only while a button is held, and position() would not
    // follow a hovering mouse.
    setMouseTracking(true);

    pImpl* p = pimpl.get();
    // The callback holds the bare pImpl pointer, so the window must not outlive pimpl.
    p->window_ = new ScanViewWindow([p]() -> const ScanScene& { return p->buildScene(); }, this);
    // The container takes ownership of the window, so deleting the container deletes the window
    // too.
    p->container_ = QWidget::createWindowContainer(p->window_, this);
    p->container_->setFocusPolicy(Qt::NoFocus);
    p->failure_ = new QLabel(this);
    p->failure_->setAlignment(Qt::AlignCenter);
    p->failure_->setWordWrap(true);
    p->failure_->hide();
    p->stale_ = new QLabel(this);
    p->stale_->setObjectName(QStringLiteral("stale_label_"));
    p->stale_->setAlignment(Qt::AlignCenter);
    p->stale_->setWordWrap(true);
    p->stale_->setStyleSheet(QStringLiteral("background: #606060; color: white; padding: 2px;"));
    p->stale_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    p->stale_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(p->stale_);
    layout->addWidget(p->container_);
    layout->addWidget(p->failure_);
    connect(p->window_, &ScanViewWindow::unusable, this,
            [p](const QString& reason) { p->showFailure(reason); });
}

// The window calls back into the state for every frame: it goes first.
PyxDrawWidget::~PyxDrawWidget() {
    // Left to the QWidget base destructor, the container would be deleted only after pimpl is
    // gone, while its window still held a callback into that state.
    delete pimpl->container_;
}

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
    // setStale() takes an empty caption to mean that nothing is dimmed yet, so the text must be
    // emptied here for the next mark to dim the new records.
    pimpl->stale_->clear();
    pimpl->stale_->hide();
    redraw();
}

void PyxDrawWidget::setStale(const QString& caption) {
    if (caption.isEmpty()) {
        pimpl->stale_->clear();
        pimpl->stale_->hide();
        return;
    }
    // Grey of the same lightness, half as opaque: still readable, plainly
    // not live. Once: a second mark only changes the caption.
    if (pimpl->stale_->text().isEmpty()) {
        for (DrawData& record : pimpl->draw_data_) {
            Color& c = record.color;
            // Weighted by how bright each channel looks: the default ray colour (0.2, 0.2, 1.0,
            // alpha 0.6) gives 0.06 + 0.118 + 0.11 = 0.288 grey at alpha 0.3.
            const double grey = 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue;
            c = Color(grey, grey, grey, c.alpha * 0.5);
        }
    }
    pimpl->stale_->setText(caption);
    pimpl->stale_->show();
    redraw();
}

QString PyxDrawWidget::staleCaption() const {
    return pimpl->stale_->text();
}

void PyxDrawWidget::redraw() {
    pimpl->window_->render();
}

// A hidden widget has its size but no resize event yet; the grab draws at
// that size and the mouse arithmetic follows it, as after a resize.
QImage PyxDrawWidget::grabFramebuffer() {
    pimpl->width_ = std::max(width(), 1);
    pimpl->height_ = std::max(height(), 1);
    return pimpl->window_->grab(pimpl->width_, pimpl->height_);
}

bool PyxDrawWidget::isValid() const {
    return pimpl->window_->isValid();
}

QString PyxDrawWidget::glFailure() const {
    return QString::fromStdString(pimpl->window_->what());
}

ScanViewWindow* PyxDrawWidget::glWindow() const {
    return pimpl->window_;
}

void PyxDrawWidget::setDrawColor(const Color& color) {
    pimpl->draw_color_ = color;
}

Color PyxDrawWidget::drawColor() const {
    return pimpl->draw_color_;
}

bool PyxDrawWidget::setPointData(std::vector<Point<long>>& points, long timestamp) {
    // Returning before dropRecords() means a scan without points does not age out the picture
    // already shown.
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
    // INT_MAX lifts the upper limit: intensities are not distances, so the sensor's maximum
    // distance must not cut them off.
    vlo::rangesToPoints(points, sensor, intensities, pimpl->position_, INT_MAX);
    if (points.empty()) {
        return false;
    }
    // Dropping here too keeps the queue bounded when the scans bring
    // intensities but no valid range: the records of this tick stay.
    pimpl->dropRecords(timestamp);
    // Appended directly because setPointData() would give the record the current draw colour.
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
    // Takes effect when the next record is added; nothing is dropped here.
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
    // std::clamp does not catch NaN, which arises for example when a ratio of 0 meets a power that
    // overflowed to infinity. Otherwise 20 becomes 22 after one step, and 480 is held at 500
    // instead of reaching 528.
    if (std::isnan(zoomed)) {
        return kDefaultZoomRatio;
    }
    return std::clamp(zoomed, kMinZoomRatio, kMaxZoomRatio);
}

int PyxDrawWidget::wheelSteps(int angle_delta) {
    // Qt reports eighths of a degree: 120 / 8 = 15 degrees, one step, and -240 gives -2. Integer
    // division cuts towards zero, so 100 gives 0, and the remainder is not carried over to the
    // next event.
    return (angle_delta / 8) / 15;
}

double PyxDrawWidget::pointSize(double ratio) {
    return ScanScene::pointSize(ratio);
}

std::vector<PyxDrawWidget::GridLevel> PyxDrawWidget::gridLevels(double ratio) {
    return ScanScene::gridLevels(ratio);
}

PyxDrawWidget::ViewPosition PyxDrawWidget::worldPosition(int x, int y, int width, int height,
                                                         double ratio, double x_offset,
                                                         double y_offset) {
    // Pixels run from 0 to width - 1 and height - 1. Since -1 is also a possible coordinate inside
    // the view, callers must test active and not the values.
    if (x < 0 || x >= width || y < 0 || y >= height) {
        return {false, -1, -1};
    }
    // Pixel rows grow downwards and world y upwards, hence the reversed difference. In a 100 x 100
    // view at ratio 20 without pan, pixel (60, 40) is (200, 200) mm. The pan is subtracted because
    // drawing adds it.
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
    // Moves change the pan without drawing, so this frame shows where the drag ended even when no
    // new scan triggers one.
    redraw();
}

void PyxDrawWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int x = at.x();
    const int y = at.y();
    if (pimpl->dragging_) {
        // At ratio 20 a move of 5 pixels to the right adds 100 mm. Storing the mouse position
        // afterwards makes each move count only its own distance, and the world point under the
        // cursor stays the same during a drag.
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
    // An accepted event is not passed on to the parent, which might scroll on it.
    event->accept();
    zoom(wheelSteps(event->angleDelta().y()));
}

// The mouse arithmetic works in device-independent pixels, the size of the
// widget (which the window fills); the window draws in device pixels.
void PyxDrawWidget::resizeEvent(QResizeEvent* event) {
    // At least one pixel each way, so the view size handed to the scene is never zero.
    pimpl->width_ = std::max(event->size().width(), 1);
    pimpl->height_ = std::max(event->size().height(), 1);
    QWidget::resizeEvent(event);
}
