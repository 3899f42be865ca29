#ifndef PYX_VIEWER_RANGE_VIEW_WIDGET_H
#define PYX_VIEWER_RANGE_VIEW_WIDGET_H

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

#include "sensor/SensorParameter.h"

// The preview of a capture range: a circle with a cross for the sensor, its
// front up, and a filled sector from the first to the last step of the range
// with both edge angles in degrees from the front.
//
// It follows the parent's rangeChanged(int, int) signal when the parent has
// one (the capture settings dialog), and needs the sensor's parameters to
// turn steps into angles; until it has them it says so.
class RangeViewWidget : public QWidget {
    Q_OBJECT

public:
    // The smallest radius the widget's minimum size leaves the circle
    // [pixels], the labels beside it in the widget's font.
    static constexpr int kMinRadius = 60;

    // Everything the painting places, in pixels of the widget.
    struct Geometry {
        int cx = 0;  // centre of the circle
        int cy = 0;
        int r = 0;           // radius; never negative
        QPoint e1;           // end of the first edge's line
        QPoint e2;           // end of the last edge's line
        int d1 = 0;          // first edge [deg], counter-clockwise from 3 o'clock
        int d2 = 0;          // last edge [deg]
        QRect label1;        // first edge's label: right of e1
        QRect label2;        // last edge's label: left of e2
        int label1_deg = 0;  // first edge from the front [deg] (d1 - 90)
        int label2_deg = 0;  // last edge from the front [deg] (d2 - 90)
    };

    // parent may be null; its rangeChanged(int, int), if it has one, drives
    // the preview.
    explicit RangeViewWidget(QWidget* parent);
    ~RangeViewWidget() override;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // Stores the parameters and repaints at once.
    void setParameter(const vlo::SensorParameter& parameter);
    bool hasParameter() const;
    int firstIndex() const;
    int lastIndex() const;

    // Where the preview draws at its current size.
    Geometry previewGeometry() const;

    // The layout for a width x height widget, fh and tw being the line height
    // and the width of "-XXX[deg]" in the measuring font. Defined for every
    // input (a parameter with 0 steps per revolution gives angles of 0).
    static Geometry computeGeometry(int width, int height, int fh, int tw,
                                    const vlo::SensorParameter& parameter, int first_index,
                                    int last_index);

public slots:
    // Stores the range shown and repaints at once.
    void isRangeChanged(int first_index, int last_index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
