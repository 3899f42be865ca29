#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

#include "TestRangeSensor.h"
#include "WidgetTestSupport.h"
#include "view/PyxDrawWidget.h"
#include "view/ScanViewWindow.h"

using vlo::Point;

namespace {

// --- The view's arithmetic -------------------------------------------------

TEST(PyxDrawWidgetMath, ZoomedRatioStaysWithinLimits) {
    struct Case {
        double ratio;
        int steps;
        double expected;
    };
    const Case cases[] = {
        {20.0, 0, 20.0},       {20.0, 1, 22.0},       {20.0, -1, 20.0 / 1.1}, {20.0, -11, 7.0099},
        {500.0, 1, 500.0},     {0.05, -1, 0.05},      {400.0, 10, 500.0},     {0.06, -10, 0.05},
        {20.0, 100000, 500.0}, {20.0, -100000, 0.05}, {1000.0, -1, 500.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(PyxDrawWidget::zoomedRatio(c.ratio, c.steps), c.expected, 1e-4)
            << c.ratio << " x 1.1^" << c.steps;
    }
}

// A turn away from the user zooms in; a touchpad's small deltas add up
// instead of being lost to integer division.
TEST(PyxDrawWidgetMath, WheelStepsZoomInAwayFromTheUserAndKeepFractions) {
    const double cases[][2] = {{120, -1},  {60, -0.5}, {15, -0.125},        {-120, 1},
                               {-60, 0.5}, {240, -2},  {359, -359 / 120.0}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PyxDrawWidget::wheelSteps(static_cast<int>(c[0])), c[1]) << c[0];
    }
}

TEST(PyxDrawWidgetMath, PointSizeGrowsBelowOneMillimetrePerPixel) {
    const double cases[][2] = {{20.0, 1.4}, {1.0, 1.4}, {0.5, 2.8}, {0.1, 14.0}, {500.0, 1.4}};
    for (const auto& c : cases) {
        EXPECT_NEAR(PyxDrawWidget::pointSize(c[0]), c[1], 1e-9) << c[0];
    }
}

TEST(PyxDrawWidgetMath, GridLevelsFadeInAsTheUserZoomsIn) {
    struct Case {
        double ratio;
        std::vector<int> spacings;
        double finest_alpha;
    };
    const Case cases[] = {
        {1.0, {10, 100, 1000}, 0.75},
        {4.0, {10, 100, 1000}, 0.0},
        {4.01, {100, 1000}, 1 - 4.01 / 16},
        {16.0, {100, 1000}, 0.0},
        {16.5, {1000}, 1 - 16.5 / 32},
        {32.0, {1000}, 0.0},
        {32.01, {}, 0.0},
        {500.0, {}, 0.0},
    };
    for (const Case& c : cases) {
        const auto levels = PyxDrawWidget::gridLevels(c.ratio);
        std::vector<int> spacings;
        for (const auto& level : levels) {
            spacings.push_back(level.spacing);
        }
        EXPECT_EQ(spacings, c.spacings) << c.ratio;
        if (!levels.empty()) {
            EXPECT_NEAR(levels.front().alpha, c.finest_alpha, 1e-9) << c.ratio;
        }
    }
    const auto all = PyxDrawWidget::gridLevels(2.0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_DOUBLE_EQ(all[0].grey, 0.8);
    EXPECT_DOUBLE_EQ(all[1].grey, 0.6);
    EXPECT_DOUBLE_EQ(all[2].grey, 0.3);
    EXPECT_DOUBLE_EQ(all[1].alpha, 1 - 2.0 / 16);
    EXPECT_DOUBLE_EQ(all[2].alpha, 1 - 2.0 / 32);
}

TEST(PyxDrawWidgetMath, WorldPositionInsideOutsideAndCentre) {
    struct Case {
        int x, y, width, height;
        double ratio, x_offset, y_offset;
        bool active;
        long x_mm, y_mm;
    };
    const Case cases[] = {
        {50, 50, 100, 100, 20.0, 0, 0, true, 0, 0},       // centre
        {0, 0, 100, 100, 20.0, 0, 0, true, -1000, 1000},  // top left
        {99, 99, 100, 100, 20.0, 0, 0, true, 980, -980},  // bottom right
        {50, 50, 100, 100, 20.0, 300, -200, true, -300, 200},
        {51, 49, 100, 100, 0.5, 0, 0, true, 0, 0},   // 0.5 truncates to 0
        {49, 51, 100, 100, 0.5, 0, 0, true, 0, 0},   // -0.5 truncates to 0
        {101, 50, 201, 100, 1.0, 0, 0, true, 1, 0},  // odd width: half is 100
        {-1, 50, 100, 100, 20.0, 0, 0, false, -1, -1},
        {50, -1, 100, 100, 20.0, 0, 0, false, -1, -1},
        {100, 50, 100, 100, 20.0, 0, 0, false, -1, -1},
        {50, 100, 100, 100, 20.0, 0, 0, false, -1, -1},
    };
    for (const Case& c : cases) {
        const auto p = PyxDrawWidget::worldPosition(c.x, c.y, c.width, c.height, c.ratio,
                                                    c.x_offset, c.y_offset);
        EXPECT_EQ(p.active, c.active) << c.x << "," << c.y;
        EXPECT_EQ(p.x_mm, c.x_mm) << c.x << "," << c.y;
        EXPECT_EQ(p.y_mm, c.y_mm) << c.x << "," << c.y;
    }
}

// --- Records ---------------------------------------------------------------

std::vector<Point<long>> somePoints(long n) {
    std::vector<Point<long>> points;
    for (long i = 0; i < n; ++i) {
        points.emplace_back(i, 2 * i);
    }
    return points;
}

TEST(PyxDrawWidgetRecords, PointDataIsTakenOverAndOldRecordsDropped) {
    PyxDrawWidget view;
    std::vector<Point<long>> none;
    EXPECT_FALSE(view.setPointData(none, 10));
    EXPECT_TRUE(view.drawData().empty());

    auto points = somePoints(3);
    view.setDrawColor(Color(0, 1, 0, 1));
    EXPECT_TRUE(view.setPointData(points, 100));
    EXPECT_TRUE(points.empty());
    ASSERT_EQ(view.drawData().size(), 1u);
    EXPECT_EQ(view.drawData()[0].points, somePoints(3));
    EXPECT_EQ(view.drawData()[0].color, Color(0, 1, 0, 1));

    points = somePoints(2);
    EXPECT_TRUE(view.setPointData(points, 100));  // same scan: kept together
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{100, 100}));

