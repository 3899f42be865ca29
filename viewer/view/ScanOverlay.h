#ifndef PYX_VIEWER_SCAN_OVERLAY_H
#define PYX_VIEWER_SCAN_OVERLAY_H

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QString>
#include <vector>

#include "coordinates/Point.h"
#include "view/ScanScene.h"

class QPainter;

// The text over the scan view, painted with a QPainter after the vertex
// layers: the distance labels of the range rings, the intensity colour map's
// legend with the newest scan's weakest and strongest intensity, and the
// ruler's length. Coordinates are the view's pixels, top left (0, 0); world
// millimetres map to them as the scene places them.
//
// Stateless; GUI thread (it paints with the toolkit's fonts).
class ScanOverlay {
public:
    // Rings are labelled where labels stand at least this far apart [pixels].
    static constexpr double kMinLabelSpacing = 40.0;
    // The legend's colour bar [pixels] and its distance from the view's edges.
    static constexpr int kBarWidth = 128;
    static constexpr int kBarHeight = 10;
    static constexpr int kMargin = 10;

    struct Input {
        ScanScene::View view;
        QFont font;
        bool legend = false;   // the colour map is in use and the scan has intensities
        QString legend_title;  // empty: "Intensity"
        long legend_min = 0;
        long legend_max = 0;
        bool ruler = false;  // both ends are set
        vlo::Point<double> ruler_start;
        vlo::Point<double> ruler_end;
    };

    struct RingLabel {
        long radius_mm;
        QString text;  // "1 m", "2 m", ...
        QPointF at;    // baseline start [pixels]
    };

    static void paint(QPainter& painter, const Input& input);

    // The labels drawn for a view: every ring, every second, fifth or tenth
    // one so that they stand kMinLabelSpacing apart, just above the x axis
    // on the right of the sensor; only those inside the view. A label that
    // would run into the one before it in font is left out.
    static std::vector<RingLabel> ringLabels(const ScanScene::View& view,
                                             const QFont& font = QFont());
    // The legend's colour bar: kBarWidth columns, the first in the map's
    // first entry, the last in its last, at the bottom right of the view.
    static QRect legendBar(const ScanScene::View& view);
    // The texts of the legend's two ends, weakest first.
    static QString legendText(long value);
    // The ruler's label for a length [mm] ("1414 mm").
    static QString rulerText(double length_mm);
    // The pixel of a world point [mm] in the view.
    static QPointF pixelOf(const ScanScene::View& view, double x_mm, double y_mm);
};

#endif
