#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "TestRangeSensor.h"
#include "panels/RangeViewWidget.h"

namespace {

constexpr double kPi = 3.141592653589793;

bool isSector(const QColor& c) {
    return c == QColor(51, 119, 255);
}
bool isDark(const QColor& c) {
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

int countIn(const QImage& image, const QRect& area, bool (*predicate)(const QColor&)) {
    int n = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            n += predicate(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

QImage render(RangeViewWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    view.render(&image);
    return image;
}

TEST(RangeViewWidgetGeometry, EdgesAndLabelsOfARange) {
    const auto p = pyxtest::TestRangeSensor::typicalParameter();  // 1024 steps, front 384

    // A 300 x 300 widget, line height 20, label width 80: r = min(68, 108).
    const auto g = RangeViewWidget::computeGeometry(300, 300, 20, 80, p, 44, 725);
    EXPECT_EQ(g.cx, 150);
    EXPECT_EQ(g.cy, 150);
    EXPECT_EQ(g.r, 68);
    EXPECT_EQ(g.d1, -30);  // -29.53 rounds to -30
    EXPECT_EQ(g.d2, 210);  // 209.88
    EXPECT_EQ(g.label1_deg, -120);
    EXPECT_EQ(g.label2_deg, 120);
    EXPECT_EQ(g.e1, QPoint(212, 185));  // r + 4 out, fractions dropped
    EXPECT_EQ(g.e2, QPoint(81, 189));   // r + 2 + fh / 2 out
    EXPECT_EQ(g.label1, QRect(218, 175, 80, 20));
    EXPECT_EQ(g.label2, QRect(1, 179, 80, 20));

    struct Case {
        int first, last, d1, d2;
    };
    const Case cases[] = {
        {384, 384, 90, 90},   // the front only: empty sector, labels 0
        {128, 640, 0, 180},   // -90 to +90 degrees
        {0, 1023, -45, 315},  // 314.65: nearly a whole turn
    };
    for (const Case& c : cases) {
        const auto h = RangeViewWidget::computeGeometry(300, 300, 20, 80, p, c.first, c.last);
        EXPECT_EQ(h.d1, c.d1) << c.first;
        EXPECT_EQ(h.d2, c.d2) << c.last;
        EXPECT_EQ(h.label1_deg, c.d1 - 90);
        EXPECT_EQ(h.label2_deg, c.d2 - 90);
    }

    // Too small for the labels: no negative radius. No resolution: no NaN.
    EXPECT_EQ(RangeViewWidget::computeGeometry(150, 150, 20, 80, p, 44, 725).r, 0);
    vlo::SensorParameter none;
    const auto z = RangeViewWidget::computeGeometry(300, 300, 20, 80, none, 44, 725);
    EXPECT_EQ(z.d1, 90);
    EXPECT_EQ(z.d2, 90);
}

TEST(RangeViewWidgetPicture, WithoutParametersOnlyCircleCrossAndNotice) {
    RangeViewWidget view(nullptr);
    view.resize(300, 300);
    view.isRangeChanged(44, 725);
    const QImage image = render(view);

    EXPECT_EQ(countIn(image, image.rect(), isSector), 0);
    EXPECT_EQ(image.pixelColor(150, 40), QColor(Qt::gray));  // the cross
    EXPECT_EQ(image.pixelColor(40, 150), QColor(Qt::gray));
    // The notice in the upper half, nothing dark in the lower half but the
    // frame.
    EXPECT_GT(countIn(image, QRect(3, 3, 294, 146), isDark), 20);
    EXPECT_EQ(countIn(image, QRect(3, 152, 294, 144), isDark), 0);
}

TEST(RangeViewWidgetPicture, SectorAndLabelsOfTheTypicalRange) {
    QWidget dialog;  // no rangeChanged signal: nothing to follow
    RangeViewWidget view(&dialog);
    view.resize(300, 300);
    view.setParameter(pyxtest::TestRangeSensor::typicalParameter());
    view.isRangeChanged(44, 725);
    ASSERT_TRUE(view.hasParameter());
    const QImage image = render(view);
    const auto g = view.previewGeometry();
    ASSERT_GT(g.r, 20);
    ASSERT_EQ(g.label1_deg, -120);
    ASSERT_EQ(g.label2_deg, 120);

    // 240 degrees counter-clockwise from -30 through the top to 210.
    struct Probe {
        int degrees;
        bool inside;
    };
    const Probe probes[] = {{-25, true}, {0, true},    {90, true},   {180, true},
                            {205, true}, {-35, false}, {215, false}, {270, false}};
    for (const Probe& probe : probes) {
        const double a = probe.degrees * kPi / 180.0;
        const int x = g.cx + static_cast<int>(std::lround(std::cos(a) * g.r * 0.6));
        const int y = g.cy - static_cast<int>(std::lround(std::sin(a) * g.r * 0.6));
        EXPECT_EQ(isSector(image.pixelColor(x, y)), probe.inside) << probe.degrees;
    }

    // Both labels are drawn where the layout puts them, and nothing but the
    // frame is dark in the empty part below the sensor.
    EXPECT_GT(countIn(image, g.label1, isDark), 5);
    EXPECT_GT(countIn(image, g.label2, isDark), 5);
    EXPECT_EQ(countIn(image, QRect(g.cx - g.r / 3, g.cy + g.r / 2, 2 * g.r / 3, g.r / 3), isDark),
              0);
}

}  // namespace
