// The per-step statistics against synthetic series whose mean, deviation,
// extremes and share of valid readings are known, and the data table's
// statistics columns and second CSV.
#include <gtest/gtest.h>

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "panels/LengthViewWidget.h"
#include "panels/ScanStatistics.h"

namespace {

// Step 0 alternates 1000 and 1010 (mean 1005, sample deviation of n values
// 5 * sqrt(n / (n - 1))); step 1 counts up from 2000 by one per scan; step 2
// reads an error code (below the minimum distance of 20) in every third
// scan and 500 otherwise; step 3 never reads anything valid; step 4 is a
// large constant far from 0, where a naive running variance loses it.
std::vector<long> scanNumber(int i) {
    return {i % 2 == 0 ? 1000L : 1010L, 2000L + i, i % 3 == 0 ? 7L : 500L, 0L, 2000000000L};
}

struct Expected {
    int valid;
    double mean, std;
    long min, max;
};

// The statistics of scans first..last-1 of the series, worked out by hand.
std::vector<Expected> expectedOver(int first, int last) {
    const int n = last - first;
    int even = 0;
    int thirds = 0;
    for (int i = first; i < last; ++i) {
        even += i % 2 == 0;
        thirds += i % 3 == 0;
    }
    const int odd = n - even;
    const double mean0 = (1000.0 * even + 1010.0 * odd) / n;
    const double ss0 = even * std::pow(1000 - mean0, 2) + odd * std::pow(1010 - mean0, 2);
    const double mean1 = 2000.0 + (first + last - 1) / 2.0;
    const double std1 = n > 1 ? std::sqrt(n * (n + 1.0) / 12.0) : 0.0;  // of n consecutive integers
    return {
        {n, mean0, n > 1 ? std::sqrt(ss0 / (n - 1)) : 0.0, even > 0 ? 1000 : 1010,
         odd > 0 ? 1010 : 1000},
        {n, mean1, std1, 2000L + first, 2000L + last - 1},
        n > thirds ? Expected{n - thirds, 500.0, 0.0, 500, 500} : Expected{0, 0.0, 0.0, 0, 0},
        {0, 0.0, 0.0, 0, 0},
        {n, 2e9, 0.0, 2000000000L, 2000000000L},
    };
}

void expectStatistics(const ScanStatistics& s, const std::vector<Expected>& expected,
                      const char* what) {
    ASSERT_EQ(s.steps(), static_cast<int>(expected.size())) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ScanStatistics::Step step = s.step(static_cast<int>(i));
        const Expected& e = expected[i];
        EXPECT_EQ(step.valid, e.valid) << what << ", step " << i;
        EXPECT_NEAR(step.mean, e.mean, 1e-9 * std::max(1.0, std::fabs(e.mean)))
            << what << ", step " << i;
        EXPECT_NEAR(step.std, e.std, 1e-9 * std::max(1.0, e.std)) << what << ", step " << i;
        EXPECT_EQ(step.min, e.min) << what << ", step " << i;
        EXPECT_EQ(step.max, e.max) << what << ", step " << i;
        EXPECT_DOUBLE_EQ(step.validShare(), static_cast<double>(e.valid) / s.scans())
            << what << ", step " << i;
    }
}

TEST(ScanStatistics, MatchesKnownSeriesOverSlidingWindows) {
    struct Case {
        int window;
        int scans;  // added
    };
    const Case cases[] = {{10, 3}, {10, 10}, {10, 25}, {100, 1}, {100, 1234}, {1000, 2500}};
    for (const Case& c : cases) {
        ScanStatistics s;
        s.setMinDistance(20);
        s.setWindow(c.window);
        for (int i = 0; i < c.scans; ++i) {
            s.add(scanNumber(i));
        }
        const int in = std::min(c.window, c.scans);
        EXPECT_EQ(s.scans(), in);
        const std::string what =
            std::to_string(c.scans) + " scans in a window of " + std::to_string(c.window);
        expectStatistics(s, expectedOver(c.scans - in, c.scans), what.c_str());
    }
}

