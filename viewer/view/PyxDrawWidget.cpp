/*
 * Keeps recent scans as records in world millimetres and draws them through an embedded OpenGL
 * window, with zoom, drag, hover, ruler and fit on top. Incoming values are turned into points at
 * the sensor's current placement, stored in a time-sorted queue, and read back when the window
 * calls for a frame. The setters of scan data store without drawing, so the caller follows them
 * with redraw(). Intensities reach a range record only if they were set before it with the same
 * timestamp. Stored points depend on the pose and the front's direction, so a change of either
 * empties the queue.
 */
#include "view/PyxDrawWidget.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "coordinates/Angle.h"
#include "coordinates/Position.h"
#include "coordinates/Truncate.h"
#include "coordinates/rangesToPoints.h"
#include "scan/ScanGeometry.h"
#include "view/IntensityColourMap.h"
#include "view/ScanMarks.h"
#include "view/ScanViewWindow.h"

using vlo::Point;

namespace {

// For the separate intensity records, which are made only while the intensity colour mode is off.
const Color kIntensityColor(1.0, 0.0, 1.0, 0.7);
constexpr double kHalfPi = 1.5707963267948966;
// "Fit scan" leaves this share of the view around the scan's extent.
constexpr double kFitMargin = 1.1;

// The steps of the values rangesToPoints() turns into points, in its order.
std::vector<int> stepsOfPoints(const std::vector<long>& ranges, const vlo::ScanGeometry& geometry) {
    // The test must accept the same values as rangesToPoints(), because entry i here is taken as
    // the step of point i. If the middle one of three values is not a measurement, the result is
    // 0, 2.
    std::vector<int> steps;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (geometry.measures(ranges[i])) {
            steps.push_back(static_cast<int>(i));
        }
    }
    return steps;
}

// timestamp - period without overflow: saturates at the limits of long.
long oldestKept(long timestamp, int period) {
    // A plain subtraction could overflow, which is undefined for signed numbers. 1000 with a
    // period of 200 gives 800. Below the limit the result is LONG_MIN, so no record counts as too
    // old; a negative period that overflows upwards gives LONG_MAX.
    long limit = 0;
    if (__builtin_sub_overflow(timestamp, static_cast<long>(period), &limit)) {
        return (period > 0) ? LONG_MIN : LONG_MAX;
    }
    return limit;
}

}  // namespace

// The widget's whole state, also read by the window's callbacks through a plain pointer. It
// therefore has to outlive the window.
struct PyxDrawWidget::pImpl {
    PyxDrawWidget* widget_;
    // World millimetres added before scaling: the view's centre shows the world point (-x_offset_,
    // -y_offset_).
    double x_offset_ = 0.0;
    double y_offset_ = 0.0;
    // Millimetres per pixel, so a larger ratio shows a larger area.
    double zoom_ratio_ = kDefaultZoomRatio;
    int draw_lines_ = 1;
    // How many milliseconds of records stay behind the newest one; 0 keeps only those with the
    // newest timestamp.
    int draw_period_ = 0;
    std::deque<DrawData> draw_data_;
    int width_ = 100;
    int height_ = 100;
    Color clear_color_{1.0, 1.0, 1.0, 1.0};
    // Derived from pose_ and forward_, rounded to whole millimetres. placeSensor() has to run
    // after either changes, or new scans land at the old place.
    vlo::Position<long> position_{0, 0, vlo::Angle::fromDegrees(90)};
    int mouse_x_ = 0;
    int mouse_y_ = 0;
    bool dragging_ = false;
    Color draw_color_{0.2, 0.2, 1.0, 0.6};

