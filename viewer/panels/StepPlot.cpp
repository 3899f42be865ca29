#include "panels/StepPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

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
    span_ = std::max(msec, 1L);
}

long StepPlot::span() const {
    return span_;
}

void StepPlot::setMinDistance(long mm) {
    min_distance_ = std::max(mm, 1L);
}

void StepPlot::addScan(long time_msec, const std::vector<long>& ranges) {
    if (steps_.empty()) {
        return;
    }
    Sample sample{time_msec, {}};
    for (const int step : steps_) {
        const auto at = static_cast<std::size_t>(step);
        sample.ranges.push_back(step >= 0 && at < ranges.size() ? ranges[at] : 0);
    }
    samples_.push_back(std::move(sample));
    while (!samples_.empty() && samples_.front().time_msec < time_msec - span_) {
        samples_.pop_front();
    }
    update();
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

// Time runs left to right over span(); the range axis spans the readings
// shown, labelled at its two ends.
void StepPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setPen(Qt::black);
    if (steps_.empty()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Select steps in the data table to plot their range."));
        return;
    }
    long low = 0;
    long high = 0;
    bool any = false;
    for (const Sample& s : samples_) {
        for (const long r : s.ranges) {
            if (r >= min_distance_) {
                low = any ? std::min(low, r) : r;
                high = any ? std::max(high, r) : r;
                any = true;
            }
        }
    }
    const int label_width = metrics.horizontalAdvance(QStringLiteral("00000 mm"));
    const QRect area = rect().adjusted(label_width + kMargin, metrics.height() + kMargin, -kMargin,
                                       -metrics.height() - kMargin);
    painter.setPen(Qt::gray);
    painter.drawRect(area);
    painter.setPen(Qt::black);
    if (any) {
        painter.drawText(QRect(0, area.top() - metrics.height() / 2, label_width, metrics.height()),
                         Qt::AlignRight, tr("%1 mm").arg(high));
        painter.drawText(
            QRect(0, area.bottom() - metrics.height() / 2, label_width, metrics.height()),
            Qt::AlignRight, tr("%1 mm").arg(low));
    }
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
                     Qt::AlignLeft, tr("-%1 s").arg(span_ / 1000));
    painter.drawText(QRect(area.left(), area.bottom() + 2, area.width(), metrics.height()),
                     Qt::AlignRight, tr("now"));
    // The legend: one entry per step, in its colour.
    int x = area.left();
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const QString text = tr("Step %1").arg(steps_[i]);
        painter.setPen(kLineColours[i]);
        painter.drawText(QPoint(x, metrics.ascent() + 2), text);
        x += metrics.horizontalAdvance(text) + 2 * kMargin;
    }
    if (!any || samples_.empty()) {
        return;
    }
    const long now = samples_.back().time_msec;
    const double spread = std::max(high - low, 1L);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        QPainterPath path;
        bool drawing = false;
        for (const Sample& s : samples_) {
            const long r = s.ranges[i];
            if (r < min_distance_) {
                drawing = false;
                continue;
            }
            const QPointF at(area.right() - (now - s.time_msec) * area.width() / double(span_),
                             area.bottom() - (r - low) * area.height() / spread);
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
