// The scan view's inspection aids on scans of known points, checked in the
// frames it draws: intensity colours and their legend, persistence, the
// readout under the mouse, the ruler, the ring labels and fitting the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "TestRangeSensor.h"
#include "WidgetTestSupport.h"
#include "view/IntensityColourMap.h"
#include "view/PyxDrawWidget.h"
#include "view/ScanOverlay.h"

namespace {

// The test sensor's steps straight ahead (up the screen), to the left and to
// the right of it: 1024 steps per revolution, front step 384.
constexpr int kAhead = 384;
constexpr int kLeft = 384 + 256;
constexpr int kRight = 384 - 256;
constexpr int kSteps = 726;

// A shown 400 x 300 view at 20 mm per pixel with the sensor in the middle:
// world (x, y) [mm] is the pixel (200 + x / 20, 150 - y / 20).
struct ShownView {
    pyxtest::TestRangeSensor sensor;
    PyxDrawWidget view;
    std::string failure;  // why the view is not on the screen; empty once shown

    ShownView() {
        view.resize(400, 300);
        if (!pyxtest::showAndWait(view)) {
            failure = "the view was not shown";
        }
    }

    // One tick of the window's feed: intensities (when any), then ranges.
    void feed(const std::vector<long>& ranges, const std::vector<long>& intensities, long t) {
        if (!intensities.empty()) {
            view.setIntensityData(intensities, sensor.geometry(), t);
        }
        view.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
        view.setRangeData(ranges, sensor.geometry(), t);
    }

    ScanScene::View sceneView() {
        ScanScene::View v;
        v.width = view.width();
        v.height = view.height();
        v.ratio = view.zoomRatio();
        v.x_offset = view.xOffset();
        v.y_offset = view.yOffset();
        return v;
    }

    QPoint pixelOf(double x_mm, double y_mm) {
        return ScanOverlay::pixelOf(sceneView(), x_mm, y_mm).toPoint();
    }