    points = somePoints(1);
    EXPECT_TRUE(view.setPointData(points, 101));
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{101}));

    // A period keeps what is at most that much older.
    view.setDrawPeriod(50);
    for (long t : {120L, 150L, 151L, 200L}) {
        points = somePoints(1);
        view.setPointData(points, t);
    }
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{150, 151, 200}));

    view.clear();
    EXPECT_TRUE(view.drawData().empty());
}

TEST(PyxDrawWidgetRecords, TimestampGoingBackwardsKeepsTheQueueBounded) {
    PyxDrawWidget view;
    view.setDrawPeriod(1000);
    for (long t : {5000L, 5100L, 5200L}) {
        auto points = somePoints(1);
        view.setPointData(points, t);
    }
    auto points = somePoints(1);
    view.setPointData(points, 100);  // the sensor's clock wrapped
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{100}));
}

TEST(PyxDrawWidgetRecords, RangeAndIntensityRecordsOfOneTick) {
    pyxtest::TestRangeSensor sensor;  // 20 < r < 5600, front step 384
    PyxDrawWidget view;

    // Only the values strictly inside the band give points; the view turns
    // the front step up (+y).
    std::vector<long> ranges(726, 0);
    ranges[384] = 1000;
    ranges[100] = 20;
    ranges[101] = 5600;
    view.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
    ASSERT_TRUE(view.setRangeData(ranges, sensor.geometry(), 10));
    ASSERT_EQ(view.drawData().size(), 1u);
    EXPECT_EQ(view.drawData()[0].points, (std::vector<Point<long>>{{0, 1000}}));
    EXPECT_EQ(view.drawData()[0].color, Color(0.2, 0.2, 1.0, 0.6));

    // A scan with nothing valid adds nothing and keeps the picture.
    const std::vector<long> invalid = {0, 20, 5600, 9999};
    EXPECT_FALSE(view.setRangeData(invalid, sensor.geometry(), 20));
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{10}));

    // The window's order for one tick: lines, intensities, ranges, all with
    // one timestamp. The intensity record stays with the tick's ranges and
    // is magenta whatever the drawing colour; intensities far beyond the
    // maximum distance are points too.
    std::vector<long> intensities(726, 0);
    intensities[384] = 9000;
    intensities[200] = 15;  // at or below the minimum distance: no point
    auto lines = somePoints(1);
    view.setDrawColor(Color(0, 1, 0, 1));
    ASSERT_TRUE(view.setPointData(lines, 30));
    ASSERT_TRUE(view.setIntensityData(intensities, sensor.geometry(), 30));
    view.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
    ASSERT_TRUE(view.setRangeData(ranges, sensor.geometry(), 30));
    ASSERT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{30, 30, 30}));
    EXPECT_EQ(view.drawData()[1].color, Color(1.0, 0.0, 1.0, 0.7));
    EXPECT_EQ(view.drawData()[1].points, (std::vector<Point<long>>{{0, 9000}}));

    // The next tick's range record replaces all three.
    ASSERT_TRUE(view.setRangeData(ranges, sensor.geometry(), 40));
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{40}));

    // Intensities without any valid range do not pile up tick after tick.
    for (long t = 50; t < 60; ++t) {
        view.setIntensityData(intensities, sensor.geometry(), t);
        view.setRangeData(invalid, sensor.geometry(), t);
    }
    EXPECT_EQ(pyxtest::timestampsOf(view), (std::vector<long>{59}));

    const std::vector<long> dim = {0, 5, 20};
    EXPECT_FALSE(view.setIntensityData(dim, sensor.geometry(), 70));
}

