/*
 * Paints a few series as lines over a common horizontal axis, with a title, a legend and an
 * optional dashed reference line. The setters only store their data and ask for a repaint;
 * paintEvent() works out the layout and scale afresh from the stored series and the widget's size.
 * top() sets the scale, so that curves and reference line share one axis.
 */
#include "panels/LinkPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// 1, 2, 5 times a power of ten, at least v: a top the eye reads at once.
double niceTop(double v) {
    // The logarithm below needs a positive value, and an axis top of 1 keeps the division in
    // paintEvent() away from zero.
    if (v <= 0) {
        return 1;
    }
    // For 37 the power is 10; 10 and 20 are too small, so the top becomes 50.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= v) {
            return step * power;
        }
    }
    // Reached only if rounding in log10 or pow leaves the power slightly too small.
    return 10 * power;
}

QString shortNumber(double v) {
    if (v >= 1e6) {
        return QString::number(v / 1e6, 'g', 3) + QStringLiteral("M");
    }
    if (v >= 1e3) {
        return QString::number(v / 1e3, 'g', 3) + QStringLiteral("k");
    }
    return QString::number(v, 'g', 3);
}

}  // namespace

LinkPlot::LinkPlot(const QString& title, const QString& unit, QWidget* parent)
    : QWidget(parent), title_(title), unit_(unit) {
    // The width stretches with the panel while the height stays at that of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinkPlot::setSeries(std::vector<Series> series) {
    series_ = std::move(series);
    update();
}

void LinkPlot::setReference(double value, const QString& label) {
    reference_ = value;
    reference_label_ = label;
    update();
}

double LinkPlot::top() const {
    // Starts from the reference, so its line always fits. Without a reference or values this stays
    // at -1 and niceTop() makes it 1.
    double most = reference_;
    for (const Series& s : series_) {
        for (const double v : s.values) {
            most = std::max(most, v);
        }
    }
    // A tenth of headroom keeps the peak off the upper edge: a largest value of 100 asks for 110
    // and gets 200.
    return niceTop(most * 1.1);
}

QSize LinkPlot::sizeHint() const {
    return QSize(260, 100);
}

QSize LinkPlot::minimumSizeHint() const {
    return QSize(140, 70);
}

void LinkPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    // The title and the legend above the plot, on as many lines as the width
    // needs.
    struct Item {
        QString text;
        QColor color;  // invalid for the title
        QPoint at;
    };
    std::vector<Item> items{{title_, QColor(), QPoint()}};
    // A single series needs no legend, as the title already names it.
    if (series_.size() > 1) {
        for (const Series& s : series_) {
            items.push_back({s.name, s.color, QPoint()});
        }
    }
    int x = 2;
    int y = 0;
    for (Item& item : items) {
        // The extra 10 pixels hold the colour mark, 8 wide, and a gap of 2.
        const int w = fm.horizontalAdvance(item.text) + (item.color.isValid() ? 10 : 0);
        // An item at the start of a line stays there even if it is too wide; moving it down would
        // only leave an empty line.
        if (x > 2 && x + w > width() - 2) {
            x = 2;
            y += line;
        }
        item.at = QPoint(x, y);
        x += w + 8;
    }
    // The plot gets the height left below the last legend line.
    const QRect area = rect().adjusted(2, y + line + 2, -2, -2);
    p.fillRect(area, palette().base());
    p.setPen(palette().mid().color());
    p.drawRect(area.adjusted(0, 0, -1, -1));
    p.setPen(palette().text().color());
    for (const Item& item : items) {
        int tx = item.at.x();
        if (item.color.isValid()) {
            p.fillRect(tx, item.at.y() + line / 2 - 2, 8, 4, item.color);
            tx += 10;
        }
        p.drawText(tx, item.at.y() + fm.ascent(), item.text);
    }

    const double top = this->top();
    const QString top_text = shortNumber(top) + QStringLiteral(" ") + unit_;
    p.setPen(palette().placeholderText().color());
    p.drawText(area.adjusted(3, 1, -3, 0), Qt::AlignRight | Qt::AlignTop, top_text);

    // Maps 0 to the bottom edge and the axis top to one pixel below the upper edge, inside the
    // frame.
    auto yOf = [&](double v) { return area.bottom() - (v / top) * (area.height() - 2); };
    if (reference_ >= 0) {
        QPen dashed(palette().highlight().color(), 1, Qt::DashLine);
        p.setPen(dashed);
        const double y = yOf(reference_);
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.drawText(QPointF(area.left() + 3, y - 2), reference_label_);
    }
    for (const Series& s : series_) {
        const std::size_t n = s.values.size();
        if (n == 0) {
            continue;
        }
        // n values span n - 1 gaps: three values in an area 256 wide lie 127 apart. A single value
        // has no gap to divide by.
        const double dx = n > 1 ? static_cast<double>(area.width() - 2) / (n - 1) : 0;
        QPainterPath path;
        bool open = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = s.values[i];
            // Ends the current stretch; the next usable value starts a new one with moveTo(), so
            // no line bridges the gap.
            if (v < 0 || !std::isfinite(v)) {
                open = false;
                continue;
            }
            const QPointF point(
                area.left() + 1 + dx * static_cast<double>(i) + (n == 1 ? area.width() - 2 : 0),
                yOf(v));
            if (open) {
                path.lineTo(point);
            } else {
                path.moveTo(point);
                open = true;
            }
        }
        p.setPen(QPen(s.color, 1.5));
        p.drawPath(path);
    }
}
