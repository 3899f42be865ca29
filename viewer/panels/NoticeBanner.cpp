/*
 * A coloured bar that shows one notice at a time, with a dismiss button and, if wanted, an action
 * button. A new notice replaces the text and the action of the one before. Both buttons go through
 * dismiss(), which empties and hides the bar.
 */
#include "panels/NoticeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

NoticeBanner::NoticeBanner(QWidget* parent)
    : QFrame(parent),
      label_(new QLabel(this)),
      action_(new QPushButton(this)),
      dismiss_(new QToolButton(this)) {
    setObjectName(QStringLiteral("notice_banner_"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(255, 236, 179));
    colours.setColor(QPalette::WindowText, QColor(60, 40, 0));
    setPalette(colours);

    label_->setObjectName(QStringLiteral("notice_label_"));
    label_->setWordWrap(true);
    // Markup in a notice is shown as typed, not interpreted.
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dismiss_->setObjectName(QStringLiteral("notice_dismiss_button_"));
    dismiss_->setText(QStringLiteral("\u00d7"));
    dismiss_->setToolTip(tr("Dismiss"));
    dismiss_->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 3, 3);
    action_->setObjectName(QStringLiteral("notice_action_button_"));
    action_->hide();
    layout->addWidget(label_, 1);
    layout->addWidget(action_, 0, Qt::AlignTop);
    layout->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QToolButton::clicked, this, &NoticeBanner::dismiss);
    connect(action_, &QPushButton::clicked, this, [this] {
        // The call may show another notice: it runs after this one is gone.
        const std::function<void()> act = act_;
        // dismiss() resets act_, so from here on only the copy holds the call.
        dismiss();
        if (act) {
            act();
        }
    });
    hide();
}

NoticeBanner::~NoticeBanner() = default;

void NoticeBanner::showNotice(const QString& text) {
    // Drops the previous notice's action, which would otherwise stay on offer beside the new text.
    act_ = nullptr;
    action_->hide();
    label_->setText(text);
    show();
    emit shown(text);
}

void NoticeBanner::showNotice(const QString& text, const QString& action_text,
                              std::function<void()> act) {
    // Has to come first, because it clears the action and hides its button. shown() is therefore
    // emitted before the new action is set.
    showNotice(text);
    act_ = std::move(act);
    action_->setText(action_text);
    action_->show();
}

void NoticeBanner::dismiss() {
    label_->clear();
    act_ = nullptr;
    action_->hide();
    hide();
}

QPushButton* NoticeBanner::actionButton() const {
    return action_;
}

QString NoticeBanner::text() const {
    // isHidden() is about this widget alone: the text is also returned while a parent window is
    // not yet on screen.
    return isHidden() ? QString() : label_->text();
}

QToolButton* NoticeBanner::dismissButton() const {
    return dismiss_;
}
