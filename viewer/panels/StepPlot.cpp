/*
 * Keeps a short history of readings for a few steps and paints it as lines over time. addScan()
 * picks the chosen steps out of each scan into one Sample, drops what is older than the span and
 * asks for a repaint; paintEvent() lays out the panes and drawPane() scales and draws each. The
 * values in a Sample stand in the order of steps_, so the two must change together: setSteps()
 * empties the samples whenever the steps differ.
 */
#include "panels/StepPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Indexed by a step's place in steps_ with no check, in the legend and in drawPane(): there must
// be at least StepPlot::kMaxSteps colours.
const QColor kLineColours[] = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44),
                               QColor(148, 103, 189)};
constexpr int kMargin = 6;

}  // namespace

StepPlot::StepPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StepPlot"));
    setWindowTitle(tr("Step Plot"));
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
}

void StepPlot::setSteps(const std::vector<int>& steps) {
    std::vector<int> kept(steps.begin(),
                          steps.begin() + static_cast<long>(std::min(steps.size(), kMaxSteps)));
    // Compared after the cut to kMaxSteps, so a change beyond the last step drawn keeps the
    // history. When the steps do change, the old samples must go, since their values belong to the
    // old steps by position.
    if (kept != steps_) {
        steps_ = kept;
        samples_.clear();
        update();
    }
}

const std::vector<int>& StepPlot::steps() const {
    return steps_;
}

void StepPlot::setSpan(long msec) {
    // At least 1, because drawPane() divides by it.
    span_ = std::max(msec, 1L);
}

long StepPlot::span() const {
    return span_;
}

void StepPlot::setMinDistance(long mm) {
    // At least 1, so that a reading of 0, which addScan() also stores for a step the scan lacks,
    // breaks the line.
    min_distance_ = std::max(mm, 1L);
}

void StepPlot::addScan(long time_msec, const std::vector<long>& ranges,
                       const std::vector<long>& intensities) {
    if (steps_.empty()) {
        return;
    }
    // Keeps the samples in time order, which the trimming from the front below and the use of the
    // last one as "now" rely on. An equal time is accepted.
    if (!samples_.empty() && time_msec < samples_.back().time_msec) {
        samples_.clear();
    }
    Sample sample{time_msec, {}, {}};
    // A step outside the scan gives 0 rather than an access out of range; as a range, that is
    // below the minimum distance and leaves a gap.
    const auto pick = [](const std::vector<long>& values, int step) {
        const auto at = static_cast<std::size_t>(step);
        return step >= 0 && at < values.size() ? values[at] : 0L;
    };
    for (const int step : steps_) {
        sample.ranges.push_back(pick(ranges, step));
        // Left empty when the scan carries none: showsIntensity() and drawPane() tell from this
        // that there is nothing to draw, as opposed to intensities of 0.
        if (!intensities.empty()) {
            sample.intensities.push_back(pick(intensities, step));
        }
    }
    samples_.push_back(std::move(sample));
    // With a span of 30000 and a scan at 45000, a sample at 14999 goes and one at 15000 stays, at
    // the left edge. The sample just added always stays, as the span is at least 1.
    while (!samples_.empty() && samples_.front().time_msec < time_msec - span_) {
        samples_.pop_front();
    }
    update();
}

bool StepPlot::showsIntensity() const {
    return std::any_of(samples_.begin(), samples_.end(),
                       [](const Sample& s) { return !s.intensities.empty(); });
}

void StepPlot::clear() {
    samples_.clear();
    update();
}

const std::deque<StepPlot::Sample>& StepPlot::samples() const {
    return samples_;
}

QSize StepPlot::sizeHint() const {
    return {360, 180};
}

QSize StepPlot::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("00000 mm")) * 3, metrics.height() * 5};
}

