// The Link panel fed link snapshots directly: its numbers those of the
// newest snapshot, its plots the rates between snapshots (a reconnect starts
// them afresh), and the diagnostics text on the clipboard with everything a
// bug report needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include "WidgetTestSupport.h"
#include "panels/LinkPanel.h"
#include "panels/LinkPlot.h"

namespace {

constexpr std::int64_t kSecondNs = 1000000000;

// A sensor at 10 scans/s, one reply per scan of 2000 bytes, a rejected
// reply every fifth second (checksum) and every seventh (length).
vlo::LinkStats snapshotAt(int second) {
    vlo::LinkStats s;
    s.sensor_id = "/dev/ttyACM0";
    s.host_time_ns = 1700000000 * kSecondNs + second * kSecondNs;
    s.replies = 10u * second;
    s.rejected.checksum = second / 5;
    s.rejected.length = second / 7;
    s.scans = s.replies - s.rejected.total();
    s.bytes_in = 2000u * s.replies;
    s.bytes_out = 16;
    s.probes = 1;
    s.reply_ms_p50 = 4.0;
    s.reply_ms_p99 = 9.0;
    s.reply_ms_max = 12.5;
    s.first_byte_ms_p50 = 1.0;
    s.longest_silence_ms = 130;
    return s;
}

const LinkPlot::Series& seriesNamed(const LinkPlot& plot, const char* name) {
    for (const LinkPlot::Series& s : plot.series()) {
        if (s.name == QLatin1String(name)) {
            return s;
        }
    }
    ADD_FAILURE() << "no series " << name;
    return plot.series().front();
}

TEST(LinkPanel, NumbersPlotsAndTheirStartAfresh) {
    LinkPanel panel;
    panel.setNominalScanRate(10);
    for (int second = 0; second <= 20; ++second) {
        panel.addSnapshot(snapshotAt(second));
    }
    QLabel* rejected = pyxtest::child<QLabel>(panel, "linkValue3");
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->text(), "6 (checksum 4, echo 0, status 0, alphabet 0, length 2)");
    EXPECT_EQ(pyxtest::child<QLabel>(panel, "linkValue6")->text(), "4.00 ms / 9.00 ms / 12.5 ms");

    const LinkPlot& scans = *panel.plot("scans");
    ASSERT_EQ(scans.series().size(), 1u);
    ASSERT_EQ(scans.series()[0].values.size(), 20u);  // the intervals between 21 snapshots
    EXPECT_DOUBLE_EQ(scans.series()[0].values[0], 10.0);
    EXPECT_DOUBLE_EQ(scans.series()[0].values[4], 9.0);  // second 5 lost a checksum
    EXPECT_GE(scans.top(), 10.0);                        // the nominal line in view
    EXPECT_DOUBLE_EQ(seriesNamed(*panel.plot("bytes"), "in").values.back(), 20000.0);
    EXPECT_DOUBLE_EQ(seriesNamed(*panel.plot("rejects"), "length").values[6], 1.0);
    EXPECT_DOUBLE_EQ(seriesNamed(*panel.plot("latency"), "p99").values.back(), 9.0);

    // A reconnect counts from zero: the plots start again, no negative rate.
    panel.addSnapshot(snapshotAt(1));
    panel.addSnapshot(snapshotAt(2));
    ASSERT_EQ(scans.series()[0].values.size(), 1u);
    EXPECT_DOUBLE_EQ(scans.series()[0].values[0], 10.0);
    EXPECT_EQ(rejected->text(), "0 (checksum 0, echo 0, status 0, alphabet 0, length 0)");
}

TEST(LinkPanel, CopyDiagnosticsPutsTheBugReportTextOnTheClipboard) {
    LinkPanel panel;
    panel.setSensorAnswers({"VEND:Example", "PROD:PYX-K7QB", "FIRM:1.2.3"},
                           {"MODL:PYX-K7QB", "DMIN:20", "SCAN:600"});
    panel.setSettingsText("auto, steps 44-725, cluster 1, skips 0");
    panel.addSnapshot(snapshotAt(0));
    panel.addSnapshot(snapshotAt(10));
    panel.setLastFailure({vlo::ScanFailure::LinkLost, "device disconnected."});
    QApplication::clipboard()->clear();
    QPushButton* copy = pyxtest::child<QPushButton>(panel, "copyDiagnostics");
    ASSERT_NE(copy, nullptr);
    copy->click();
    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text, panel.diagnosticsText());
    for (const char* part :
         {"pyxviewer ", "sensor: /dev/ttyACM0", "VV:\n  VEND:Example\n  PROD:PYX-K7QB",
          "PP:\n  MODL:PYX-K7QB", "settings: auto, steps 44-725", "bytes in: 200000",
          "replies: 100", "rejected: 3 (checksum 2, echo 0, status 0, alphabet 0, length 1)",
          "probes: 1", "reply latency p50 / p99 / max: 4.00 ms / 9.00 ms / 12.5 ms",
          "longest silence: 130 ms", "last failure: link lost: device disconnected."}) {
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << "\n" << text.toStdString();
    }
    pyxtest::child<QLabel>(panel, "linkLastFailure");
}

TEST(LinkPanel, ShownUnderXvfb) {
    LinkPanel panel;
    panel.setNominalScanRate(10);
    for (int second = 0; second <= 60; ++second) {
        panel.addSnapshot(snapshotAt(second));
    }
    panel.resize(340, 720);
    ASSERT_TRUE(pyxtest::showAndWait(panel));
    const QImage image = panel.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The plots drew their lines: more than the background in the scans plot.
    LinkPlot* scans = panel.plot("scans");
    const QImage plot = scans->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < plot.height(); ++y) {
        for (int x = 0; x < plot.width(); ++x) {
            const QColor c = plot.pixelColor(x, y);
            coloured += c.green() > c.red() + 60 && c.green() > c.blue() + 60 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 50);
    if (const char* dir = std::getenv("PYX_SCREENSHOT_DIR")) {
        image.save(QString::fromLocal8Bit(dir) + "/link-panel.png");
    }
}

}  // namespace