    // The picture of the next frame, rebuilt for every frame drawn.
    ScanScene scene_;
    // Inspecting: the newest scan point by point, the marks over it, the
    // intensities kept for the range record of their timestamp.
    ScanReadout readout_;
    ScanMarks marks_;
    // At most one of the two colour modes is on; each setter switches the other off.
    bool intensity_colours_ = false;
    bool range_colours_ = false;
    bool colour_range_held_ = false;
    bool held_range_set_ = false;  // the held ends are known
    // In pixels; 0 means that the size follows the zoom.
    double point_size_ = 0.0;
    double forward_ = kHalfPi;  // the front's screen angle [rad]
    std::vector<long> intensities_;
    long intensities_timestamp_ = 0;
    bool has_intensities_ = false;
    bool legend_ = false;
    // The ends of the colour scale. They are meaningful while legend_ is on or held_range_set_ is
    // true.
    long legend_min_ = 0;
    long legend_max_ = 0;
    // NaN means no border. Adding a turn to NaN leaves NaN, so the code that rotates the borders
    // needs no check.
    double border_first_ = std::nan("");  // screen angles [rad]
    double border_last_ = std::nan("");
    vlo::SensorPose pose_;  // of the records' sensor
    // The further sensors' keys, in the order of sensor_layers_ after its
    // first entry (the records' sensor's marks, while there are further
    // sensors).
    std::vector<std::string> other_keys_;
    // Either empty together with other_keys_ or exactly one entry longer: the layer of key i is
    // entry i + 1.
    std::vector<SensorLayer> sensor_layers_;
    ScanReadout::Hit hovered_;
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
        // Both comparisons are strict, so an intensity and a range record of one scan can stand
        // side by side. With records at 100, 200 and 300, a period of 100 and a new timestamp of
        // 250, first 300 goes, then 100 (older than 150), and 200 stays.
        while (!draw_data_.empty() && draw_data_.back().timestamp > timestamp) {
            draw_data_.pop_back();
        }
        const long oldest = oldestKept(timestamp, draw_period_);
        while (!draw_data_.empty() && draw_data_.front().timestamp < oldest) {
            draw_data_.pop_front();
        }
    }

    // Takes the points by swapping, which leaves the caller's vector empty. dropRecords() has to
    // run first with the same timestamp, otherwise the queue loses its order.
    void append(std::vector<Point<long>>& points, long timestamp, const Color& color) {
        DrawData data;
        data.points.swap(points);
        data.timestamp = timestamp;
        data.color = color;
        draw_data_.push_back(std::move(data));
    }

    ScanScene::View currentView() const {
        ScanScene::View view;
        view.width = width_;
        view.height = height_;
        view.ratio = zoom_ratio_;
        view.x_offset = x_offset_;
        view.y_offset = y_offset_;
        view.rays = draw_lines_ == kRaysAndPoints || draw_lines_ == kRaysOnly;
        // Points are drawn in every mode but rays only, so an unknown mode value still shows the
        // scan.
        view.points = draw_lines_ != kRaysOnly;
        view.point_size = point_size_;
        view.background = clear_color_;
        view.border_first = border_first_;
        view.border_last = border_last_;
        view.period = draw_period_;
        const Point<double> origin = sensorOrigin();
        view.sensor_x = origin.x;
        view.sensor_y = origin.y;
        return view;
    }

    // Called by the window for a frame. The result refers to scene_ and is overwritten by the next
    // call.
    const ScanScene& buildScene() {
        scene_.build(currentView(), draw_data_, &marks_, &sensor_layers_);
        return scene_;
    }

    // A pose's origin in the world [mm]: the robot's x axis along the
    // front's screen angle.
    Point<double> worldOf(const vlo::SensorPose& pose) const {
        // A rotation by the front's angle. With the front up (90 degrees), a pose at x = 1000, y =
        // 200 lies at about (-200, 1000): ahead is up and the robot's left is left on the screen.
        const double c = std::cos(forward_);
        const double s = std::sin(forward_);
        return {pose.xMm() * c - pose.yMm() * s, pose.xMm() * s + pose.yMm() * c};
    }
    Point<double> sensorOrigin() const { return worldOf(pose_); }

    // The records' sensor as rangesToPoints() places it.
    void placeSensor() {
        // The position is rounded for the integer points, while the marks use the unrounded
        // origin. The heading is the front's angle plus the sensor's own yaw.
        const Point<double> origin = sensorOrigin();
        position_ = vlo::Position<long>{std::lround(origin.x), std::lround(origin.y),
                                        vlo::Angle::fromRadians(forward_ + pose_.yawRadians())};
    }

    // The records' sensor's marks lead the sensor layers while there are
    // further sensors.
    void refreshOwnMarks() {
        // Without further sensors even the own entry goes. A caller that adds the first one must
        // therefore store its key before calling this.
        if (other_keys_.empty()) {
            sensor_layers_.clear();
            return;
        }
        SensorLayer own;
        const Point<double> origin = sensorOrigin();
        own.origin_x = origin.x;
        own.origin_y = origin.y;
        own.heading = forward_ + pose_.yawRadians();
        own.colour = Color(1.0, 0.0, 0.0, 1.0);
        // An existing first entry is replaced in place, so the layers behind it keep their
        // indices.
        if (sensor_layers_.empty()) {
            sensor_layers_.push_back(std::move(own));
        } else {
            sensor_layers_.front() = std::move(own);
        }
    }

    void paintOverlay(QPainter& painter) {
        ScanOverlay::Input in;
        in.view = currentView();
        in.font = widget_->font();
        in.legend = legend_;
        in.legend_title =
            range_colours_ ? PyxDrawWidget::tr("Range [mm]") : PyxDrawWidget::tr("Intensity");
        in.legend_min = legend_min_;
        in.legend_max = legend_max_;
        // A ruler with only its start set is not passed on to be painted; the end has no valid
        // position yet.
        in.ruler = marks_.ruler_started && marks_.ruler_done;
        in.ruler_start = marks_.ruler_start;
        in.ruler_end = marks_.ruler_end;
        ScanOverlay::paint(painter, in);
    }

    // The world position [mm] under a pixel, unrounded.
    ScanMarks::WorldPoint worldAt(int x, int y) const {
        // Pixel rows grow downwards and world y upwards, hence the reversed difference. In a 100
        // by 100 view at ratio 10 without offsets, pixel (60, 40) is (100, 100) mm. The halves are
        // integer divisions, as in zoomAbout() and worldPosition(), so that all three agree on the
        // centre.
        return {(x - width_ / 2) * zoom_ratio_ - x_offset_,
                (height_ / 2 - y) * zoom_ratio_ - y_offset_};
    }

    // The search radius is a fixed number of pixels turned into millimetres, so picking feels the
    // same at every zoom.
    ScanReadout::Hit pick(int x, int y) const {
        const ScanMarks::WorldPoint at = worldAt(x, y);
        return readout_.nearest(at.x, at.y, kPickPixels * zoom_ratio_);
    }

    // The intensities kept for a range record of this timestamp.
    const std::vector<long>* intensitiesFor(long timestamp) const {
        // Null when the kept values belong to another scan, so that a range record never gets
        // foreign intensities.
        return has_intensities_ && intensities_timestamp_ == timestamp ? &intensities_ : nullptr;
    }

    // In colour mode: one colour-map entry per point, from the scan's
    // weakest to its strongest value (or within the held ends); sets the
    // legend. values: the intensities or the ranges, by step.
    std::vector<std::uint8_t> shadesOf(const std::vector<int>& steps,
                                       const std::vector<long>& values, bool ranges) {
        std::vector<std::uint8_t> shades;
        // Held ends that are already known skip the search and keep the colours comparable from
        // scan to scan.
        if (!(colour_range_held_ && held_range_set_)) {
            long low = 0;
            long high = 0;
            if (!(ranges ? rangeSpan(steps, values, low, high)
                         : readout_.intensityRange(low, high))) {
                // Without a single usable value there is no scale: the empty result leaves the
                // points in the view's plain colour.
                legend_ = false;
                return shades;
            }
            legend_min_ = low;
            legend_max_ = high;
            // While holding, the first scan with a span fixes the ends for the later ones.
            // Otherwise this stays false and every scan sets its own.
            held_range_set_ = colour_range_held_;
        }
        legend_ = true;
        shades.reserve(steps.size());
        for (const int step : steps) {
            const auto at = static_cast<std::size_t>(step);
            // A step past the end of the values takes the low end instead of being skipped,
            // because there must be one shade per point.
            const long v = at < values.size() ? values[at] : legend_min_;
            shades.push_back(static_cast<std::uint8_t>(
                IntensityColourMap::indexOf(v, legend_min_, legend_max_)));
        }
        return shades;
    }

    // The nearest and farthest range of the points' steps; false without one.
    static bool rangeSpan(const std::vector<int>& steps, const std::vector<long>& ranges, long& low,
                          long& high) {
        // The first value seeds both ends, so no artificial start value can win. On false, low and
        // high are left as they were.
        bool any = false;
        for (const int step : steps) {
            const auto at = static_cast<std::size_t>(step);
            if (at >= ranges.size()) {
                continue;
            }
            const long v = ranges[at];
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
        return any;
    }

    void rulerClick(int x, int y) {
        // A click close enough to a scan point snaps to that point; otherwise the ruler takes the
        // exact position under the mouse.
        const ScanReadout::Hit hit = pick(x, y);
        const ScanMarks::WorldPoint at =
            hit.found ? ScanMarks::WorldPoint(hit.x_mm, hit.y_mm) : worldAt(x, y);
        // Clicks alternate: the first sets the start, the second the end, and a third begins a new
        // ruler.
        if (!marks_.ruler_started || marks_.ruler_done) {
            marks_.ruler_started = true;
            marks_.ruler_done = false;
            marks_.ruler_start = at;
        } else {
            marks_.ruler_done = true;
            marks_.ruler_end = at;
        }
    }

    double rulerLength() const {
        // Negative stands for no complete ruler, since 0 is a possible length when both clicks hit
        // the same point.
        if (!marks_.ruler_started || !marks_.ruler_done) {
            return -1.0;
        }
        return std::hypot(marks_.ruler_end.x - marks_.ruler_start.x,
                          marks_.ruler_end.y - marks_.ruler_start.y);
    }

    // Swaps the picture for the message within the same layout; nothing in this class swaps it
    // back.
    void showFailure(const QString& reason) {
        const QString text = PyxDrawWidget::tr("The scan view cannot draw: %1").arg(reason);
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
    // Without tracking, move events come only while a button is down, and the position and the
    // hovered point would not follow a free mouse.
    setMouseTracking(true);

    // The callbacks hold this raw pointer. That works because the state keeps its address for the
    // widget's lifetime and the destructor deletes the window first.
    pImpl* p = pimpl.get();
    p->window_ = new ScanViewWindow([p]() -> const ScanScene& { return p->buildScene(); }, this);
    p->window_->setOverlay([p](QPainter& painter) { p->paintOverlay(painter); });
    p->container_ = QWidget::createWindowContainer(p->window_, this);
    // The embedded window must not take the keyboard focus.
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
    // The caption takes no more height than its text needs and leaves the rest to the picture.
    p->stale_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    p->stale_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(p->stale_);
    layout->addWidget(p->container_);
    // The container and the failure label share the space below the caption: one is hidden while
    // the other shows.
    layout->addWidget(p->failure_);
    connect(p->window_, &ScanViewWindow::unusable, this,
            [p](const QString& reason) { p->showFailure(reason); });
}

// The window calls back into the state for every frame: it goes first.
PyxDrawWidget::~PyxDrawWidget() {
    // Left to Qt, the container would be deleted by the QWidget destructor, which runs after the
    // members are gone, and a late frame would read freed state.
    delete pimpl->container_;
}

double PyxDrawWidget::zoomRatio() const {
    return pimpl->zoom_ratio_;
}

// Stores the ratio as given; the clamping is done by zoomedRatio(), through which zoom() passes
// its value.
void PyxDrawWidget::setZoomRatio(double ratio) {
    pimpl->zoom_ratio_ = ratio;
    redraw();
}

void PyxDrawWidget::zoom(int steps) {
    setZoomRatio(zoomedRatio(zoomRatio(), steps));
}

void PyxDrawWidget::zoomAbout(double steps, double x, double y) {
    pImpl& p = *pimpl;
    const double ratio = zoomedRatio(p.zoom_ratio_, steps);
    // world = (pixel - centre) * ratio - offset, the same before and after.
    const double dx = x - p.width_ / 2;
    const double dy = p.height_ / 2 - y;
    // With the mouse 10 pixels right of the centre, ratio 10 and offset 0, the world x there is
    // 100. At ratio 11 the offset becomes 10 and 10 * 11 - 10 is 100 again. At a zoom limit the
    // ratio does not change, so the picture does not creep.
    p.x_offset_ += dx * (ratio - p.zoom_ratio_);
    p.y_offset_ += dy * (ratio - p.zoom_ratio_);
    p.zoom_ratio_ = ratio;
    redraw();
}

void PyxDrawWidget::initializeView() {
    pimpl->x_offset_ = 0.0;
    pimpl->y_offset_ = 0.0;
    pimpl->zoom_ratio_ = kDefaultZoomRatio;
    redraw();
}

// Drops what came from scans but keeps the view, the ruler, the borders, the statistics band and
// the further sensors. Kept intensities are only marked as unusable.
void PyxDrawWidget::clear() {
    pimpl->draw_data_.clear();
    pimpl->readout_.clear();
    pimpl->has_intensities_ = false;
    pimpl->legend_ = false;
    pimpl->hovered_ = ScanReadout::Hit();
    pimpl->marks_.hover_shown = false;
    pimpl->stale_->clear();
    pimpl->stale_->hide();
    redraw();
}

void PyxDrawWidget::setStale(const QString& caption) {
    // An empty caption takes only the label away; records already turned grey stay grey.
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
            // The weights add up to 1, so white stays white. The default ray colour (0.2, 0.2,
            // 1.0) becomes a grey of about 0.29, and its opacity falls from 0.6 to 0.3.
            const double grey = 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue;
            c = Color(grey, grey, grey, c.alpha * 0.5);
            // Intensity colours go too: the points look like every other
            // point of a scan that is not live.
            record.shades.clear();
        }
        pimpl->legend_ = false;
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
    // At least 1 pixel each way, because the fits divide by these sizes.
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

// Applies to records added from now on; each stored record carries its own colour.
void PyxDrawWidget::setDrawColor(const Color& color) {
    pimpl->draw_color_ = color;
}

Color PyxDrawWidget::drawColor() const {
    return pimpl->draw_color_;
}

// On success the points move into the record and the caller's vector is left empty. An empty input
// changes nothing, not even the age of the queue.
bool PyxDrawWidget::setPointData(std::vector<Point<long>>& points, long timestamp) {
    if (points.empty()) {
        return false;
    }
    // Dropping comes before appending, so that the new record ends up as the last and newest.
    pimpl->dropRecords(timestamp);
    pimpl->append(points, timestamp, pimpl->draw_color_);
    return true;
}

// The newest range record is also the scan that the readout, the ruler and
// the fit look at.
bool PyxDrawWidget::setRangeData(const std::vector<long>& ranges, const vlo::ScanGeometry& geometry,
                                 long timestamp) {
    pImpl& p = *pimpl;
    std::vector<Point<long>> points;
    vlo::rangesToPoints(points, geometry, ranges, p.position_, -1);
    if (points.empty()) {
        return false;
    }
    // Computed from the same ranges and geometry as the points, so that both lists run in
    // parallel.
    const std::vector<int> steps = stepsOfPoints(ranges, geometry);
    const std::vector<long>* intensities = p.intensitiesFor(timestamp);
    // Has to happen before setPointData(), which empties the points.
    p.readout_.set(points, steps, ranges, intensities, geometry);
    std::vector<std::uint8_t> shades;
    // In intensity mode a scan without matching intensities ends in the last branch: no shades and
    // no legend.
    if (p.intensity_colours_ && intensities != nullptr) {
        shades = p.shadesOf(steps, *intensities, false);
    } else if (p.range_colours_) {
        shades = p.shadesOf(steps, ranges, true);
    } else {
        p.legend_ = false;
    }
    // The intensities serve one range record only; a later one with the same timestamp does not
    // get them again.
    p.has_intensities_ = false;
    setPointData(points, timestamp);
    // The points were checked to be non-empty, so the last record is surely the one just added.
    p.draw_data_.back().shades = std::move(shades);
    return true;
}

bool PyxDrawWidget::setIntensityData(const std::vector<long>& intensities,
                                     const vlo::ScanGeometry& geometry, long timestamp) {
    pImpl& p = *pimpl;
    p.intensities_ = intensities;
    p.intensities_timestamp_ = timestamp;
    p.has_intensities_ = true;
    // In colour mode the values only wait for the range record of this timestamp and make no
    // record of their own. The result then says whether there were any values.
    if (p.intensity_colours_) {
        return !intensities.empty();
    }
    std::vector<Point<long>> points;
    vlo::rangesToPoints(points, geometry, intensities, pimpl->position_, INT_MAX);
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

// Takes effect when the next record arrives; records already too old stay until then.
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

// The cast selects the overload for double; without it this function would call itself.
double PyxDrawWidget::zoomedRatio(double ratio, int steps) {
    return zoomedRatio(ratio, static_cast<double>(steps));
}

double PyxDrawWidget::zoomedRatio(double ratio, double steps) {
    // Each step changes the ratio by a tenth: ratio 10 with 2 steps gives 12.1, with -1 step about
    // 9.09, both before clamping. Positive steps zoom out.
    const double zoomed = ratio * std::pow(1.1, steps);
    // Checked before clamping, because clamp() compares and would let NaN through.
    if (std::isnan(zoomed)) {
        return kDefaultZoomRatio;
    }
    return std::clamp(zoomed, kMinZoomRatio, kMaxZoomRatio);
}

double PyxDrawWidget::wheelSteps(int angle_delta) {
    // Qt reports 120 units for one notch of a usual wheel. Turning it forwards gives -1 and zooms
    // in; finer devices give fractions, -60 being half a step out.
    return -static_cast<double>(angle_delta) / 120.0;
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
    // The far edges are exclusive: in a view 100 pixels wide, 99 is the last column inside.
    // Outside, the coordinates are placeholders and only the flag counts.
    if (x < 0 || x >= width || y < 0 || y >= height) {
        return {false, -1, -1};
    }
    return {true, vlo::truncateToLong((x - width / 2) * ratio - x_offset),
            vlo::truncateToLong((height / 2 - y) * ratio - y_offset)};
}

void PyxDrawWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Shift with the left button belongs to the ruler and returns before a drag can begin; any
    // other press starts dragging.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
        pimpl->rulerClick(at.x(), at.y());
        redraw();
        emit rulerChanged(pimpl->rulerLength());
        return;
    }
    pimpl->dragging_ = true;
    pimpl->mouse_x_ = at.x();
    pimpl->mouse_y_ = at.y();
}

