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
    layout->addWidget(swatch);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("sensor_status_text_"));
    layout->addWidget(text_);
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("sensor_menu_button_"));
    button->setAutoRaise(true);
    button->setArrowType(Qt::DownArrow);
    button->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(button);
    button->setMenu(menu_);
    layout->addWidget(button);
}

void SensorStatusEntry::setText(const QString& text) {
    if (text == text_->text()) {
        return;
    }
    text_->setText(text);
    setToolTip(text);
}

QString SensorStatusEntry::text() const {
    return text_->text();
}