    void send(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        pyxtest::sendMouse(view, type, at, Qt::NoButton, modifiers);
    }
    void shiftClick(QPoint at) {
        send(QEvent::MouseButtonPress, at, Qt::ShiftModifier);
        send(QEvent::MouseButtonRelease, at, Qt::ShiftModifier);
    }
};

// Ranges of 2000 mm ahead, left and right, nothing elsewhere.
std::vector<long> threePoints(long range = 2000) {
    std::vector<long> ranges(kSteps, 0);
    ranges[kAhead] = ranges[kLeft] = ranges[kRight] = range;
    return ranges;
}

// Intensities 100 (left), 500 (ahead) and 900 (right).
std::vector<long> threeIntensities() {
    std::vector<long> intensities(kSteps, 0);
    intensities[kLeft] = 100;
    intensities[kAhead] = 500;
    intensities[kRight] = 900;
    return intensities;
}

bool near(const QColor& c, IntensityColourMap::Rgb e, int tolerance = 3) {
    return std::abs(c.red() - e.red) <= tolerance && std::abs(c.green() - e.green) <= tolerance &&
           std::abs(c.blue() - e.blue) <= tolerance;
}

// In colour mode the weakest point of the scan gets the map's first entry,
// the strongest its last, one between them the entry of its share; the
// legend shows the scan's extremes over a bar from the first entry to the
// last. Off (the default), there is no legend.
TEST(ScanInspection, IntensityColoursSpanTheMapWithALegend) {
    ShownView s;
    ASSERT_EQ(s.failure, "");
    s.view.setDrawLines(0);  // points only: no ray over the points
    long min = 0;
    long max = 0;
    s.feed(threePoints(), threeIntensities(), 10);
    EXPECT_FALSE(s.view.intensityColours());
    EXPECT_FALSE(s.view.legendRange(min, max));

    s.view.setIntensityColours(true);
    s.feed(threePoints(), threeIntensities(), 20);
    ASSERT_TRUE(s.view.legendRange(min, max));
    EXPECT_EQ(min, 100);
    EXPECT_EQ(max, 900);
    const QImage frame = s.view.grabFramebuffer();
    ASSERT_FALSE(frame.isNull());

    struct Case {
        const char* name;
        QPoint at;
        int entry;
    };
    const Case cases[] = {
        {"weakest, left", s.pixelOf(-2000, 0), 0},
        {"middle, ahead", s.pixelOf(0, 2000), IntensityColourMap::indexOf(500, 100, 900)},
        {"strongest, right", s.pixelOf(2000, 0), 255},
    };
    for (const Case& c : cases) {
        const IntensityColourMap::Rgb e = IntensityColourMap::entry(c.entry);
        EXPECT_TRUE(pyxtest::pixelNear(frame, c.at.x(), c.at.y(), 1,
                                       [&](const QColor& px) { return near(px, e); }))
            << c.name << ": " << frame.pixelColor(c.at).name().toStdString();
    }

    const QRect bar = ScanOverlay::legendBar(s.sceneView());
    ASSERT_TRUE(QRect(0, 0, 400, 300).contains(bar));
    const int row = bar.center().y();
    EXPECT_TRUE(near(frame.pixelColor(bar.left(), row), IntensityColourMap::entry(0)));
    EXPECT_TRUE(near(frame.pixelColor(bar.right(), row), IntensityColourMap::entry(255)));
    EXPECT_EQ(ScanOverlay::legendText(100), "100");
    EXPECT_EQ(ScanOverlay::legendText(900), "900");
    // The two numbers stand under the bar's ends: dark text pixels there.
    const auto dark = [](const QColor& c) { return c.value() < 128; };
    for (const int x : {bar.left() + 4, bar.right() - 4}) {
        bool inked = false;
        for (int y = bar.bottom() + 3; y < bar.bottom() + 16 && !inked; ++y) {
            inked = pyxtest::pixelNear(frame, x, y, 3, dark);
        }
        EXPECT_TRUE(inked) << "no legend number under the bar at x " << x;
    }

    s.view.setIntensityColours(false);
    s.feed(threePoints(), threeIntensities(), 30);
    EXPECT_FALSE(s.view.legendRange(min, max));
}

// Range as colour spans the map from the nearest point to the farthest, and
// takes over from intensity as colour; a held range keeps its ends while the
// scans change, so colours compare from scan to scan.
TEST(ScanInspection, RangeColoursAndAHeldColourRange) {
    ShownView s;
    s.view.setDrawLines(PyxDrawWidget::kPointsOnly);
    s.view.setIntensityColours(true);
    s.view.setRangeColours(true);
    EXPECT_FALSE(s.view.intensityColours());
    std::vector<long> ranges = threePoints();
    ranges[kLeft] = 1000;
    ranges[kRight] = 3000;
    s.feed(ranges, threeIntensities(), 10);
    long min = 0;
    long max = 0;
    ASSERT_TRUE(s.view.legendRange(min, max));
    EXPECT_EQ(min, 1000);
    EXPECT_EQ(max, 3000);
    const QImage frame = s.view.grabFramebuffer();
    const IntensityColourMap::Rgb far = IntensityColourMap::entry(255);
    const QPoint right = s.pixelOf(3000, 0);
    EXPECT_TRUE(pyxtest::pixelNear(frame, right.x(), right.y(), 1,
                                   [&](const QColor& px) { return near(px, far); }));

    s.view.setColourRangeHeld(true);
    s.feed(threePoints(5000), {}, 20);
    ASSERT_TRUE(s.view.legendRange(min, max));
    EXPECT_EQ(min, 1000) << "held";
    EXPECT_EQ(max, 3000) << "held";
    s.view.setColourRangeHeld(false);
    s.feed(threePoints(5000), {}, 30);
    ASSERT_TRUE(s.view.legendRange(min, max));
    EXPECT_EQ(min, 5000);
}

// With the front to the right the step ahead lies on +x (x forward, y to
// the left, as in ROS frames); the readout follows.
TEST(ScanInspection, FrontToTheRightTurnsThePoints) {
    ShownView s;
    s.view.setForwardRight(true);
    EXPECT_DOUBLE_EQ(s.view.forwardAngle(), 0.0);
    s.feed(threePoints(), {}, 10);
    ASSERT_FALSE(s.view.drawData().empty());
    const std::vector<vlo::Point<long>>& points = s.view.drawData().back().points;
    const auto has = [&](long x, long y) {
        return std::any_of(points.begin(), points.end(), [&](const vlo::Point<long>& p) {
            return std::labs(p.x - x) <= 1 && std::labs(p.y - y) <= 1;
        });
    };
    EXPECT_TRUE(has(2000, 0)) << "ahead";
    EXPECT_TRUE(has(0, 2000)) << "left";
    EXPECT_TRUE(has(0, -2000)) << "right";
    pyxtest::sendMouse(s.view, QEvent::MouseMove, s.pixelOf(2000, 0));
    EXPECT_TRUE(s.view.hoveredPoint().found);
    EXPECT_NEAR(s.view.hoveredPoint().x_mm, 2000, 1);

    s.view.setForwardRight(false);
    EXPECT_TRUE(s.view.drawData().empty()) << "drawn for the other axis";
    s.feed(threePoints(), {}, 20);
    const std::vector<vlo::Point<long>>& up = s.view.drawData().back().points;
    EXPECT_TRUE(std::any_of(up.begin(), up.end(), [](const vlo::Point<long>& p) {
        return std::labs(p.x) <= 1 && std::labs(p.y - 2000) <= 1;
    }));
}

// Scans at 40 Hz: a persistence period keeps exactly the scans at most that
// much older than the newest one; an older scan is drawn fainter.
TEST(ScanInspection, PersistenceKeepsTheScansWithinThePeriodFadingWithAge) {
    for (const int period : {0, 500, 1000, 2000, 5000}) {
        pyxtest::TestRangeSensor sensor;
        PyxDrawWidget view;
        view.setDrawPeriod(period);
        const long newest = 6000;
        for (long t = 0; t <= newest; t += 25) {
            view.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
            view.setRangeData(threePoints(), sensor.geometry(), t);
        }
        std::vector<long> kept;
        for (const DrawData& record : view.drawData()) {
            kept.push_back(record.timestamp);
        }
        std::vector<long> expected;
        for (long t = 0; t <= newest; t += 25) {
            if (newest - t <= period) {
                expected.push_back(t);
            }
        }
        EXPECT_EQ(kept, expected) << period << " ms";
    }

    // An old scan ahead, a new one to the left (off the rings and axes):
    // the old point is paler.
    ShownView s;
    ASSERT_EQ(s.failure, "");
    s.view.setDrawLines(0);
    s.view.setDrawPeriod(1000);
    std::vector<long> ahead(kSteps, 0);
    ahead[kAhead + 40] = 2500;
    std::vector<long> left(kSteps, 0);
    left[kLeft - 40] = 2500;
    s.feed(ahead, {}, 0);
    s.feed(left, {}, 900);
    const QImage frame = s.view.grabFramebuffer();
    const auto pixelOfStep = [&](int step) {
        const double a = s.sensor.stepToRadian(step) + M_PI / 2;
        return s.pixelOf(std::round(2500 * std::cos(a)), std::round(2500 * std::sin(a)));
    };
    // The reddest pixel near a point (points are 1.4 px wide).
    const auto pointColour = [&](QPoint at) {
        QColor best(Qt::white);
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = frame.pixelColor(at + QPoint(dx, dy));
                if (c.red() - c.green() > best.red() - best.green()) {
                    best = c;
                }
            }
        }
        return best;
    };
    const QColor old_point = pointColour(pixelOfStep(kAhead + 40));
    const QColor new_point = pointColour(pixelOfStep(kLeft - 40));
    EXPECT_GT(new_point.red(), 200) << new_point.name().toStdString();
    EXPECT_LT(new_point.green(), 60) << new_point.name().toStdString();
    EXPECT_GT(old_point.green(), new_point.green() + 60)
        << "old " << old_point.name().toStdString() << ", new " << new_point.name().toStdString();
}