void PyxDrawWidget::mouseReleaseEvent(QMouseEvent*) {
    pimpl->dragging_ = false;
    // Moves during a drag request no frame themselves, so this one shows the final offset.
    redraw();
}

void PyxDrawWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int x = at.x();
    const int y = at.y();
    if (pimpl->dragging_) {
        // The world point grabbed stays under the mouse: 5 pixels to the right at ratio 10 add 50
        // mm. The sign differs for y because pixel rows grow downwards.
        pimpl->x_offset_ += (x - pimpl->mouse_x_) * pimpl->zoom_ratio_;
        pimpl->y_offset_ -= (y - pimpl->mouse_y_) * pimpl->zoom_ratio_;
        pimpl->mouse_x_ = x;
        pimpl->mouse_y_ = y;
    }
    // Worked out after the drag has moved the offset, so the reported position fits the new view.
    const ViewPosition p = worldPosition(x, y, pimpl->width_, pimpl->height_, pimpl->zoom_ratio_,
                                         pimpl->x_offset_, pimpl->y_offset_);
    emit position(p.active, p.x_mm, p.y_mm);
    hover(p.active ? pimpl->pick(x, y) : ScanReadout::Hit());
}

// The square follows the picked point: a frame only when it moves to
// another point or goes.
void PyxDrawWidget::hover(const ScanPoint& hit) {
    pImpl& p = *pimpl;
    // Coordinates are compared only for a found point; two misses in a row count as no movement.
    const bool moved = hit.found != p.hovered_.found ||
                       (hit.found && (hit.x_mm != p.hovered_.x_mm || hit.y_mm != p.hovered_.y_mm));
    p.hovered_ = hit;
    p.marks_.hover_shown = hit.found;
    p.marks_.hover = ScanMarks::WorldPoint(hit.x_mm, hit.y_mm);
    // During a drag the mark is updated but its frame is left out. The signal below goes out in
    // either case.
    if (moved && !p.dragging_) {
        redraw();
    }
    emit pointHovered(hit);
}