// --- Zoom, wheel and mouse through real events -----------------------------

TEST(PyxDrawWidgetEvents, ZoomWheelAndReset) {
    PyxDrawWidget view;
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 20.0);
    for (int i = 0; i < 11; ++i) {
        view.zoom(-1);
    }
    EXPECT_NEAR(view.zoomRatio(), 7.01, 0.005);

    view.setZoomRatio(1000.0);  // stored as given
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 1000.0);
    view.zoom(1);
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 500.0);

    view.initializeView();
    const QPointF at(50, 50);
    auto wheel = [&](int delta) {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(120));  // away from the user: zoom in
    EXPECT_NEAR(view.zoomRatio(), 20.0 / 1.1, 1e-9);
    for (int i = 0; i < 8; ++i) {
        wheel(15);  // a touchpad: eight small deltas make one notch
    }
    EXPECT_NEAR(view.zoomRatio(), 20.0 / 1.21, 1e-9);
    wheel(-240);
    EXPECT_NEAR(view.zoomRatio(), 20.0, 1e-9);
}

// The world point under the cursor stays there while the wheel zooms.
TEST(PyxDrawWidgetEvents, WheelZoomsAboutTheCursor) {
    PyxDrawWidget view;
    view.resize(400, 300);
    ASSERT_TRUE(pyxtest::showAndWait(view));
    const QPointF at(330, 40);
    const auto world = [&] {
        return PyxDrawWidget::worldPosition(330, 40, view.width(), view.height(), view.zoomRatio(),
                                            view.xOffset(), view.yOffset());
    };
    const PyxDrawWidget::ViewPosition before = world();
    for (const int delta : {120, 120, 360, -45}) {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        const PyxDrawWidget::ViewPosition now = world();
        EXPECT_NEAR(now.x_mm, before.x_mm, 1) << delta;
        EXPECT_NEAR(now.y_mm, before.y_mm, 1) << delta;
    }
    EXPECT_LT(view.zoomRatio(), 20.0 / 1.1 / 1.1);
}