// The mouse near a point reads out its step, angle, range and intensity;
// away from every point it reads out nothing.
TEST(ScanInspection, HoverReadsOutTheNearestPoint) {
    ShownView s;
    ASSERT_EQ(s.failure, "");
    s.view.setIntensityColours(true);
    std::vector<long> ranges = threePoints();
    ranges[kAhead] = 3000;
    s.feed(ranges, threeIntensities(), 10);
    std::vector<PyxDrawWidget::ScanPoint> signalled;
    QObject::connect(&s.view, &PyxDrawWidget::pointHovered,
                     [&](const PyxDrawWidget::ScanPoint& p) { signalled.push_back(p); });

    struct Case {
        QPoint at;
        bool found;
        int step;
        double angle_deg;
        long range_mm;
        long intensity;
    };
    const Case cases[] = {
        {s.pixelOf(0, 3000) + QPoint(3, 2), true, kAhead, 0.0, 3000, 500},
        {s.pixelOf(-2000, 0) + QPoint(-2, -3), true, kLeft, 90.0, 2000, 100},
        {s.pixelOf(2000, 0), true, kRight, -90.0, 2000, 900},
        {s.pixelOf(1000, 1000), false, -1, 0, 0, 0},
        {s.pixelOf(0, 3000) + QPoint(0, 10), false, -1, 0, 0, 0},  // beyond kPickPixels
    };
    for (const Case& c : cases) {
        s.send(QEvent::MouseMove, c.at);
        const PyxDrawWidget::ScanPoint p = s.view.hoveredPoint();
        ASSERT_FALSE(signalled.empty());
        EXPECT_EQ(signalled.back().step, p.step);
        EXPECT_EQ(p.found, c.found) << c.at.x() << "," << c.at.y();
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(p.step, c.step);
        EXPECT_NEAR(p.angle_deg, c.angle_deg, 1e-9) << c.step;
        EXPECT_EQ(p.range_mm, c.range_mm) << c.step;
        EXPECT_TRUE(p.has_intensity) << c.step;
        EXPECT_EQ(p.intensity, c.intensity) << c.step;
    }
}