void PyxDrawWidget::setIntensityColours(bool on) {
    pimpl->intensity_colours_ = on;
    // Held ends belong to the quantity shown before, and ranges must not be coloured on a scale of
    // intensities. The next coloured scan sets new ones.
    pimpl->held_range_set_ = false;
    if (on) {
        pimpl->range_colours_ = false;
    }
}

void PyxDrawWidget::setRangeColours(bool on) {
    pimpl->range_colours_ = on;
    pimpl->held_range_set_ = false;
    if (on) {
        pimpl->intensity_colours_ = false;
    }
}

bool PyxDrawWidget::rangeColours() const {
    return pimpl->range_colours_;
}

void PyxDrawWidget::setColourRangeHeld(bool held) {
    pimpl->colour_range_held_ = held;
    // Held from the ends shown now, if there are any.
    pimpl->held_range_set_ = held && pimpl->legend_;
}

bool PyxDrawWidget::colourRangeHeld() const {
    return pimpl->colour_range_held_;
}

void PyxDrawWidget::setPointSize(double pixels) {
    // NaN, infinity, zero and negative sizes all return to the size that follows the zoom.
    pimpl->point_size_ = pixels > 0 && std::isfinite(pixels) ? pixels : 0.0;
    redraw();
}

double PyxDrawWidget::shownPointSize() const {
    return pimpl->point_size_ > 0 ? pimpl->point_size_ : pointSize(pimpl->zoom_ratio_);
}

