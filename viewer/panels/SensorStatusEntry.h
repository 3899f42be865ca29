#ifndef PYX_VIEWER_SENSOR_STATUS_ENTRY_H
#define PYX_VIEWER_SENSOR_STATUS_ENTRY_H

#include <QWidget>
#include <vector>

#include "StatusLabel.h"
#include "view/Color.h"

class QMenu;

// One sensor's entry in the status line while the session holds several:
// a swatch of its colour, its status text ("pyx_2: Streaming PYX-K7QB at
// 10.0 Hz"; the whole text is the tooltip; where the bar is narrow, all but
// the name and the state word give way, see StatusLabel.h, so that several
// entries never widen the window) and a button with the sensor's
// menu (Pose..., and for a further sensor Disconnect and Remove), whose
// entries the owner adds to menu().
//
// GUI thread only.
class SensorStatusEntry : public QWidget {
    Q_OBJECT

public:
    SensorStatusEntry(const Color& colour, QWidget* parent = nullptr);

    // The pieces as ViewerStatus::pieces() makes them; name (not empty)
    // leads them, "<name>: ".
    void setStatus(const QString& name, const std::vector<StatusLabel::Piece>& pieces);
    // Just the name (the first sensor, whose status is the window's).
    void setName(const QString& name);
    // The whole text.
    QString text() const;
    QMenu* menu() const { return menu_; }

private:
    StatusLabel* text_;
    QMenu* menu_;
};

#endif