// Two Shift+clicks measure between two points, each end snapping to a scan
// point within reach; they do not pan. clearRuler() ends the measurement.
TEST(ScanInspection, RulerMeasuresBetweenTwoClicks) {
    ShownView s;
    ASSERT_EQ(s.failure, "");
    s.feed(threePoints(), {}, 10);
    std::vector<double> changes;
    QObject::connect(&s.view, &PyxDrawWidget::rulerChanged,
                     [&](double length) { changes.push_back(length); });

    struct Case {
        const char* name;
        QPoint first, second;
        double length_mm;
    };
    const Case cases[] = {
        {"left to right point, clicked 3 px off", s.pixelOf(-2000, 0) + QPoint(3, 0),
         s.pixelOf(2000, 0) + QPoint(0, -3), 4000.0},
        {"right point to ahead", s.pixelOf(2000, 0), s.pixelOf(0, 2000), 2000.0 * std::sqrt(2.0)},
        {"free ends, no point near", s.pixelOf(0, 0), s.pixelOf(600, -800), 1000.0},
    };
    for (const Case& c : cases) {
        s.shiftClick(c.first);
        EXPECT_DOUBLE_EQ(s.view.rulerLength(), -1.0) << c.name << ": one end only";
        s.shiftClick(c.second);
        EXPECT_NEAR(s.view.rulerLength(), c.length_mm, 1e-6) << c.name;
        ASSERT_FALSE(changes.empty());
        EXPECT_NEAR(changes.back(), c.length_mm, 1e-6) << c.name;
    }
    EXPECT_DOUBLE_EQ(s.view.xOffset(), 0.0);
    EXPECT_DOUBLE_EQ(s.view.yOffset(), 0.0);
    EXPECT_EQ(ScanOverlay::rulerText(1414.2), "1414 mm");

    // The ruler and its length are in the frame: dark pixels along it.
    const QImage frame = s.view.grabFramebuffer();
    const QPoint middle = s.pixelOf(300, -400);
    EXPECT_TRUE(pyxtest::pixelNear(frame, middle.x(), middle.y(), 1,
                                   [](const QColor& c) { return c.value() < 60; }));

    s.view.clearRuler();
    EXPECT_DOUBLE_EQ(s.view.rulerLength(), -1.0);
    EXPECT_DOUBLE_EQ(changes.back(), -1.0);
}

