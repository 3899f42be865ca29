// The plot of a few steps' ranges over time.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "WidgetTestSupport.h"
#include "panels/StepPlot.h"

namespace {

// Samples follow the steps chosen, each scan read at those steps; older ones
// than the span go; a new choice starts afresh; at most kMaxSteps steps.
TEST(StepPlot, KeepsTheChosenStepsOverItsSpan) {
    StepPlot plot;
    plot.addScan(0, {1, 2, 3});
    EXPECT_TRUE(plot.samples().empty()) << "no step chosen";
    plot.setSpan(1000);
    plot.setSteps({2, 0, 9});
    for (long t = 0; t <= 3000; t += 100) {
        plot.addScan(t, {100 + t, 200, 300 + t});
    }
    ASSERT_FALSE(plot.samples().empty());
    EXPECT_EQ(plot.samples().front().time_msec, 2000);
    EXPECT_EQ(plot.samples().back().ranges, (std::vector<long>{3300, 3100, 0}));
    plot.setSteps({2, 0, 9});
    EXPECT_FALSE(plot.samples().empty()) << "the same choice keeps its samples";
    plot.setSteps({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(plot.samples().empty());
    EXPECT_EQ(plot.steps().size(), StepPlot::kMaxSteps);
}

// The lines are drawn (coloured pixels inside the plot), a reading below the
// minimum distance breaks them rather than dropping to the axis.
TEST(StepPlot, DrawsItsLines) {
    StepPlot plot;
    plot.resize(400, 200);
    plot.setMinDistance(20);
    plot.setSpan(10000);
    plot.setSteps({0});
    for (long t = 0; t <= 10000; t += 100) {
        plot.addScan(t, {t < 5000 ? 1000 + t / 10 : 5});
    }
    ASSERT_TRUE(pyxtest::showAndWait(plot));
    const QImage image = plot.grab().toImage();
    int coloured = 0;
    int right_half = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 120 && c.red() < 120) {
                ++coloured;
                right_half += x > image.width() * 3 / 4 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(coloured, 50);
    EXPECT_LT(right_half, 40) << "the last 5 s are no ranges: no line there (but the legend)";
}

}  // namespace

namespace {

int colouredRows(const QImage& image, int from_y, int to_y) {
    int rows = 0;
    for (int y = from_y; y < to_y; ++y) {
        for (int x = image.width() / 4; x < image.width() - 8; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 120 && c.red() < 120 && c.green() < 160) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// Intensities are kept by step beside the ranges and drawn in a pane of
// their own under the ranges, only while the scans carry them; a time
// before the newest starts afresh (a jump back in a file).
TEST(StepPlot, KeepsAndDrawsIntensityAndStartsAfreshOnAJumpBack) {
    StepPlot plot;
    plot.resize(400, 240);
    plot.setSpan(10000);
    plot.setSteps({1});
    for (long t = 0; t <= 10000; t += 100) {
        plot.addScan(t, {0, 1000 + t / 20}, {0, 400 + (t / 100) % 50});
    }
    ASSERT_TRUE(plot.showsIntensity());
    EXPECT_EQ(plot.samples().back().intensities, (std::vector<long>{400}));
    ASSERT_TRUE(pyxtest::showAndWait(plot));
    const QImage both = plot.grab().toImage();
    EXPECT_GT(colouredRows(both, both.height() * 2 / 3, both.height() - 20), 5)
        << "the intensity pane";

    plot.addScan(500, {0, 1200});  // back in time, and no intensity
    ASSERT_EQ(plot.samples().size(), 1u);
    EXPECT_FALSE(plot.showsIntensity());
    EXPECT_EQ(plot.samples().back().intensities, std::vector<long>{});
}

}  // namespace