TEST(PyxDrawWidgetEvents, MouseReportsPositionAndDragPans) {
    PyxDrawWidget view;
    view.resize(400, 300);
    ASSERT_TRUE(pyxtest::showAndWait(view));
    ASSERT_TRUE(pyxtest::waitFor([&] { return view.isValid(); }));

    struct Report {
        bool active;
        long x, y;
    };
    std::vector<Report> reports;
    QObject::connect(&view, &PyxDrawWidget::position, [&](bool active, long x, long y) {
        reports.push_back({active, x, y});
    });

    pyxtest::sendMouse(view, QEvent::MouseMove, {200, 150});
    pyxtest::sendMouse(view, QEvent::MouseMove, {-3, 150});
    pyxtest::sendMouse(view, QEvent::MouseMove, {0, 0});
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].active);
    EXPECT_EQ(reports[0].x, 0);
    EXPECT_EQ(reports[0].y, 0);
    EXPECT_FALSE(reports[1].active);
    EXPECT_EQ(reports[1].x, -1);
    EXPECT_EQ(reports[1].y, -1);
    EXPECT_EQ(reports[2].x, -4000);
    EXPECT_EQ(reports[2].y, 3000);

    // Dragging 10 pixels right and 5 up pans by 200 and 100 mm: the world
    // point that was under the mouse stays under it.
    pyxtest::sendMouse(view, QEvent::MouseButtonPress, {200, 150});
    pyxtest::sendMouse(view, QEvent::MouseMove, {210, 145}, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.xOffset(), 200.0);
    EXPECT_DOUBLE_EQ(view.yOffset(), 100.0);
    EXPECT_EQ(reports.back().x, 0);
    EXPECT_EQ(reports.back().y, 0);
    pyxtest::sendMouse(view, QEvent::MouseButtonRelease, {210, 145});
    pyxtest::sendMouse(view, QEvent::MouseMove, {220, 145});  // released: no more panning
    EXPECT_DOUBLE_EQ(view.xOffset(), 200.0);

    view.zoom(3);
    view.initializeView();
    EXPECT_DOUBLE_EQ(view.xOffset(), 0.0);
    EXPECT_DOUBLE_EQ(view.yOffset(), 0.0);
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 20.0);
}