// Every ring shown carries its distance, thinned out to stay readable as the
// view zooms out; the labels are drawn in the frame.
TEST(ScanInspection, RangeRingsCarryTheirDistances) {
    struct Case {
        double ratio;
        std::vector<const char*> first_labels;
    };
    const Case cases[] = {
        {10.0, {"1 m"}},           // 100 px apart; only the first fits in 200 px
        {20.0, {"1 m", "2 m"}},    // 50 px apart
        {40.0, {"2 m", "4 m"}},    // 25 px: every second
        {100.0, {"5 m", "10 m"}},  // 10 px: every fifth
        {120.0, {"5 m"}},          // 42 px: "10 m15 m" would run together
        {160.0, {"10 m"}},
    };
    ShownView s;
    ASSERT_EQ(s.failure, "");
    // The window's font size, at which the labels fill their spacing.
    QFont font = s.view.font();
    font.setPointSize(14);
    s.view.setFont(font);
    for (const Case& c : cases) {
        s.view.setZoomRatio(c.ratio);
        const std::vector<ScanOverlay::RingLabel> labels = s.view.ringLabels();
        ASSERT_GE(labels.size(), c.first_labels.size()) << c.ratio;
        for (std::size_t i = 0; i < c.first_labels.size(); ++i) {
            EXPECT_EQ(labels[i].text, c.first_labels[i]) << c.ratio;
            EXPECT_EQ(labels[i].text, QString("%1 m").arg(labels[i].radius_mm / 1000)) << c.ratio;
        }
        const QFontMetricsF metrics(s.view.font());
        for (std::size_t i = 1; i < labels.size(); ++i) {
            EXPECT_GT(labels[i].at.x(),
                      labels[i - 1].at.x() + metrics.horizontalAdvance(labels[i - 1].text))
                << labels[i].text.toStdString() << " at ratio " << c.ratio;
        }
        const QImage frame = s.view.grabFramebuffer();
        for (const ScanOverlay::RingLabel& label : labels) {
            EXPECT_TRUE(QRectF(0, 0, 400, 300).contains(label.at)) << c.ratio;
            // Text pixels a little right of and above the baseline start.
            bool inked = false;
            for (int dx = 1; dx < 12 && !inked; ++dx) {
                inked = pyxtest::pixelNear(frame, static_cast<int>(label.at.x()) + dx,
                                           static_cast<int>(label.at.y()) - 4, 2,
                                           [](const QColor& px) { return px.value() < 140; });
            }
            EXPECT_TRUE(inked) << label.text.toStdString() << " at ratio " << c.ratio;
        }
    }
}

// "Fit scan" zooms and pans so that the newest scan fills the view; without
// a scan it changes nothing.
TEST(ScanInspection, FitScanFillsTheViewWithTheScan) {
    ShownView s;
    ASSERT_EQ(s.failure, "");
    s.view.setZoomRatio(3.0);
    EXPECT_FALSE(s.view.fitScan());
    EXPECT_DOUBLE_EQ(s.view.zoomRatio(), 3.0);

    struct Case {
        const char* name;
        std::vector<std::pair<int, long>> points;  // step, range
    };
    const Case cases[] = {
        {"wide, to the left", {{kLeft, 3000}, {kAhead, 800}, {kAhead + 40, 1500}}},
        {"tall, far ahead", {{kAhead - 5, 5000}, {kAhead + 5, 5200}, {kAhead, 4000}}},
        {"around the sensor", {{kLeft, 500}, {kRight, 2500}, {kAhead, 1000}, {100, 900}}},
    };
    for (const Case& c : cases) {
        std::vector<long> ranges(kSteps, 0);
        for (const auto& [step, range] : c.points) {
            ranges[static_cast<std::size_t>(step)] = range;
        }
        s.feed(ranges, {}, 10);
        ASSERT_TRUE(s.view.fitScan()) << c.name;
        ASSERT_FALSE(s.view.drawData().empty());
        int min_x = 1 << 20, max_x = -(1 << 20), min_y = 1 << 20, max_y = -(1 << 20);
        for (const vlo::Point<long>& p : s.view.drawData().back().points) {
            const QPoint px = s.pixelOf(static_cast<double>(p.x), static_cast<double>(p.y));
            min_x = std::min(min_x, px.x());
            max_x = std::max(max_x, px.x());
            min_y = std::min(min_y, px.y());
            max_y = std::max(max_y, px.y());
        }
        EXPECT_GE(min_x, 0) << c.name;
        EXPECT_LT(max_x, 400) << c.name;
        EXPECT_GE(min_y, 0) << c.name;
        EXPECT_LT(max_y, 300) << c.name;
        // One of the two spans fills most of the view.
        const double fill = std::max((max_x - min_x) / 400.0, (max_y - min_y) / 300.0);
        EXPECT_GT(fill, 0.85) << c.name;
    }

    // Fitting the sensor's range puts its circle just inside the view.
    s.view.fitRange(5600);
    const double radius_px = 5600 / s.view.zoomRatio();
    EXPECT_LE(radius_px, 150.0);
    EXPECT_GT(radius_px, 0.85 * 150.0);
    EXPECT_DOUBLE_EQ(s.view.xOffset(), 0.0);
    const double before = s.view.zoomRatio();
    s.view.fitRange(0);
    s.view.fitRange(std::nan(""));
    EXPECT_DOUBLE_EQ(s.view.zoomRatio(), before);
}

}  // namespace
