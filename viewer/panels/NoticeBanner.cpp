#include "panels/NoticeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

NoticeBanner::NoticeBanner(QWidget* parent)
    : QFrame(parent), label_(new QLabel(this)), dismiss_(new QToolButton(this)) {
    setObjectName(QStringLiteral("notice_banner_"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 236, 179));
    colours.setColor(QPalette::WindowText, QColor(60, 40, 0));
    setPalette(colours);

    label_->setObjectName(QStringLiteral("notice_label_"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dismiss_->setObjectName(QStringLiteral("notice_dismiss_button_"));
    dismiss_->setText(QStringLiteral("\u00d7"));
    dismiss_->setToolTip(tr("Dismiss"));
    dismiss_->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 3, 3);
    layout->addWidget(label_, 1);
    layout->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QToolButton::clicked, this, &NoticeBanner::dismiss);
    hide();
}

NoticeBanner::~NoticeBanner() = default;

void NoticeBanner::showNotice(const QString& text) {
    label_->setText(text);
    show();
    emit shown(text);
}

void NoticeBanner::dismiss() {
    label_->clear();
    hide();
}

QString NoticeBanner::text() const {
    return isHidden() ? QString() : label_->text();
}

QToolButton* NoticeBanner::dismissButton() const {
    return dismiss_;
}