void PyxDrawWidget::setForwardRight(bool right) {
    pImpl& p = *pimpl;
    const double forward = right ? 0.0 : kHalfPi;
    // Exact comparison is sound here, as the angle is only ever one of these two constants.
    if (forward == p.forward_) {
        return;
    }
    // The borders turn with the front.
    p.border_first_ += forward - p.forward_;
    p.border_last_ += forward - p.forward_;
    p.forward_ = forward;
    // Both calls read the new front angle, so they come after it is stored. The records were
    // placed with the old one and are cleared.
    p.placeSensor();
    p.refreshOwnMarks();
    clear();
}

bool PyxDrawWidget::forwardRight() const {
    return pimpl->forward_ == 0.0;
}

double PyxDrawWidget::forwardAngle() const {
    return pimpl->forward_;
}

bool PyxDrawWidget::intensityColours() const {
    return pimpl->intensity_colours_;
}

bool PyxDrawWidget::legendRange(long& min, long& max) const {
    // When no legend is shown, the caller's variables are left untouched.
    if (!pimpl->legend_) {
        return false;
    }
    min = pimpl->legend_min_;
    max = pimpl->legend_max_;
    return true;
}

void PyxDrawWidget::setScanArea(double first_radian, double last_radian) {
    if (!std::isfinite(first_radian) || !std::isfinite(last_radian)) {
        clearScanArea();
        return;
    }
    // The borders come in relative to the sensor's front and are kept as screen angles. With the
    // front up and no yaw, -135 and 135 degrees become -45 and 225.
    const double turn = pimpl->forward_ + pimpl->pose_.yawRadians();
    pimpl->border_first_ = first_radian + turn;
    pimpl->border_last_ = last_radian + turn;
    redraw();
}

