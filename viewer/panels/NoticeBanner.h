#ifndef PYX_VIEWER_NOTICE_BANNER_H
#define PYX_VIEWER_NOTICE_BANNER_H

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

// A notice across the window, under the connection bar: why a connect
// failed, why the sensor was lost. Not modal: it stands in nobody's way,
// and the user may dismiss it with its close button or simply try again.
// The text is selectable, so it can be copied into a report.
//
// GUI thread only.
class NoticeBanner : public QFrame {
    Q_OBJECT

public:
    explicit NoticeBanner(QWidget* parent = nullptr);
    ~NoticeBanner() override;

    // Shows text (plain text, wrapped), replacing an earlier notice.
    void showNotice(const QString& text);
    // As above, with a button labelled action_text beside it that runs act
    // (on this thread) and dismisses the notice. act must not be empty.
    void showNotice(const QString& text, const QString& action_text, std::function<void()> act);
    // Hides the notice and forgets its text.
    void dismiss();
    // The notice shown; empty while none is.
    QString text() const;
    QToolButton* dismissButton() const;
    // The notice's action button; hidden while the notice has none.
    QPushButton* actionButton() const;

signals:
    // Each notice as it is shown, also one that a later notice replaces
    // before anybody read it.
    void shown(const QString& text);

private:
    QLabel* label_;
    QPushButton* action_;
    QToolButton* dismiss_;
    std::function<void()> act_;  // of the notice shown; empty: none
};

#endif
