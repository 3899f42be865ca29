/*
 * Builds a row of a colour swatch, a text and a menu button, and fills the text in one of two
 * ways. setStatus() shows the name followed by the status pieces and lets the row give way where
 * space is short, while setName() shows the bare name at its natural width. Each sets the size
 * policy of both the row and the text, so that changing over replaces the policies the other left.
 */
#include "panels/SensorStatusEntry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

namespace {

constexpr int kSwatchPixels = 12;

}  // namespace

SensorStatusEntry::SensorStatusEntry(const Color& colour, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 0, 0);
    layout->setSpacing(4);
    auto* swatch = new QLabel(this);
    QPixmap fill(kSwatchPixels, kSwatchPixels);
    fill.fill(QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                               static_cast<float>(colour.blue)));
    swatch->setPixmap(fill);
    swatch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(swatch);
    text_ = new StatusLabel(this);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text_->setObjectName(QStringLiteral("sensor_status_text_"));
    layout->addWidget(text_);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("sensor_menu_button_"));
    button->setAutoRaise(true);
    button->setArrowType(Qt::DownArrow);
    // A press opens the menu at once; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu() does not take ownership, so the menu is made a child of the button to
    // be deleted with it.
    menu_ = new QMenu(button);
    button->setMenu(menu_);
    layout->addWidget(button);
}

void SensorStatusEntry::setStatus(const QString& name,
                                  const std::vector<StatusLabel::Piece>& pieces) {
    // The name fills the first place, so in the loop a size of 1 marks the first piece, the state
    // word, which keeps its own rank. Later pieces become Detail whatever rank they came with.
    std::vector<StatusLabel::Piece> shown{{name + QStringLiteral(": "), StatusLabel::Kept}};
    for (const StatusLabel::Piece& p : pieces) {
        // Only the state word stays whole: the window's own status is the
        // one that keeps its rate.
        shown.push_back({p.text, shown.size() == 1 ? p.rank : StatusLabel::Detail});
    }
    // The window's own status keeps its whole text first: the entry takes
    // its name and state word, and a share of the room left beside it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setPieces(shown);
    // Under the Ignored policy the layout disregards the size hints, so the smallest width has to
    // be set outright. Asked for after setPieces(), with the new text in place.
    text_->setMinimumWidth(text_->minimumSizeHint().width());
    setToolTip(text_->fullText());
}

void SensorStatusEntry::setName(const QString& name) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    text_->setPieces({{name, StatusLabel::Kept}});
    setToolTip(name);
}

QString SensorStatusEntry::text() const {
    return text_->fullText();
}
