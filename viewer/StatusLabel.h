#ifndef PYX_VIEWER_STATUS_LABEL_H
#define PYX_VIEWER_STATUS_LABEL_H

#include <QLabel>
#include <QString>
#include <vector>

// A one-line label whose text is made of pieces, each with a rank that says
// what gives way when the label is narrower than the whole text: the pieces
// ranked Name are elided first (in their middle: a port or a folder keeps
// both ends), then those ranked Detail (at their end); Kept pieces are never
// cut. The whole text is always the tooltip.
//
// sizeHint() is the whole text, minimumSizeHint() the kept pieces with an
// ellipsis for each of the others, so a layout shrinks the label no further
// than what must stay readable.
//
// GUI thread only.
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    enum Rank { Kept, Name, Detail };
    struct Piece {
        QString text;
        Rank rank = Kept;
    };

    explicit StatusLabel(QWidget* parent = nullptr);

    void setPieces(const std::vector<Piece>& pieces);
    // The whole text, the pieces joined.
    QString fullText() const;
    // The text for a width [pixels] in the label's font.
    QString fittedText(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Beside other (not null, in the same parent): while other is visible
    // this label asks only for the width its parent leaves beside other's
    // whole text, never less than its minimum, so that its names and
    // details give way before other is cut. Null: none.
    void yieldTo(const StatusLabel* other);
    // The width of the whole text [pixels], margins included.
    int fullWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refit();

    std::vector<Piece> pieces_;
    const StatusLabel* yield_to_ = nullptr;
};

#endif
