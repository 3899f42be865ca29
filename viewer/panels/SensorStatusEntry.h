#ifndef PYX_VIEWER_SENSOR_STATUS_ENTRY_H
#define PYX_VIEWER_SENSOR_STATUS_ENTRY_H

#include <QWidget>

#include "view/Color.h"

class QLabel;
class QMenu;
class QToolButton;

// One sensor's entry in the status line while the session holds several:
// a swatch of its colour, its status text ("pyx_2: Streaming PYX-K7QB at
// 10.0 Hz"; the whole text is the tooltip) and a button with the sensor's
// menu (Pose..., and for a further sensor Disconnect and Remove), whose
// entries the owner adds to menu().
//
// GUI thread only.
class SensorStatusEntry : public QWidget {
    Q_OBJECT

public:
    SensorStatusEntry(const Color& colour, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QMenu* menu() const { return menu_; }

private:
    QLabel* text_;
    QMenu* menu_;
};

#endif
