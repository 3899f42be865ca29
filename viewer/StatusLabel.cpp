/*
 * Shows a line of text pieces, shortened to the width the label has. The unshortened pieces are
 * the only source: refit() derives the shown text from them after each change of content or size,
 * so a label that was narrowed gets its whole text back when widened. The widths asked for also
 * come from the pieces and not from the shown text, else a shortened label would never ask to
 * grow. With yieldTo() the hint depends on the parent's width as well, so the parent's resizes are
 * watched.
 */
#include "StatusLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    // A piece containing "<" is shown as written instead of being taken for rich text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void StatusLabel::setPieces(const std::vector<Piece>& pieces) {
    pieces_ = pieces;
    setToolTip(fullText());
    updateGeometry();
    // Needed besides updateGeometry(): when the layout leaves the width as it is, no resize event
    // comes to fit the new text.
    refit();
}

QString StatusLabel::fullText() const {
    QString text;
    for (const Piece& piece : pieces_) {
        text += piece.text;
    }
    return text;
}

// The pieces of the first rank to give way shrink from the last one back,
// each by what is still too much, until the text fits; then the next rank.
QString StatusLabel::fittedText(int width) const {
    const QFontMetrics metrics(font());
    std::vector<QString> shown;
    int total = 0;
    for (const Piece& piece : pieces_) {
        shown.push_back(piece.text);
        total += metrics.horizontalAdvance(piece.text);
    }
    for (const Rank rank : {Name, Detail}) {
        for (std::size_t i = pieces_.size(); i-- > 0 && total > width;) {
            if (pieces_[i].rank != rank || shown[i].isEmpty()) {
                continue;
            }
            const int before = metrics.horizontalAdvance(shown[i]);
            // With total 300, width 250 and a piece of 80, 50 are too much and the piece gets 30.
            // A piece narrower than the excess gets 0, and the loop goes on to the piece before
            // it.
            const int room = std::max(before - (total - width), 0);
            shown[i] = metrics.elidedText(pieces_[i].text,
                                          rank == Name ? Qt::ElideMiddle : Qt::ElideRight, room);
            // Even without room a piece leaves an ellipsis, so the reader sees that something is
            // cut; total may then stay above width.
            if (shown[i].isEmpty()) {
                shown[i] = QStringLiteral("…");
            }
            total += metrics.horizontalAdvance(shown[i]) - before;
        }
    }
    QString text;
    for (const QString& part : shown) {
        text += part;
    }
    return text;
}

int StatusLabel::fullWidth() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    // The last 2 pixels are the ones refit() takes off again: a text of 200 without margins asks
    // for 202 and is fitted to 200, thus uncut.
    return metrics.horizontalAdvance(fullText()) + m.left() + m.right() + 2 * margin() + 2;
}

QSize StatusLabel::sizeHint() const {
    int width = fullWidth();
    if (yield_to_ && yield_to_->isVisible() && parentWidget()) {
        // Room between the two, and the bar's own margins and grip.
        constexpr int kBesides = 64;
        // In a parent of 800 beside a label of 300, room is 436, so a text of 500 asks for 436. A
        // negative room ends at the minimum width.
        const int room = parentWidget()->width() - yield_to_->fullWidth() - kBesides;
        width = std::max(minimumSizeHint().width(), std::min(width, room));
    }
    return {width, QLabel::sizeHint().height()};
}

// Call it once the label is in its final parent, as the filter goes on the parent of this moment.
// The pointer is kept and read by each sizeHint(), so other must outlive its use here.
void StatusLabel::yieldTo(const StatusLabel* other) {
    yield_to_ = other;
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);
    }
    updateGeometry();
}

// The parent's width decides the size asked for: a resize asks again.
bool StatusLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        updateGeometry();
    }
    // The event is only observed; the parent still handles its own resize.
    return QLabel::eventFilter(watched, event);
}

QSize StatusLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    for (const Piece& piece : pieces_) {
        width += piece.rank == Kept ? metrics.horizontalAdvance(piece.text)
                                    : metrics.horizontalAdvance(QStringLiteral("…"));
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right() + 2 * margin() + 2, QLabel::minimumSizeHint().height()};
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void StatusLabel::refit() {
    const QString text = fittedText(contentsRect().width() - 2 * margin() - 2);
    // A new text makes QLabel ask for a new layout, so it is set only when it differs; this also
    // runs inside a resize.
    if (text != QLabel::text()) {
        QLabel::setText(text);
    }
}