// The windowing system delivers input to the native window the view draws
// into, not to the widget: mouse and wheel reach the view's handlers in its
// own coordinates, and keys stay with the window around it, also after a
// click into the view.
TEST(PyxDrawWidgetEvents, InputAtTheNativeWindowReachesTheViewAndKeysTheWindow) {
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new PyxDrawWidget;
    layout->addWidget(view);
    int shortcuts = 0;
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Less), &top), &QShortcut::activated,
                     [&] { ++shortcuts; });
    top.resize(400, 300);
    ASSERT_TRUE(pyxtest::showAndWait(top));
    ASSERT_TRUE(pyxtest::activateAndWait(top));
    ASSERT_TRUE(pyxtest::waitFor([&] { return view->isValid(); }));
    ASSERT_EQ(view->size(), QSize(400, 300));
    QWindow* gl = view->glWindow();
    ASSERT_TRUE(pyxtest::waitFor([&] { return gl->isExposed(); }));

    std::vector<std::pair<long, long>> reports;
    QObject::connect(view, &PyxDrawWidget::position,
                     [&](bool, long x, long y) { reports.emplace_back(x, y); });
    QTest::mouseMove(gl, QPoint(200, 150));
    ASSERT_TRUE(pyxtest::waitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.back(), (std::pair<long, long>{0, 0}));

    QTest::mousePress(gl, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QTest::mouseMove(gl, QPoint(210, 145));
    QTest::mouseRelease(gl, Qt::LeftButton, Qt::NoModifier, QPoint(210, 145));
    EXPECT_DOUBLE_EQ(view->xOffset(), 200.0);
    EXPECT_DOUBLE_EQ(view->yOffset(), 100.0);

    // As the application hands the windowing system's wheel event over.
    const QPointF at(100, 100);
    QWheelEvent wheel(at, gl->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(gl, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_NEAR(view->zoomRatio(), 20.0 / 1.1, 1e-9);

    // The pointer leaves the view: its position and readout go.
    bool inside = true;
    QObject::connect(view, &PyxDrawWidget::position,
                     [&](bool active, long, long) { inside = active; });
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(gl, &leave);
    EXPECT_FALSE(inside);
    EXPECT_FALSE(view->hoveredPoint().found);

    QTest::mouseClick(gl, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QWindow* focus = QGuiApplication::focusWindow();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, gl) << "the click moved the keyboard into the view";
    QTest::keyClick(focus, Qt::Key_Less);
    EXPECT_EQ(shortcuts, 1);
}

// --- The picture -----------------------------------------------------------

bool isRed(const QColor& c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool isBlue(const QColor& c) {
    return c.blue() > 200 && c.blue() - c.red() > 50 && c.blue() - c.green() > 50;
}
bool isGreen(const QColor& c) {
    return c.green() > 200 && c.red() < 80 && c.blue() < 80;
}

// Pixel of a world point [mm] in a view of that size without pan.
QPoint pixelOf(double x_mm, double y_mm, const QSize& size, double ratio) {
    return QPoint(static_cast<int>(std::lround(size.width() / 2.0 + x_mm / ratio)),
                  static_cast<int>(std::lround(size.height() / 2.0 - y_mm / ratio)));
}

// Direction of a step on the screen: the front step points up.
double screenAngle(int step) {
    return (step - 384) * 2.0 * M_PI / 1024 + M_PI / 2;
}

TEST(PyxDrawWidgetPicture, ScanShowsRedPointsBlueRaysAndGreenLines) {
    pyxtest::TestRangeSensor sensor;
    PyxDrawWidget view;
    view.resize(400, 400);
    ASSERT_TRUE(pyxtest::showAndWait(view));

    struct Echo {
        int step;
        long range;
    };
    const Echo echoes[] = {{300, 1500}, {450, 1800}, {600, 1200}, {130, 1700}};
    std::vector<long> ranges(726, 0);
    for (const Echo& e : echoes) {
        ranges[static_cast<std::size_t>(e.step)] = e.range;
    }
    sensor.scan = ranges;
    sensor.scan_timestamp = 1234;

    // One capture tick as the window runs it.
    std::vector<long> captured;
    long timestamp = 0;
    ASSERT_GT(sensor.capture(captured, &timestamp), 0);
    const int line_step = 500;
    std::vector<Point<long>> lines = {
        {static_cast<long>(std::cos(screenAngle(line_step)) * 100000),
         static_cast<long>(std::sin(screenAngle(line_step)) * 100000)}};
    view.setDrawColor(Color(0.0, 1.0, 0.0, 1.0));
    ASSERT_TRUE(view.setPointData(lines, timestamp));
    view.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
    ASSERT_TRUE(view.setRangeData(captured, sensor.geometry(), timestamp));
    view.redraw();

    for (double ratio : {20.0, 10.0}) {
        view.setZoomRatio(ratio);
        const QImage image = view.grabFramebuffer();
        ASSERT_EQ(image.size(), QSize(400, 400));
        for (const Echo& e : echoes) {
            const double a = screenAngle(e.step);
            const QPoint point =
                pixelOf(std::cos(a) * e.range, std::sin(a) * e.range, image.size(), ratio);
            EXPECT_TRUE(pyxtest::pixelNear(image, point.x(), point.y(), 2, isRed))
                << "point of step " << e.step << " at ratio " << ratio;
            const double mid = e.range * 0.55;
            const QPoint ray = pixelOf(std::cos(a) * mid, std::sin(a) * mid, image.size(), ratio);
            EXPECT_TRUE(pyxtest::pixelNear(image, ray.x(), ray.y(), 1, isBlue))
                << "ray of step " << e.step << " at ratio " << ratio;
        }
        // Nothing where the scan had no echo.
        const double a = screenAngle(384);
        const QPoint empty = pixelOf(std::cos(a) * 1400, std::sin(a) * 1400, image.size(), ratio);
        EXPECT_FALSE(pyxtest::pixelNear(image, empty.x(), empty.y(), 3, isRed));

        const double b = screenAngle(line_step);
        const QPoint line = pixelOf(std::cos(b) * 1300, std::sin(b) * 1300, image.size(), ratio);
        EXPECT_TRUE(pyxtest::pixelNear(image, line.x(), line.y(), 1, isGreen)) << ratio;
    }

    // Dragging 10 pixels right and 5 up moves the picture with the mouse.
    view.setZoomRatio(20.0);
    pyxtest::sendMouse(view, QEvent::MouseButtonPress, {100, 100});
    pyxtest::sendMouse(view, QEvent::MouseMove, {110, 95}, Qt::LeftButton);
    pyxtest::sendMouse(view, QEvent::MouseButtonRelease, {110, 95});
    const QImage panned = view.grabFramebuffer();
    for (const Echo& e : echoes) {
        const double a = screenAngle(e.step);
        const QPoint point =
            pixelOf(std::cos(a) * e.range, std::sin(a) * e.range, panned.size(), 20.0) +
            QPoint(10, -5);
        EXPECT_TRUE(pyxtest::pixelNear(panned, point.x(), point.y(), 2, isRed))
            << "panned point of step " << e.step;
    }

    view.clear();
    const QImage cleared = view.grabFramebuffer();
    int red = 0;
    for (int y = 0; y < cleared.height(); ++y) {
        for (int x = 0; x < cleared.width(); ++x) {
            red += isRed(cleared.pixelColor(x, y)) ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 0);
}

// What the X server shows in the view's native window, not an off-screen
// copy: the frame of redraw() is swapped to the screen, and the next one
// replaces it.
TEST(PyxDrawWidgetPicture, RedrawPutsTheFrameOnTheScreen) {
    PyxDrawWidget view;
    view.resize(200, 160);
    ASSERT_TRUE(pyxtest::showAndWait(view));
    QWindow* gl = view.glWindow();
    ASSERT_TRUE(pyxtest::waitFor([&] { return gl->isExposed() && view.isValid(); }));
    const auto onScreen = [&] { return gl->screen()->grabWindow(gl->winId()).toImage(); };

    std::vector<Point<long>> points = {{0, 1000}};
    ASSERT_TRUE(view.setPointData(points, 1));
    view.redraw();
    EXPECT_TRUE(pyxtest::waitFor([&] {
        const QImage image = onScreen();
        return image.size() == QSize(200, 160) && pyxtest::pixelNear(image, 100, 30, 2, isRed);
    })) << "the point at (0, 1000) mm";

    points = {{-1200, -600}};
    ASSERT_TRUE(view.setPointData(points, 2));
    view.redraw();
    EXPECT_TRUE(pyxtest::waitFor([&] {
        const QImage image = onScreen();
        return pyxtest::pixelNear(image, 40, 110, 2, isRed) &&
               !pyxtest::pixelNear(image, 100, 30, 2, isRed);
    })) << "the next scan in place of the first";
}

// The grid, axes and arcs are drawn anew only when the view changes: every
// change must show in the next frame as in a view that never drew before,
// and a stream of scans in an unchanged view must not draw them again.
TEST(PyxDrawWidgetPicture, KeptGridFollowsEveryChangeOfTheViewAndNothingElse) {
    struct Change {
        const char* what;
        std::function<void(PyxDrawWidget&)> apply;
    };
    const Change changes[] = {
        {"zoom in, the finer levels fade in", [](PyxDrawWidget& v) { v.setZoomRatio(3.0); }},
        {"pan",
         [](PyxDrawWidget& v) {
             pyxtest::sendMouse(v, QEvent::MouseButtonPress, {100, 100});
             pyxtest::sendMouse(v, QEvent::MouseMove, {117, 91}, Qt::LeftButton);
             pyxtest::sendMouse(v, QEvent::MouseButtonRelease, {117, 91});
         }},
        {"zoom out", [](PyxDrawWidget& v) { v.zoom(9); }},
        {"scan area", [](PyxDrawWidget& v) { v.setScanArea(-2.0, 2.1); }},
        {"scan area cleared", [](PyxDrawWidget& v) { v.clearScanArea(); }},
        {"fit range", [](PyxDrawWidget& v) { v.fitRange(4000); }},
        {"resize", [](PyxDrawWidget& v) { v.resize(260, 190); }},
        {"view reset", [](PyxDrawWidget& v) { v.initializeView(); }},
    };
    const auto feed = [](PyxDrawWidget& v, long timestamp) {
        std::vector<Point<long>> points = {{timestamp, 1000}, {-1200, -600 + timestamp}};
        v.setPointData(points, timestamp);
    };
    PyxDrawWidget kept;
    kept.resize(300, 240);
    feed(kept, 1);
    ASSERT_FALSE(kept.grabFramebuffer().isNull());
    const long redraws = kept.glWindow()->staticRedraws();

    // Scans only: the picture stays.
    for (long t = 2; t <= 20; ++t) {
        feed(kept, t);
        ASSERT_FALSE(kept.grabFramebuffer().isNull());
    }
    EXPECT_EQ(kept.glWindow()->staticRedraws(), redraws);

    for (std::size_t i = 0; i < std::size(changes); ++i) {
        changes[i].apply(kept);
        feed(kept, static_cast<long>(30 + i));
        const QImage frame = kept.grabFramebuffer();

        // Its first frame is the one compared; the mouse and the fit work
        // in its size, as in the other's.
        PyxDrawWidget fresh;
        fresh.resize(300, 240);
        QResizeEvent sized(fresh.size(), QSize());
        QApplication::sendEvent(&fresh, &sized);
        for (std::size_t j = 0; j <= i; ++j) {
            changes[j].apply(fresh);
        }
        feed(fresh, static_cast<long>(30 + i));
        EXPECT_TRUE(frame == fresh.grabFramebuffer()) << changes[i].what;
    }
    // None kept (no blit in this OpenGL): every frame draws them anyway.
    if (redraws > 0) {
        EXPECT_EQ(kept.glWindow()->staticRedraws(),
                  redraws + static_cast<long>(std::size(changes)));
    }
}

// The grab draws the current state whether or not the view was ever shown
// (the toolkit's own widget could do that too, and callers rely on it).
TEST(PyxDrawWidgetPicture, GrabWorksWhileTheViewIsHidden) {
    PyxDrawWidget view;
    view.resize(200, 160);
    std::vector<Point<long>> points = {{0, 1000}, {-1200, -600}};
    ASSERT_TRUE(view.setPointData(points, 1));
    const QImage image = view.grabFramebuffer();
    ASSERT_EQ(image.size(), QSize(200, 160));
    EXPECT_TRUE(view.isValid());
    EXPECT_TRUE(view.glFailure().isEmpty());
    EXPECT_TRUE(pyxtest::pixelNear(image, 100, 30, 2, isRed));  // (0, 1000) at 20 mm per pixel
    EXPECT_TRUE(pyxtest::pixelNear(image, 40, 110, 2, isRed));  // (-1200, -600)
    EXPECT_TRUE(pyxtest::pixelNear(image, 70, 95, 1, isBlue));  // halfway along its ray
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
}

}  // namespace