void PyxDrawWidget::clearScanArea() {
    pimpl->border_first_ = std::nan("");
    pimpl->border_last_ = std::nan("");
    redraw();
}

bool PyxDrawWidget::fitScan() {
    pImpl& p = *pimpl;
    ScanReadout::Extent e{};
    if (!p.readout_.extent(e)) {
        return false;
    }
    // At least 1 mm, so a scan of a single point does not ask for a ratio of 0.
    const double span_x = std::max(e.max_x - e.min_x, 1.0);
    const double span_y = std::max(e.max_y - e.min_y, 1.0);
    // The axis that needs more room decides: 2000 by 1000 mm in a 100 by 100 view gives 20 and 10,
    // hence 22 with the margin.
    const double ratio = std::max(span_x / p.width_, span_y / p.height_) * kFitMargin;
    p.zoom_ratio_ = std::clamp(ratio, kMinZoomRatio, kMaxZoomRatio);
    // The negated middle of the extent puts that middle at the view's centre.
    p.x_offset_ = -(e.min_x + e.max_x) / 2.0;
    p.y_offset_ = -(e.min_y + e.max_y) / 2.0;
    redraw();
    return true;
}

void PyxDrawWidget::fitRange(double radius_mm) {
    // Written as a negation so that NaN is refused as well.
    if (!(radius_mm > 0) || !std::isfinite(radius_mm)) {
        return;
    }
    pImpl& p = *pimpl;
    // The full circle around the world's origin has to fit the shorter side: a radius of 1000 mm
    // in 400 by 200 pixels gives 2000 / 200 * 1.1 = 11.
    const double ratio = 2.0 * radius_mm / std::min(p.width_, p.height_) * kFitMargin;
    p.zoom_ratio_ = std::clamp(ratio, kMinZoomRatio, kMaxZoomRatio);
    p.x_offset_ = 0.0;
    p.y_offset_ = 0.0;
    redraw();
}

