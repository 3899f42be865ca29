#ifndef PYX_VIEWER_PYX_DRAW_WIDGET_H
#define PYX_VIEWER_PYX_DRAW_WIDGET_H

#include <QImage>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "coordinates/Point.h"
#include "coordinates/SensorPose.h"
#include "panels/ScanStatistics.h"
#include "view/Color.h"
#include "view/DrawData.h"
#include "view/ScanOverlay.h"
#include "view/ScanReadout.h"
#include "view/ScanScene.h"
#include "view/SensorLayer.h"

namespace vlo {
struct ScanGeometry;
}
class ScanViewWindow;

// The OpenGL scan view: a millimetre grid, range arcs and the blind sector
// around the sensor at the origin, rays from the sensor to every point of the
// queued records, and the points themselves.
//
// World coordinates are millimetres, x to the right, y up; the sensor's front
// step points up. The scale is zoomRatio() millimetres per pixel.
//
// The widget holds the records and the view's state and fills its area with a
// native OpenGL window (ScanViewWindow) that draws each frame straight into
// its back buffer from vertex arrays (ScanScene, ScanRenderer). The window's
// mouse and wheel events arrive at this widget's handlers, in this widget's
// coordinates. The view needs OpenGL 2.0 or OpenGL ES 2.0; without it the
// widget shows the reason in place of the picture.
//
// Beyond that picture the view helps to inspect the scan: intensities as
// colour with a legend, older scans fading out over a persistence period,
// labelled range rings, blind-sector borders that follow the sensor, the
// point under the mouse, a ruler, fitting the view to the scan or to the
// sensor's range, and a band of per-step statistics. Each is off, or draws
// as the plain view does, until asked for.
//
// All operations belong to the GUI thread.
class PyxDrawWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinZoomRatio = 0.05;      // [mm per pixel]
    static constexpr double kMaxZoomRatio = 500.0;     // [mm per pixel]
    static constexpr double kDefaultZoomRatio = 20.0;  // [mm per pixel]

    // One grid level drawn at a zoom ratio: lines every spacing millimetres,
    // in the grey level with that alpha.
    using GridLevel = ScanScene::GridLevel;

    // What the position signal reports for a mouse position.
    struct ViewPosition {
        bool active;  // the mouse is inside the view
        long x_mm;    // -1 when not active
        long y_mm;    // -1 when not active
    };

    explicit PyxDrawWidget(QWidget* parent = nullptr);
    ~PyxDrawWidget() override;

    double zoomRatio() const;
    // Stores ratio as given (no limits), then redraws.
    void setZoomRatio(double ratio);
    // Multiplies the ratio by 1.1 per step (positive: zoom out), kept within
    // [kMinZoomRatio, kMaxZoomRatio], then redraws.
    void zoom(int steps);
    // The same by a fraction of steps, about the pixel (x, y) of the view:
    // the world point under it stays under it.
    void zoomAbout(double steps, double x, double y);
    // No pan, kDefaultZoomRatio; redraws.
    void initializeView();
    // Drops every record and redraws; zoom and pan stay. Ends a stale mark.
    void clear();
    // Marks the records shown as no longer live (the sensor was lost): they
    // are dimmed to grey and caption is shown above the picture. Cleared by
    // clear(). An empty caption ends the mark (the records stay dimmed).
    void setStale(const QString& caption);
    // The caption of the stale mark; empty while the records are live.
    QString staleCaption() const;
    // Draws a frame now and puts it on the screen (nothing while the view is
    // hidden). One frame per call: the caller feeds a tick, then redraws once.
    void redraw();

    // The frame of the current state as the screen would show it, drawn
    // off-screen at the view's size times the device pixel ratio, top row
    // first; also while the view is hidden. A null image without OpenGL.
    QImage grabFramebuffer();
    // OpenGL runs: true once the first frame or grab has set it up, false
    // before that and when it cannot run (see glFailure()).
    bool isValid() const;
    // Why OpenGL cannot run; empty while it can (or has not been tried).
    QString glFailure() const;
    // The native window the view draws into (owned by the widget). For
    // measurements and for tests that deliver events the way the windowing
    // system does.
    ScanViewWindow* glWindow() const;

    // Ray colour of the next setPointData() and setRangeData() records.
    void setDrawColor(const Color& color);
    Color drawColor() const;

    // The three data operations add a record and return true, or return false
    // and change nothing when they yield no point. They do not redraw.
    //
    // Takes points over (the caller's vector is left empty) and drops the
    // records that are too old for timestamp [ms].
    bool setPointData(std::vector<vlo::Point<long>>& points, long timestamp);
    // Converts the ranges [mm] that lie strictly between the geometry's
    // minimum and maximum distance into points, then as setPointData().
    bool setRangeData(const std::vector<long>& ranges, const vlo::ScanGeometry& geometry,
                      long timestamp);
    // Draws intensities as radii: values above the geometry's minimum
    // distance become points in the direction of their step, in magenta.
    bool setIntensityData(const std::vector<long>& intensities, const vlo::ScanGeometry& geometry,
                          long timestamp);

    // 1 (kRaysAndPoints, the default): rays from the sensor to every point,
    // and the points; kRaysOnly: the rays without the points; any other
    // value: points only.
    static constexpr int kPointsOnly = 0;
    static constexpr int kRaysAndPoints = 1;
    static constexpr int kRaysOnly = 2;
    void setDrawLines(int mode);
    int drawLines() const;
    // Point diameter [pixels]; 0 (the default): 1.4 pixels, growing below
    // one millimetre per pixel (pointSize()). Redraws.
    void setPointSize(double pixels);
    double shownPointSize() const;
    // Records stay while they are at most msec older than the newest record;
    // 0 keeps only the records of the newest timestamp.
    void setDrawPeriod(int msec);
    int drawPeriod() const;

    // The queued records, oldest first.
    const std::deque<DrawData>& drawData() const;
    // Pan [mm], added to every world coordinate before drawing.
    double xOffset() const;
    double yOffset() const;

    // The arithmetic of the view, free of any state.
    // ratio * 1.1^steps within [kMinZoomRatio, kMaxZoomRatio].
    static double zoomedRatio(double ratio, int steps);
    static double zoomedRatio(double ratio, double steps);
    // Zoom steps of a wheel turn: one notch (120) is one step, a touchpad's
    // smaller deltas their share of it; a turn away from the user (positive)
    // zooms in, so the steps are negative.
    static double wheelSteps(int angle_delta);
    // Point diameter [pixels] at a ratio.
    static double pointSize(double ratio);
    // The grid levels shown at a ratio, finest first.
    static std::vector<GridLevel> gridLevels(double ratio);
    // The world position under the pixel (x, y) of a width x height view.
    static ViewPosition worldPosition(int x, int y, int width, int height, double ratio,
                                      double x_offset, double y_offset);

    // --- Inspecting the scan ---------------------------------------------

    // A point of the newest scan (found false: none).
    using ScanPoint = ScanReadout::Hit;
    // How near the mouse a point must be to be picked [pixels].
    static constexpr double kPickPixels = 6.0;

    // Intensities as colour. On: setIntensityData() adds no record of its
    // own; it keeps the intensities for the range record of the same
    // timestamp, whose points are then drawn in the colour map
    // (IntensityColourMap), the scan's weakest intensity in its first entry
    // and its strongest in its last, with a legend of the two at the bottom
    // right. Off (the default): intensities are drawn as radii in magenta.
    // Takes effect from the next scan.
    void setIntensityColours(bool on);
    bool intensityColours() const;
    // The same colour map for the points' ranges: nearest first, farthest
    // last, legend "Range [mm]". Intensity and range colours exclude each
    // other: turning one on turns the other off. Takes effect from the next
    // scan.
    void setRangeColours(bool on);
    bool rangeColours() const;
    // Held (true): the colour map keeps the legend's two ends as they are
    // (or as the next scan sets them), so that colours compare from scan to
    // scan; released: each scan spans the map anew (the default).
    void setColourRangeHeld(bool held);
    bool colourRangeHeld() const;
    // The legend's two ends; false while no legend is shown.
    bool legendRange(long& min, long& max) const;

    // The blind-sector borders along the sensor's first and last step, as
    // angles [rad] from the sensor's front (ScanGeometry::stepToRadian()). Until then,
    // after clearScanArea() and for angles that are not finite: the borders
    // of a 270-degree field of view. Redraws.
    void setScanArea(double first_radian, double last_radian);
    void clearScanArea();

    // Where the sensor's front points on the screen: up (the default; the
    // readout's X to the right, Y forward) or right (X forward, Y to the
    // left, as in ROS frames). The screen angle [rad] of the front, pi/2 or
    // 0, turns every step's point, the blind-sector borders and the
    // statistics band. Takes effect from the next scan (the records shown
    // are dropped: they were drawn for the other axis).
    void setForwardRight(bool right);
    bool forwardRight() const;
    double forwardAngle() const;

    // Zoom and pan so that the newest scan's points fill the view, with a
    // margin, within the zoom limits; false, and nothing changes, without a
    // scan. Redraws.
    bool fitScan();
    // No pan, and the zoom that fits a circle of radius_mm around the
    // sensor into the view (within the zoom limits); a radius that is not
    // positive and finite changes nothing. Redraws.
    void fitRange(double radius_mm);

    // The statistics band: mean - std and mean + std of each step, along the
    // step's direction (the geometry's stepToRadian()), as two thin outlines,
    // broken at steps without a valid reading. Replaces an earlier band;
    // does not redraw.
    void setStatisticsBand(const std::vector<ScanStatistics::Step>& steps,
                           const vlo::ScanGeometry& geometry);
    void clearStatisticsBand();
    bool hasStatisticsBand() const;

    // The point of the newest scan within kPickPixels of the mouse at its
    // last move (found false when none); marked by a square in the view.
    ScanPoint hoveredPoint() const;
    // The ruler: a Shift+click sets its first end, the next one its second;
    // each end snaps to the scan point within kPickPixels, if there is one.
    // The next Shift+click starts a new ruler. Shift+clicks do not pan.
    // rulerLength() [mm] is -1 until both ends are set and after
    // clearRuler() (which redraws).
    double rulerLength() const;
    void clearRuler();
    // The range rings' labels as drawn now.
    std::vector<ScanOverlay::RingLabel> ringLabels() const;

    // --- Several sensors in one frame ------------------------------------

    // Where the records' sensor sits in the robot's frame (SensorPose.h),
    // whose origin is the view's and whose x axis points along
    // forwardAngle(): the sensor's points, rays, blind-sector borders and
    // statistics band move and turn with it. The default pose draws the
    // sensor at the origin, front along forwardAngle(). Takes effect from
    // the next scan (the records shown are dropped: they were drawn for the
    // old pose); redraws.
    void setSensorPose(const vlo::SensorPose& pose);
    vlo::SensorPose sensorPose() const;
    // Where the pose puts the records' sensor in the world [mm], and the
    // screen angle [rad] of its front: forwardAngle() turned by the yaw.
    vlo::Point<double> sensorOrigin() const;
    double sensorFrontAngle() const;
    // A further sensor of the session, by key (one of that key is replaced):
    // the ranges [mm] strictly between the geometry's minimum and maximum
    // distance become points placed by its pose; its colour for rays and
    // points; stale: it was lost (drawn in grey). Empty ranges draw its
    // marks alone. Records, readout and fitting stay the records' sensor's.
    // Does not redraw.
    void setOtherSensor(const std::string& key, const std::vector<long>& ranges,
                        const vlo::ScanGeometry& geometry, const vlo::SensorPose& pose,
                        const Color& colour, bool stale);
    // Drops the further sensor of that key (none: nothing), or all of them.
    // Do not redraw.
    void removeOtherSensor(const std::string& key);
    void clearOtherSensors();
    // What the scene draws of the sensors beside the records: while further
    // sensors are set, first the records' sensor's own marks (no points,
    // in the points' red), then each further sensor in the order first set;
    // empty without further sensors.
    const std::vector<SensorLayer>& sensorLayers() const;

signals:
    // Mouse position in world millimetres, or (false, -1, -1) outside the
    // view.
    void position(bool active, long x_mm, long y_mm);
    // After every position(): the point under the mouse (found false: none).
    void pointHovered(const PyxDrawWidget::ScanPoint& point);
    // A ruler end was set or the ruler cleared; length as rulerLength().
    void rulerChanged(double length_mm);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The pointer left: no position, no point under it.
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void hover(const ScanPoint& hit);

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
