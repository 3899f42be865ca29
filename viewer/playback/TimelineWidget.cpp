/*
 * Builds the playback bar and keeps it in step with a PlaybackSession. User input goes straight to
 * the session through the connections made in the constructor, except for a channel choice, which
 * is only emitted as channelChosen(). The way back is refresh(), which reads the session's figures
 * afresh, on the session's stateChanged() and on a timer that runs only while it plays. Widgets
 * that refresh() sets are blocked from signalling where their signal would drive the session in
 * turn.
 */
#include "playback/TimelineWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <cmath>

#include "playback/PlaybackSession.h"

namespace {

constexpr double Speeds[] = {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0};
// How often the figures follow a file that plays [ms].
constexpr int RefreshMsec = 100;

}  // namespace

TimelineWidget::TimelineWidget(PlaybackSession* session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      back_(new QToolButton(this)),
      play_(new QToolButton(this)),
      forward_(new QToolButton(this)),
      seek_(new QSlider(Qt::Horizontal, this)),
      time_(new QLabel(this)),
      scan_(new QLabel(this)),
      speed_(new QComboBox(this)),
      loop_(new QCheckBox(tr("Loop"), this)),
      channel_(new QComboBox(this)) {
    setObjectName(QStringLiteral("timeline_"));
    back_->setObjectName(QStringLiteral("timeline_back_"));
    play_->setObjectName(QStringLiteral("timeline_play_"));
    forward_->setObjectName(QStringLiteral("timeline_forward_"));
    seek_->setObjectName(QStringLiteral("timeline_seek_"));
    time_->setObjectName(QStringLiteral("timeline_time_"));
    scan_->setObjectName(QStringLiteral("timeline_scan_"));
    speed_->setObjectName(QStringLiteral("timeline_speed_"));
    loop_->setObjectName(QStringLiteral("timeline_loop_"));
    channel_->setObjectName(QStringLiteral("timeline_channel_"));

    back_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    back_->setToolTip(tr("One scan back (Left)"));
    forward_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    forward_->setToolTip(tr("One scan forward (Right)"));
    play_->setToolTip(tr("Play or pause (Space)"));
    seek_->setToolTip(tr("Drag to move through the file (Home, End)"));
    seek_->setMinimumWidth(120);
    // Without keyboard focus the slider cannot take the arrow, Home and End keys for itself.
    seek_->setFocusPolicy(Qt::NoFocus);
    for (double s : Speeds) {
        // The factor is stored as the item's data, so the speed handler reads a number and never
        // parses the label.
        speed_->addItem(QStringLiteral("%1x").arg(s, 0, 'g', 2), s);
    }
    // Index 3 is the 1.0 in Speeds and must follow it if the list changes. It is set before the
    // signal is connected, so it sends no rate to the session.
    speed_->setCurrentIndex(3);
    speed_->setToolTip(tr("Playback speed"));
    channel_->setToolTip(tr("The scan channel that plays"));
    channel_->hide();
    // The figures' widest texts keep their room: nothing jumps while it
    // plays.
    time_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000.0 s / 0000.0 s")));
    scan_->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("scan 000000 of 000000")));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(back_);
    row->addWidget(play_);
    row->addWidget(forward_);
    row->addWidget(seek_, 1);
    row->addWidget(time_);
    row->addWidget(scan_);
    row->addWidget(speed_);
    row->addWidget(loop_);
    row->addWidget(channel_);

    connect(back_, &QToolButton::clicked, this, [this] { session_->step(-1); });
    connect(forward_, &QToolButton::clicked, this, [this] { session_->step(1); });
    connect(play_, &QToolButton::clicked, this, [this] { session_->togglePaused(); });
    // A drag moves as the thumb does; a click on the groove or a key
    // through valueChanged outside a drag.
    connect(seek_, &QSlider::valueChanged, this,
            [this](int value) { session_->seekIndex(static_cast<std::size_t>(value)); });
    connect(speed_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { session_->setRate(speed_->itemData(i).toDouble()); });
    connect(loop_, &QCheckBox::toggled, this, [this](bool on) { session_->setLoop(on); });
    // activated() comes only from the user, but also when the entry already shown is picked again;
    // the comparison keeps that from being announced as a new choice.
    connect(channel_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (channel_->itemText(i) != session_->channel()) {
            emit channelChosen(channel_->itemText(i));
        }
    });
    connect(session_, &PlaybackSession::stateChanged, this, &TimelineWidget::refresh);
    tick_.setInterval(RefreshMsec);
    connect(&tick_, &QTimer::timeout, this, &TimelineWidget::refresh);
}

// Rebuilds the list from nothing, so it can be called again for another file. With no channels, as
// for a folder, the box is hidden just as for one.
void TimelineWidget::showChannels() {
    const QSignalBlocker quiet(channel_);
    channel_->clear();
    channel_->addItems(session_->channels());
    channel_->setCurrentText(session_->channel());
    channel_->setVisible(session_->channels().size() > 1);
}

QString TimelineWidget::timeText() const {
    return time_->text();
}

QString TimelineWidget::scanText() const {
    return scan_->text();
}

void TimelineWidget::refresh() {
    const bool open = session_->isOpen();
    // The channel box is left out: whether it can be used depends only on showChannels().
    for (QWidget* w : {static_cast<QWidget*>(back_), static_cast<QWidget*>(play_),
                       static_cast<QWidget*>(forward_), static_cast<QWidget*>(seek_),
                       static_cast<QWidget*>(speed_), static_cast<QWidget*>(loop_)}) {
        w->setEnabled(open);
    }
    // A session at its end counts as not playing even if it is not paused: the button then offers
    // play and the timer stops.
    const bool playing = open && !session_->paused() && !session_->atEnd();
    play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    // The timer is touched only on a change. Starting a running QTimer begins its interval anew,
    // so refreshes coming faster than every 100 ms would keep putting off its timeout.
    if (playing != tick_.isActive()) {
        playing ? tick_.start() : tick_.stop();
    }
    time_->setText(tr("%1 s / %2 s")
                       .arg(QString::number(session_->elapsedSeconds(), 'f', 1),
                            QString::number(session_->totalSeconds(), 'f', 1)));
    scan_->setText(tr("scan %1 of %2").arg(session_->scanNumber()).arg(session_->scanCount()));
    {
        // Following the file is no move of the user's.
        const QSignalBlocker quiet(seek_);
        // The slider counts from 0 and scanNumber() from 1: at scan 124 of 300 the range is 0 to
        // 299 and the value 123. With no scans the range is 0 to 0.
        const int count = static_cast<int>(session_->scanCount());
        seek_->setRange(0, std::max(0, count - 1));
        // While the user holds the thumb it stays where they put it, and before the first scan
        // there is no position to show.
        if (!seek_->isSliderDown() && session_->scanNumber() > 0) {
            seek_->setValue(static_cast<int>(session_->scanNumber()) - 1);
        }
    }
    {
        // Without the blocker a changed check mark would emit toggled() and call setLoop() with
        // the value just read from the session.
        const QSignalBlocker quiet(loop_);
        loop_->setChecked(session_->looping());
    }
}