void PyxDrawWidget::setStatisticsBand(const std::vector<ScanStatistics::Step>& steps,
                                      const vlo::ScanGeometry& geometry) {
    ScanMarks& marks = pimpl->marks_;
    marks.band_inner.clear();
    marks.band_outer.clear();
    const double none = std::nan("");
    const double turn = pimpl->forward_ + pimpl->pose_.yawRadians();
    const Point<double> origin = pimpl->sensorOrigin();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ScanStatistics::Step& s = steps[i];
        // A step without valid values gets NaN points instead of none, so both outlines keep one
        // entry per step.
        if (s.valid == 0) {
            marks.band_inner.emplace_back(none, none);
            marks.band_outer.emplace_back(none, none);
            continue;
        }
        const double a = geometry.stepToRadian(static_cast<int>(i)) + turn;
        // A deviation larger than the mean would put the inner edge behind the sensor, so it stops
        // at the sensor itself. A mean of 1000 with a deviation of 20 gives 980 and 1020.
        const double inner = std::max(s.mean - s.std, 0.0);
        const double outer = s.mean + s.std;
        marks.band_inner.emplace_back(inner * std::cos(a) + origin.x,
                                      inner * std::sin(a) + origin.y);
        marks.band_outer.emplace_back(outer * std::cos(a) + origin.x,
                                      outer * std::sin(a) + origin.y);
    }
}

void PyxDrawWidget::clearStatisticsBand() {
    pimpl->marks_.band_inner.clear();
    pimpl->marks_.band_outer.clear();
}

bool PyxDrawWidget::hasStatisticsBand() const {
    return !pimpl->marks_.band_inner.empty();
}

PyxDrawWidget::ScanPoint PyxDrawWidget::hoveredPoint() const {
    return pimpl->hovered_;
}

double PyxDrawWidget::rulerLength() const {
    return pimpl->rulerLength();
}

void PyxDrawWidget::clearRuler() {
    pimpl->marks_.ruler_started = false;
    pimpl->marks_.ruler_done = false;
    redraw();
    // -1 is also what rulerLength() returns from here on.
    emit rulerChanged(-1.0);
}

std::vector<ScanOverlay::RingLabel> PyxDrawWidget::ringLabels() const {
    return ScanOverlay::ringLabels(pimpl->currentView(), font());
}