// Time runs left to right over span(); the ranges above, the intensities
// (when there are any) below, each axis spanning the readings shown.
void StepPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setPen(Qt::black);
    if (steps_.empty()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Select steps in the data table to plot their range."));
        return;
    }
    const int label_width = metrics.horizontalAdvance(QStringLiteral("00000 mm"));
    // Leaves room for the axis labels on the left, the legend above and the time labels below.
    const QRect whole = rect().adjusted(label_width + kMargin, metrics.height() + kMargin, -kMargin,
                                        -metrics.height() - kMargin);
    QRect ranges = whole;
    if (showsIntensity()) {
        const int gap = metrics.height();
        // The ranges take three fifths of the height left after the gap: with a height of 115 and
        // a gap of 15, their pane ends 60 below the top and the intensities start 15 below that.
        ranges.setBottom(whole.top() + (whole.height() - gap) * 3 / 5);
        const QRect intensities(whole.left(), ranges.bottom() + gap, whole.width(),
                                whole.bottom() - ranges.bottom() - gap);
        drawPane(painter, intensities, true, QString());
    }
    drawPane(painter, ranges, false, tr(" mm"));
    painter.setPen(Qt::black);
    painter.drawText(QRect(whole.left(), whole.bottom() + 2, whole.width(), metrics.height()),
                     Qt::AlignLeft, tr("-%1 s").arg(span_ / 1000));
    painter.drawText(QRect(whole.left(), whole.bottom() + 2, whole.width(), metrics.height()),
                     Qt::AlignRight, tr("now"));
    // The legend: one entry per step, in its colour.
    int x = whole.left();
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const QString text = tr("Step %1").arg(steps_[i]);
        painter.setPen(kLineColours[i]);
        painter.drawText(QPoint(x, metrics.ascent() + 2), text);
        x += metrics.horizontalAdvance(text) + 2 * kMargin;
    }
}

void StepPlot::drawPane(QPainter& painter, const QRect& area, bool intensity,
                        const QString& unit) const {
    const QFontMetrics metrics(font());
    // A reading counts where its range does: an error code has no intensity.
    const auto value = [&](const Sample& s, std::size_t i, long* out) {
        // The index i fits because each sample was filled from the current steps_. A scan without
        // intensities breaks the intensity line but not the range line.
        if (s.ranges[i] < min_distance_ || (intensity && s.intensities.empty())) {
            return false;
        }
        *out = intensity ? s.intensities[i] : s.ranges[i];
        return true;
    };
    long low = 0;
    long high = 0;
    bool any = false;
    for (const Sample& s : samples_) {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            long v = 0;
            if (value(s, i, &v)) {
                // The first reading sets both ends, so the axis does not stretch down to the
                // initial 0.
                low = any ? std::min(low, v) : v;
                high = any ? std::max(high, v) : v;
                any = true;
            }
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::gray);
    painter.drawRect(area);
    painter.setPen(Qt::black);
    const int label_width = area.left() - kMargin;
    if (intensity) {
        painter.save();
        // Moves the origin to the middle of the pane, so that the label, drawn half its height
        // above 0, is centred there.
        painter.translate(0, area.center().y());
        painter.setPen(Qt::darkGray);
        painter.drawText(QRect(0, -metrics.height() / 2, label_width, metrics.height()),
                         Qt::AlignRight, tr("intensity"));
        painter.restore();
    }
    if (any) {
        painter.drawText(QRect(0, area.top() - metrics.height() / 2, label_width, metrics.height()),
                         Qt::AlignRight, QString::number(high) + unit);
        painter.drawText(
            QRect(0, area.bottom() - metrics.height() / 2, label_width, metrics.height()),
            Qt::AlignRight, QString::number(low) + unit);
    }
    if (!any) {
        return;
    }
    // A reading was found above, so there is a last sample.
    const long now = samples_.back().time_msec;
    // At least 1, so that equal readings do not divide by zero; they lie along the bottom edge.
    const double spread = std::max(high - low, 1L);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        QPainterPath path;
        bool drawing = false;
        for (const Sample& s : samples_) {
            long v = 0;
            if (!value(s, i, &v)) {
                // The next valid reading starts a new stretch with moveTo(), so no line bridges
                // the gap.
                drawing = false;
                continue;
            }
            // With a span of 30000 and a pane 300 wide, a sample 15000 ms older than the newest
            // lies 150 left of the right edge. With readings from 1000 to 3000 and a height of
            // 100, a reading of 2000 lies 50 above the bottom.
            const QPointF at(area.right() - (now - s.time_msec) * area.width() / double(span_),
                             area.bottom() - (v - low) * area.height() / spread);
            if (drawing) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                drawing = true;
            }
        }
        painter.setPen(QPen(kLineColours[i], 1.5));
        painter.drawPath(path);
    }
}
