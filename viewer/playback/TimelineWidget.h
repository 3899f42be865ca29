#ifndef PYX_VIEWER_TIMELINE_WIDGET_H
#define PYX_VIEWER_TIMELINE_WIDGET_H

#include <QTimer>
#include <QWidget>

class PlaybackSession;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

// The bar under the scan view while a file plays: back, play/pause and
// forward, the seek bar (a drag shows the scan under the thumb as it
// moves), the elapsed and total time, the scan's number, the speed
// (0.1x to 10x), loop, and the scan channel where the file has several.
//
// It drives session and shows its figures: refresh() after each scan, and
// on its own while the session plays. session is not owned and must
// outlive the widget. GUI thread only.
class TimelineWidget : public QWidget {
    Q_OBJECT
public:
    explicit TimelineWidget(PlaybackSession* session, QWidget* parent = nullptr);
    // The figures and the controls' states from the session.
    void refresh();
    // The channel choice from the session's channels (hidden for one).
    void showChannels();

    // The texts shown, for the tests: "12.3 s / 29.9 s", "scan 124 of 300".
    QString timeText() const;
    QString scanText() const;
    QSlider* seekBar() const { return seek_; }

signals:
    // The user chose another scan channel.
    void channelChosen(const QString& topic);

private:
    PlaybackSession* session_;
    QToolButton* back_;
    QToolButton* play_;
    QToolButton* forward_;
    QSlider* seek_;
    QLabel* time_;
    QLabel* scan_;
    QComboBox* speed_;
    QCheckBox* loop_;
    QComboBox* channel_;
    QTimer tick_;
};

#endif