void PyxDrawWidget::wheelEvent(QWheelEvent* event) {
    // Accepted even when nothing zooms, so that a surrounding widget does not scroll as well.
    event->accept();
    const double steps = wheelSteps(event->angleDelta().y());
    // Purely sideways scrolling has no vertical part and leaves the view alone.
    if (steps != 0) {
        zoomAbout(steps, event->position().x(), event->position().y());
    }
}

void PyxDrawWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit position(false, -1, -1);
    // An empty hit takes the square off the point that was hovered last.
    hover(ScanReadout::Hit());
}

// The mouse arithmetic works in device-independent pixels, the size of the
// widget (which the window fills); the window draws in device pixels.
void PyxDrawWidget::resizeEvent(QResizeEvent* event) {
    pimpl->width_ = std::max(event->size().width(), 1);
    pimpl->height_ = std::max(event->size().height(), 1);
    QWidget::resizeEvent(event);
}

void PyxDrawWidget::setSensorPose(const vlo::SensorPose& pose) {
    pImpl& p = *pimpl;
    // Setting the same pose again must not clear the scans on show.
    if (pose == p.pose_) {
        return;
    }
    // The borders turn with the sensor.
    const double turn = pose.yawRadians() - p.pose_.yawRadians();
    // Only the difference in yaw is added, since the borders already contain the old one; a shift
    // in position does not alter them.
    p.border_first_ += turn;
    p.border_last_ += turn;
    p.pose_ = pose;
    // Needs the new pose stored first. The clearing at the end removes the points that were placed
    // with the old one.
    p.placeSensor();
    p.refreshOwnMarks();
    clear();
}

vlo::SensorPose PyxDrawWidget::sensorPose() const {
    return pimpl->pose_;
}

Point<double> PyxDrawWidget::sensorOrigin() const {
    return pimpl->sensorOrigin();
}

double PyxDrawWidget::sensorFrontAngle() const {
    return pimpl->forward_ + pimpl->pose_.yawRadians();
}

void PyxDrawWidget::setOtherSensor(const std::string& key, const std::vector<long>& ranges,
                                   const vlo::ScanGeometry& geometry, const vlo::SensorPose& pose,
                                   const Color& colour, bool stale) {
    pImpl& p = *pimpl;
    SensorLayer layer;
    const Point<double> origin = p.worldOf(pose);
    const double turn = p.forward_ + pose.yawRadians();
    layer.origin_x = origin.x;
    layer.origin_y = origin.y;
    layer.heading = turn;
    // With an unusable geometry the borders keep the layer's initial values.
    if (geometry.steps_per_revolution > 0 && geometry.first_step <= geometry.last_step) {
        layer.border_first = geometry.stepToRadian(geometry.first_step) + turn;
        layer.border_last = geometry.stepToRadian(geometry.last_step) + turn;
    }
    layer.colour = colour;
    layer.stale = stale;
    // Empty ranges are allowed: the layer then has only its marks, and an earlier scan under the
    // same key disappears with the replaced layer.
    if (!ranges.empty()) {
        const vlo::Position<long> placed{std::lround(origin.x), std::lround(origin.y),
                                         vlo::Angle::fromRadians(turn)};
        vlo::rangesToPoints(layer.points, geometry, ranges, placed, -1);
    }
    const auto at = std::find(p.other_keys_.begin(), p.other_keys_.end(), key);
    if (at != p.other_keys_.end()) {
        // One further than the key's index, because entry 0 holds the records' sensor.
        p.sensor_layers_[static_cast<std::size_t>(at - p.other_keys_.begin()) + 1] =
            std::move(layer);
        return;
    }
    // The order matters for the first further sensor: with its key stored, refreshOwnMarks()
    // creates entry 0, and the layer appended afterwards lands at entry 1.
    p.other_keys_.push_back(key);
    p.refreshOwnMarks();
    p.sensor_layers_.push_back(std::move(layer));
}

void PyxDrawWidget::removeOtherSensor(const std::string& key) {
    pImpl& p = *pimpl;
    const auto at = std::find(p.other_keys_.begin(), p.other_keys_.end(), key);
    if (at == p.other_keys_.end()) {
        return;
    }
    // Taken before the erase, which invalidates the iterator.
    const std::size_t index = static_cast<std::size_t>(at - p.other_keys_.begin());
    p.other_keys_.erase(at);
    p.sensor_layers_.erase(p.sensor_layers_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    // Once the last key is gone this also removes the records' sensor's own entry.
    p.refreshOwnMarks();
}

void PyxDrawWidget::clearOtherSensors() {
    pimpl->other_keys_.clear();
    // With no keys left, this empties the layers too.
    pimpl->refreshOwnMarks();
}

const std::vector<SensorLayer>& PyxDrawWidget::sensorLayers() const {
    return pimpl->sensor_layers_;
}