// Narrowing and widening the window takes the kept scans out and in again;
// another scan length or clear() starts afresh; an empty scan is ignored.
TEST(ScanStatistics, WindowChangesLengthChangesAndClear) {
    ScanStatistics s;
    s.setMinDistance(20);
    s.setWindow(1000);
    for (int i = 0; i < 300; ++i) {
        s.add(scanNumber(i));
    }
    s.setWindow(10);
    expectStatistics(s, expectedOver(290, 300), "narrowed to 10");
    s.setWindow(100);
    expectStatistics(s, expectedOver(200, 300), "widened to 100");
    s.setWindow(0);
    EXPECT_EQ(s.window(), 1);
    s.setWindow(5000);
    EXPECT_EQ(s.window(), ScanStatistics::kMaxScans);
    expectStatistics(s, expectedOver(0, 300), "widened to all");

    // A higher minimum distance makes the 500s of step 2 invalid too.
    s.setMinDistance(600);
    EXPECT_EQ(s.step(2).valid, 0);
    EXPECT_EQ(s.step(0).valid, 300);

    s.add({});
    EXPECT_EQ(s.scans(), 300);
    s.add({1000, 1000});
    EXPECT_EQ(s.steps(), 2);
    EXPECT_EQ(s.scans(), 1);
    EXPECT_EQ(s.step(0).mean, 1000.0);
    EXPECT_EQ(s.step(7).valid, 0);  // out of range: an empty step
    s.clear();
    EXPECT_EQ(s.scans(), 0);
    EXPECT_EQ(s.window(), ScanStatistics::kMaxScans);
    EXPECT_EQ(s.minDistance(), 600);
}

// 1000 scans of 1081 steps fit the ring; far longer scans get fewer, within
// the bound on the ring's memory.
TEST(ScanStatistics, MemoryStaysBounded) {
    ScanStatistics s;
    s.setWindow(1000);
    s.add(std::vector<long>(1081, 1000));
    EXPECT_EQ(s.capacity(), 1000);
    s.add(std::vector<long>(100000, 1000));
    EXPECT_LE(static_cast<std::size_t>(s.capacity()) * 100000, ScanStatistics::kMaxSamples);
    EXPECT_GE(s.capacity(), 1);
    EXPECT_EQ(s.window(), 1000);
    EXPECT_LE(s.scans(), s.capacity());
}

// The table shows the statistics in its columns and saves them as a second
// CSV next to the table's, which keeps its own format.
TEST(ScanStatistics, DataTableColumnsAndStatisticsCsv) {
    ScanStatistics s;
    s.setMinDistance(20);
    s.setWindow(10);
    for (int i = 0; i < 10; ++i) {
        s.add({i % 2 == 0 ? 1000L : 1010L, i % 2 == 0 ? 7L : 500L, 0L});
    }
    LengthViewWidget widget;
    widget.setMinDistance(20);
    widget.setLength({1010, 500, 0});
    widget.setAngles({-135.0, 0.0, 135.25});
    widget.setStatistics(s.all());
    widget.setStatisticsShown(true);
    auto* table = widget.findChild<QTableWidget*>("length_table_");
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->isColumnHidden(LengthViewWidget::kMeanColumn));
    EXPECT_EQ(table->item(0, LengthViewWidget::kAngleColumn)->text(), "-135.00");
    EXPECT_EQ(table->item(0, LengthViewWidget::kMeanColumn)->text(), "1005.0");
    EXPECT_EQ(table->item(0, LengthViewWidget::kStdColumn)->text(), "5.27");
    EXPECT_EQ(table->item(1, LengthViewWidget::kValidColumn)->text(), "50 %");
    EXPECT_EQ(table->item(2, LengthViewWidget::kMeanColumn)->text(), "");

    QTemporaryDir dir;
    const QString path = dir.filePath("length_data.csv");
    ASSERT_TRUE(widget.saveTo(path));
    const QString second = dir.filePath("length_data_statistics.csv");
    EXPECT_EQ(LengthViewWidget::statisticsPathFor(path), second);
    EXPECT_EQ(widget.saveMessage(), QString("Saved to %1 and %2").arg(path, second));
    const auto read = [](const QString& name) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(file.readAll());
    };
    EXPECT_EQ(read(path), "0,1010,\n1,500,\n2,0,\n");
    EXPECT_EQ(read(second),
              "step,angle,mean,std,min,max,valid\n"
              "0,-135.000,1005.000,5.270,1000,1010,1.000\n"
              "1,0.000,500.000,0.000,500,500,0.500\n"
              "2,135.250,,,,,0.000\n");

    // Without the statistics shown only the table is saved.
    widget.setStatisticsShown(false);
    const QString only = dir.filePath("plain.csv");
    ASSERT_TRUE(widget.saveTo(only));
    EXPECT_FALSE(QFile::exists(dir.filePath("plain_statistics.csv")));
    EXPECT_EQ(widget.saveMessage(), QString("Saved to %1").arg(only));
}

}  // namespace
