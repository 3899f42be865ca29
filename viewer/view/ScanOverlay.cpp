/*
 * Paints the text layer of the scan view with a QPainter: distance labels on the range rings, the
 * colour legend at the bottom right and the ruler's length. paint() sets the font and calls one
 * helper per element, the legend and the ruler only when the input asks for them. Layout and
 * wording come from functions that take the view as a value and keep no state, so they also work
 * without a painter. Everything tied to a world position goes through pixelOf().
 */
#include "view/ScanOverlay.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "view/IntensityColourMap.h"

namespace {

constexpr long kRingStepMm = 1000;
constexpr long kRingMaxMm = 30000;
const QColor kLabelColour(77, 77, 77);
const QColor kBoxColour(255, 255, 255, 210);

// A text on a light box, so that it reads over rays and grid alike.
void boxedText(QPainter& painter, const QPointF& baseline, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    // The bounding rectangle is relative to a baseline origin at (0, 0), so it must be moved to
    // the baseline before it is filled.
    QRectF box = metrics.boundingRect(text);
    box.translate(baseline);
    box.adjust(-2, -1, 2, 1);
    painter.fillRect(box, kBoxColour);
    painter.drawText(baseline, text);
}

void paintRingLabels(QPainter& painter, const ScanScene::View& view) {
    painter.setPen(kLabelColour);
    for (const ScanOverlay::RingLabel& label : ScanOverlay::ringLabels(view, painter.font())) {
        painter.drawText(label.at, label.text);
    }
}

void paintLegend(QPainter& painter, const ScanOverlay::Input& in) {
    const QRect bar = ScanOverlay::legendBar(in.view);
    const QFontMetrics metrics(painter.font());
    const QString title = in.legend_title.isEmpty()
                              ? QCoreApplication::translate("ScanOverlay", "Intensity")
                              : in.legend_title;
    const QString low = ScanOverlay::legendText(in.legend_min);
    const QString high = ScanOverlay::legendText(in.legend_max);
    const QRect box = bar.adjusted(-4, -metrics.height() - 4, 4, metrics.height() + 4);
    painter.fillRect(box, kBoxColour);
    for (int column = 0; column < bar.width(); ++column) {
        // Spreads the whole colour map over the bar: the first column takes entry 0, the last
        // kEntries - 1. A bar one pixel wide would divide by zero and takes entry 0.
        const int index =
            bar.width() > 1
                ? static_cast<int>(std::lround(column * (IntensityColourMap::kEntries - 1.0) /
                                               (bar.width() - 1)))
                : 0;
        const IntensityColourMap::Rgb c = IntensityColourMap::entry(index);
        painter.fillRect(QRect(bar.left() + column, bar.top(), 1, bar.height()),
                         QColor(c.red, c.green, c.blue));
    }
    painter.setPen(Qt::black);
    painter.drawText(QPoint(bar.left(), bar.top() - metrics.descent() - 2), title);
    const int below = bar.bottom() + 2 + metrics.ascent();
    painter.drawText(QPoint(bar.left(), below), low);
    // QRect::right() is the last column inside the bar; one more is its edge, where the
    // right-aligned text ends.
    painter.drawText(QPoint(bar.right() + 1 - metrics.horizontalAdvance(high), below), high);
}

void paintRuler(QPainter& painter, const ScanOverlay::Input& in) {
    const double length =
        std::hypot(in.ruler_end.x - in.ruler_start.x, in.ruler_end.y - in.ruler_start.y);
    const QPointF a = ScanOverlay::pixelOf(in.view, in.ruler_start.x, in.ruler_start.y);
    const QPointF b = ScanOverlay::pixelOf(in.view, in.ruler_end.x, in.ruler_end.y);
    const QPointF mid = (a + b) / 2.0;
    // A zero ratio or a distant end gives coordinates that are not finite or are huge; the length
    // is then left out.
    if (!std::isfinite(mid.x()) || !std::isfinite(mid.y()) || std::fabs(mid.x()) > 1e6 ||
        std::fabs(mid.y()) > 1e6) {
        return;
    }
    painter.setPen(Qt::black);
    boxedText(painter, mid + QPointF(6, -6), ScanOverlay::rulerText(length));
}

}  // namespace

QPointF ScanOverlay::pixelOf(const ScanScene::View& view, double x_mm, double y_mm) {
    // Pixel y grows downwards, so world y is subtracted. In an 800 x 600 view at 20 mm per pixel
    // without pan, (1000, 500) lands on (450, 275).
    return QPointF(view.width / 2.0 + (x_mm + view.x_offset) / view.ratio,
                   view.height / 2.0 - (y_mm + view.y_offset) / view.ratio);
}

std::vector<ScanOverlay::RingLabel> ScanOverlay::ringLabels(const ScanScene::View& view,
                                                            const QFont& font) {
    // The space a label keeps free after its text [pixels].
    constexpr double kLabelGap = 6.0;
    const QFontMetricsF metrics(font);
    std::vector<RingLabel> labels;
    double free_from = -1e9;  // where the next label may start [pixels]
    // Written as a negation so that NaN is rejected along with zero and negative ratios.
    if (!(view.ratio > 0) || !std::isfinite(view.ratio)) {
        return labels;
    }
    const double spacing = kRingStepMm / view.ratio;  // [pixels]
    int every = 0;
    // Takes the smallest multiple whose labels are far enough apart. At 20 mm per pixel the
    // candidates are 50, 100, 250 and 500 pixels; if even the last is too tight, no ring is
    // labelled.
    for (const int m : {1, 2, 5, 10}) {
        if (m * spacing >= kMinLabelSpacing) {
            every = m;
            break;
        }
    }
    if (every == 0) {
        return labels;
    }
    for (long radius = kRingStepMm * every; radius <= kRingMaxMm; radius += kRingStepMm * every) {
        const QPointF ring = pixelOf(view, static_cast<double>(radius), 0.0);
        const QPointF at = ring + QPointF(3, -3);
        const QString text =
            QCoreApplication::translate("ScanOverlay", "%1 m").arg(radius / kRingStepMm);
        // Whole inside the view, clear of the label before it.
        if (at.x() < 0 || at.x() + metrics.horizontalAdvance(text) > view.width || at.y() < 12 ||
            at.y() >= view.height || at.x() < free_from) {
            // Goes on rather than stops, since with a panned view farther rings may still be
            // inside. A skipped label leaves free_from alone and so reserves no space.
            continue;
        }
        free_from = at.x() + metrics.horizontalAdvance(text) + kLabelGap;
        labels.push_back({radius, text, at});
    }
    return labels;
}

QRect ScanOverlay::legendBar(const ScanScene::View& view) {
    // The bar sits 16 pixels above the margin because its end values are written below it.
    return QRect(view.width - kMargin - kBarWidth, view.height - kMargin - kBarHeight - 16,
                 kBarWidth, kBarHeight);
}

QString ScanOverlay::legendText(long value) {
    return QString::number(value);
}

QString ScanOverlay::rulerText(double length_mm) {
    return QCoreApplication::translate("ScanOverlay", "%1 mm").arg(std::lround(length_mm));
}

void ScanOverlay::paint(QPainter& painter, const Input& in) {
    // Must come first: the helpers measure and draw with the painter's current font.
    painter.setFont(in.font);
    paintRingLabels(painter, in.view);
    if (in.legend) {
        paintLegend(painter, in);
    }
    if (in.ruler) {
        paintRuler(painter, in);
    }
}
