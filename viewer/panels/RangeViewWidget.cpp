/*
 * Draws a range of sensor steps as a filled sector of a circle. isRangeChanged() brings the range
 * and setParameter() the scale, in either order, since both only store their values and repaint.
 * paintEvent() takes centre, radius, edge ends and labels from previewGeometry(), which measures
 * the font and hands the stored state to the static computeGeometry(). Angles there run
 * counter-clockwise from 3 o'clock; only the label values count from the front.
 */
#include "panels/RangeViewWidget.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "coordinates/Truncate.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Halves away from zero; 0 for NaN, saturated beyond the int range.
int roundToInt(double value) {
    return vlo::truncateToInt(std::round(value));
}

// The angle of a step on the screen [rad]: the front up, growing steps turn
// counter-clockwise.
double screenAngle(int step, const vlo::SensorParameter& p) {
    // Without a scale both edges point straight up, and the division below never sees a zero
    // divisor. With 1440 steps per revolution and the front at 540, step 0 gives -135 + 90 = -45
    // degrees and step 540 gives 90.
    if (p.steps_per_revolution == 0) {
        return kPi / 2;
    }
    return (static_cast<double>(step) - p.front_step) * 2.0 * kPi / p.steps_per_revolution +
           kPi / 2;
}

QPoint edgeEnd(int cx, int cy, double angle, double length) {
    // Screen y grows downwards, so the sine is subtracted to make positive angles point up.
    return QPoint(cx + vlo::truncateToInt(std::cos(angle) * length),
                  cy - vlo::truncateToInt(std::sin(angle) * length));
}

}  // namespace

struct RangeViewWidget::pImpl {
    RangeViewWidget* widget_;
    QWidget* parent_;
    bool has_parameter_ = false;
    vlo::SensorParameter parameter_;
    int first_index_ = 0;
    int last_index_ = 0;

    pImpl(RangeViewWidget* widget, QWidget* parent) : widget_(widget), parent_(parent) {}
};

RangeViewWidget::RangeViewWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this, parent)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A string-based connect to a signal the parent lacks fails only at run time, with a warning,
    // so the signal is looked up first. indexOfSignal() needs the normalized signature, without a
    // space after the comma.
    if (parent && parent->metaObject()->indexOfSignal("rangeChanged(int,int)") >= 0) {
        connect(parent, SIGNAL(rangeChanged(int, int)), this, SLOT(isRangeChanged(int, int)));
    }
}

RangeViewWidget::~RangeViewWidget() = default;

// Room for a circle of kMinRadius with the labels beside it, in the font
// the labels are painted in (the dialog's, known only once it is set).
QSize RangeViewWidget::minimumSizeHint() const {
    // Mirrors the radius formula in computeGeometry(), so the two must change together: tw 60 and
    // fh 16 give 244 x 188 here, and there min(122 - 62, 94 - 34) = 60.
    const QFontMetrics metrics(font());
    const int fh = metrics.height();
    const int tw = metrics.horizontalAdvance(QStringLiteral("-XXX[deg]"));
    return {2 * (tw + 2 + kMinRadius), 2 * (2 * fh + 2 + kMinRadius)};
}

QSize RangeViewWidget::sizeHint() const {
    return minimumSizeHint();
}

void RangeViewWidget::setParameter(const vlo::SensorParameter& parameter) {
    pimpl->parameter_ = parameter;
    pimpl->has_parameter_ = true;
    repaint();
}

bool RangeViewWidget::hasParameter() const {
    return pimpl->has_parameter_;
}

int RangeViewWidget::firstIndex() const {
    return pimpl->first_index_;
}

int RangeViewWidget::lastIndex() const {
    return pimpl->last_index_;
}

void RangeViewWidget::isRangeChanged(int first_index, int last_index) {
    pimpl->first_index_ = first_index;
    pimpl->last_index_ = last_index;
    repaint();
}

RangeViewWidget::Geometry RangeViewWidget::computeGeometry(int width, int height, int fh, int tw,
                                                           const vlo::SensorParameter& parameter,
                                                           int first_index, int last_index) {
    Geometry g;
    g.cx = width / 2;
    g.cy = height / 2;
    // Leaves room for a label at each side and two text lines above and below; a widget too small
    // for that gets radius 0.
    g.r = std::max(0, std::min(width / 2 - tw - 2, height / 2 - 2 * fh - 2));

    const double a1 = screenAngle(first_index, parameter);
    const double a2 = screenAngle(last_index, parameter);
    g.e1 = edgeEnd(g.cx, g.cy, a1, g.r + 4);
    g.e2 = edgeEnd(g.cx, g.cy, a2, g.r + 2 + fh / 2);
    g.d1 = roundToInt(a1 * 180.0 / kPi);
    g.d2 = roundToInt(a2 * 180.0 / kPi);
    g.label1 = QRect(g.e1.x() + 6, g.e1.y() - fh / 2, tw, fh);
    g.label2 = QRect(g.e2.x() - tw, g.e2.y() - fh / 2, tw, fh);
    // Taken from the rounded angles, so that the labels agree with the sector painted: an edge at
    // -45 reads -135.
    g.label1_deg = g.d1 - 90;
    g.label2_deg = g.d2 - 90;
    return g;
}

// Measured in the font the labels are painted in, so that no label is cut.
RangeViewWidget::Geometry RangeViewWidget::previewGeometry() const {
    const QFontMetrics metrics(font());
    return computeGeometry(width(), height(), metrics.height(),
                           metrics.horizontalAdvance(QStringLiteral("-XXX[deg]")),
                           pimpl->parameter_, pimpl->first_index_, pimpl->last_index_);
}

void RangeViewWidget::paintEvent(QPaintEvent*) {
    const int w = width();
    const int h = height();
    const Geometry g = previewGeometry();

    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawRect(0, 0, w - 2, h - 2);

    painter.setPen(Qt::gray);
    const QRect square(g.cx - g.r, g.cy - g.r, 2 * g.r, 2 * g.r);
    painter.drawEllipse(square);
    painter.drawLine(2, g.cy, w - 2, g.cy);
    painter.drawLine(g.cx, 2, g.cx, h - 2);

    painter.setPen(Qt::black);
    if (!pimpl->has_parameter_) {
        painter.drawText(QRect(0, 0, w, h / 2), Qt::AlignCenter, tr("no range parameters."));
        return;
    }

    painter.setBrush(QBrush(QColor(51, 119, 255, 255), Qt::SolidPattern));
    // drawPie() counts in sixteenths of a degree and takes a span, not an end angle: edges at -45
    // and 225 give start -720 and span 4320.
    painter.drawPie(square, g.d1 * 16, (g.d2 - g.d1) * 16);

    const QPoint centre(g.cx, g.cy);
    painter.drawLine(centre, g.e1);
    painter.drawLine(centre, g.e2);

    painter.drawText(g.label1, Qt::AlignLeft | Qt::AlignBottom, tr("%1[deg]").arg(g.label1_deg));
    painter.drawText(g.label2, Qt::AlignRight | Qt::AlignBottom, tr("%1[deg]").arg(g.label2_deg));
}
