// The Link panel while a file plays: a capture from the emulator with
// damaged replies, written to MCAP by pyx-capture, played in the window;
// at each seek the panel shows the file's counters as they were at the
// scan shown, with the plots up to it, and at the end what the emulator
// damaged.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "foxglove/LaserScanEncoder.h"
#include "foxglove/McapScanFile.h"
#include "mcap/McapLinkStats.h"
#include "panels/LinkPanel.h"
#include "panels/LinkPlot.h"
#include "playback/PlaybackSession.h"
#include "playback/TimelineWidget.h"
#include "view/PyxDrawWidget.h"

namespace {

// Hangs only: generous for a loaded machine.
constexpr int WaitMsec = 60000;
constexpr int kScans = 60;  // six seconds at 600 rpm: several snapshots

class PlaybackLinkTest : public pyxtest::WindowFixture<> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir_.isValid());
        pyxemu::EmulatorOptions options;
        options.seed = 4;
        options.damage = {{pyxemu::Damage::ChecksumMiddle, 0.15}};
        emu_ = std::make_unique<pyxemu::SensorEmulator>(options);
        ASSERT_TRUE(emu_->startPty()) << emu_->what();
        mcap_ = dir_.filePath(QStringLiteral("damaged.mcap"));
        QProcess capture;
        capture.start(QStringLiteral(PYX_CAPTURE_PROGRAM),
                      {"--scans", QString::number(kScans), "--format", "mcap", "--output", mcap_,
                       "-q", QString::fromStdString(emu_->devicePath())});
        ASSERT_TRUE(capture.waitForFinished(WaitMsec));
        ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
        damaged_ = emu_->damageCounts().of(pyxemu::Damage::ChecksumMiddle);
        ASSERT_GT(damaged_, 0) << "the rate damaged nothing: a seed that does";
        ASSERT_TRUE(link_.read(mcap_.toStdString())) << link_.status().what;
        ASSERT_GE(link_.snapshots().size(), 4u);

        window_ = makeWindow();
        window_->resize(1200, 800);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        panel_ = window_->findChild<LinkPanel*>();
        ASSERT_NE(panel_, nullptr);
        auto* show = window_->findChild<QAction*>(QStringLiteral("action_link_panel_"));
        ASSERT_NE(show, nullptr);
        show->trigger();
        ASSERT_TRUE(panel_->isVisible());
        window_->openFile(mcap_);
        ASSERT_TRUE(QTest::qWaitFor([this] { return window_->playback()->isOpen(); }, WaitMsec))
            << window_->statusText().toStdString();
        ASSERT_TRUE(waitForScan(1));
        ASSERT_TRUE(waitForLinkStats());
    }

    bool waitForLinkStats() {
        PlaybackSession* p = window_->playback();
        return QTest::qWaitFor([p] { return p->linkStatsKnown(); }, WaitMsec);
    }

    // Until the window has drawn scan n.
    bool waitForScan(std::size_t n) {
        PlaybackSession* p = window_->playback();
        TimelineWidget* t = window_->timeline();
        return QTest::qWaitFor(
            [p, t, n] {
                return p->scanNumber() == n &&
                       t->scanText() == QStringLiteral("scan %1 of %2").arg(n).arg(p->scanCount());
            },
            WaitMsec);
    }
    void seek(std::size_t n) {
        window_->timeline()->seekBar()->setValue(static_cast<int>(n - 1));
        ASSERT_TRUE(waitForScan(n));
    }
    // The snapshots of the file up to the scan shown.
    std::size_t snapshotsUpToNow() const {
        PlaybackSession* p = window_->playback();
        const std::int64_t now =
            p->startTimeNs() + static_cast<std::int64_t>(std::llround(p->elapsedSeconds() * 1e9));
        std::size_t n = 0;
        while (n < link_.snapshots().size() && link_.snapshots()[n].host_time_ns <= now) {
            ++n;
        }
        return n;
    }
    QString value(int row) const {
        auto* label = panel_->findChild<QLabel*>(QStringLiteral("linkValue%1").arg(row));
        return label ? label->text() : QStringLiteral("(no row %1)").arg(row);
    }
    QString note() const {
        auto* label = panel_->findChild<QLabel*>(QStringLiteral("linkSource"));
        return label && label->isVisible() ? label->text() : QString();
    }
    // The panel shows the count-th snapshot: its scans and rejected replies, and the
    // plots the intervals before it.
    void expectShown(std::size_t count) {
        SCOPED_TRACE("snapshots up to the scan shown: " + std::to_string(count));
        ASSERT_GT(count, 0u);
        const vlo::LinkStats& s = link_.snapshots()[count - 1];
        EXPECT_TRUE(QTest::qWaitFor([&] { return value(2) == QString::number(s.scans); }, WaitMsec))
            << value(2).toStdString() << " scans, the file's " << s.scans;
        EXPECT_TRUE(value(3).startsWith(
            QStringLiteral("%1 (checksum %2,").arg(s.rejected.total()).arg(s.rejected.checksum)))
            << value(3).toStdString();
        EXPECT_EQ(panel_->plot(QStringLiteral("scans"))->series().at(0).values.size(), count - 1);
        EXPECT_TRUE(note().startsWith(QStringLiteral("The file's link as it was at ")))
            << note().toStdString();
    }

    QTemporaryDir dir_;
    QString mcap_;
    std::unique_ptr<pyxemu::SensorEmulator> emu_;
    int damaged_ = 0;
    vlo::McapLinkStats link_;  // what the file holds, to compare with
    std::unique_ptr<PyxViewerWindow> window_;
    LinkPanel* panel_ = nullptr;
};

TEST_F(PlaybackLinkTest, ThePanelShowsTheFilesCountersAtTheScanShown) {
    PlaybackSession* p = window_->playback();
    ASSERT_EQ(p->scanCount(), static_cast<std::size_t>(kScans));
    EXPECT_EQ(p->linkStats().size(), link_.snapshots().size());
    // The first scan comes before the first second's snapshot.
    EXPECT_EQ(snapshotsUpToNow(), 0u);
    EXPECT_TRUE(note().startsWith(QStringLiteral("The file's link statistics begin at ")))
        << note().toStdString();

    // The end: every scan, and every damaged reply the emulator sent.
    ASSERT_NO_FATAL_FAILURE(seek(kScans));
    // The run's final snapshot came after its last scan: it is shown at the
    // last scan.
    const vlo::LinkStats& last = link_.snapshots().back();
    EXPECT_EQ(last.scans, static_cast<std::uint64_t>(kScans));
    EXPECT_EQ(last.rejected.checksum, static_cast<std::uint64_t>(damaged_));
    EXPECT_EQ(last.rejected.total(), static_cast<std::uint64_t>(damaged_));
    ASSERT_NO_FATAL_FAILURE(expectShown(link_.snapshots().size()));

    // Back into the middle, and forward again: each time the counters of
    // then, not the newest seen.
    for (const std::size_t n : {std::size_t{35}, std::size_t{15}, std::size_t{45}}) {
        ASSERT_NO_FATAL_FAILURE(seek(n));
        ASSERT_NO_FATAL_FAILURE(expectShown(snapshotsUpToNow()));
    }
    // Before the first snapshot again: nothing shown, the plots empty.
    ASSERT_NO_FATAL_FAILURE(seek(1));
    EXPECT_TRUE(QTest::qWaitFor([this] { return value(2) == QStringLiteral("0"); }, WaitMsec));
    EXPECT_TRUE(panel_->plot(QStringLiteral("scans"))->series().at(0).values.empty());
}

// A file without link statistics (a conversion) says so, and shows none of
// the files played or opened before.
TEST_F(PlaybackLinkTest, AFileWithoutLinkStatisticsSaysSo) {
    ASSERT_NO_FATAL_FAILURE(seek(kScans));
    // The statistics are read beside the scans, after the file opened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return value(2) != QStringLiteral("0"); }, WaitMsec));
    const QString converted = dir_.filePath(QStringLiteral("converted.mcap"));
    QProcess capture;
    capture.start(QStringLiteral(PYX_CAPTURE_PROGRAM),
                  {"--from", mcap_, "--format", "mcap", "--output", converted});
    ASSERT_TRUE(capture.waitForFinished(WaitMsec));
    ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
    // The first file again and at once the other: what is still being read
    // of the first never reaches the panel of the second.
    window_->openFile(mcap_);
    window_->openFile(converted);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return window_->playback()->isOpen() &&
                   window_->playback()->path().endsWith("converted.mcap");
        },
        WaitMsec));
    ASSERT_TRUE(waitForScan(1));
    ASSERT_TRUE(waitForLinkStats());
    EXPECT_TRUE(window_->playback()->linkStats().empty());
    EXPECT_EQ(note(), QStringLiteral("This file holds no link statistics."));
    window_->timeline()->seekBar()->setValue(kScans - 1);
    ASSERT_TRUE(waitForScan(kScans));
    EXPECT_EQ(value(2), QStringLiteral("0"));
}

// Link statistics that do not read are told with their reason; the scans
// play all the same.
TEST_F(PlaybackLinkTest, StatisticsThatDoNotReadAreToldWithTheirReason) {
    const QString bad = dir_.filePath(QStringLiteral("bad.mcap"));
    vlo::McapScanFile file;
    ASSERT_TRUE(file.open(bad.toStdString(), vlo::McapScanFile::Foxglove,
                          vlo::ChunkCompression::Zstd, {}, true))
        << file.what();
    vlo::ScanGeometry g;
    g.min_distance = 20;
    g.max_distance = 30000;
    g.steps_per_revolution = 1440;
    g.first_step = 0;
    g.last_step = 100;
    g.front_step = 50;
    g.scan_rpm = 600;
    const vlo::LaserScanEncoder encoder(g);
    const std::uint64_t t0 = 1767000000000000000ull;
    for (std::uint32_t k = 0; k < 20; ++k) {
        const std::uint64_t t = t0 + k * 100000000ull;
        ASSERT_TRUE(file.write(k + 1, t, encoder.encode(t, std::vector<long>(101, 1000), 0, 100)))
            << file.what();
    }
    ASSERT_TRUE(file.writeDiagnostics(1, t0 + 1000000000ull, R"({"t":1.0,"scans":10})"));
    ASSERT_TRUE(file.close()) << file.what();

    window_->openFile(bad);
    PlaybackSession* p = window_->playback();
    ASSERT_TRUE(
        QTest::qWaitFor([p] { return p->isOpen() && p->path().endsWith("bad.mcap"); }, WaitMsec));
    ASSERT_TRUE(waitForLinkStats());
    EXPECT_EQ(p->scanCount(), 20u);
    EXPECT_TRUE(window_->noticeText().startsWith(
        "The link statistics of bad.mcap are read in part: a link statistics message at "))
        << window_->noticeText().toStdString();
    EXPECT_TRUE(
        window_->noticeText().endsWith("does not decode: no \"replies\": not a link snapshot"))
        << window_->noticeText().toStdString();
    EXPECT_EQ(note(), QStringLiteral("This file holds no link statistics."));
}

// A file of two sensors, one of them with damaged replies: the panel shows
// the counters of the sensor whose channel plays, and the other's when it
// is chosen.
TEST_F(PlaybackLinkTest, ThePanelShowsTheSensorOfTheChannelPlaying) {
    pyxemu::EmulatorOptions clean;
    pyxemu::SensorEmulator first(clean);
    ASSERT_TRUE(first.startPty()) << first.what();
    const QString two = dir_.filePath(QStringLiteral("two.mcap"));
    QProcess capture;
    capture.start(
        QStringLiteral(PYX_CAPTURE_PROGRAM),
        {QString::fromStdString(first.devicePath()), QString::fromStdString(emu_->devicePath()),
         "--scans", "40", "--format", "mcap", "--output", two, "-q"});
    ASSERT_TRUE(capture.waitForFinished(WaitMsec));
    ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
    vlo::McapLinkStats link;
    ASSERT_TRUE(link.read(two.toStdString())) << link.status().what;
    const std::vector<vlo::LinkStats> damaged = link.forChannel("/pyx_2/scan");
    ASSERT_FALSE(damaged.empty());
    ASSERT_GT(damaged.back().rejected.checksum, 0u);
    ASSERT_EQ(link.forChannel("/pyx_1/scan").back().rejected.total(), 0u);

    window_->openFile(two);
    PlaybackSession* p = window_->playback();
    ASSERT_TRUE(
        QTest::qWaitFor([p] { return p->isOpen() && p->path().endsWith("two.mcap"); }, WaitMsec));
    ASSERT_TRUE(waitForLinkStats());
    for (const char* topic : {"/pyx_1/scan", "/pyx_2/scan"}) {
        SCOPED_TRACE(topic);
        if (p->channel() != topic) {
            auto* choice =
                window_->timeline()->findChild<QComboBox*>(QStringLiteral("timeline_channel_"));
            ASSERT_NE(choice, nullptr);
            choice->setCurrentIndex(choice->findText(topic));
            emit choice->activated(choice->currentIndex());
            ASSERT_TRUE(QTest::qWaitFor([p, topic] { return p->isOpen() && p->channel() == topic; },
                                        WaitMsec));
            ASSERT_TRUE(waitForLinkStats());
        }
        ASSERT_TRUE(waitForScan(1));
        const std::vector<vlo::LinkStats> mine = link.forChannel(topic);
        EXPECT_EQ(p->linkStats().size(), mine.size());
        ASSERT_NO_FATAL_FAILURE(seek(p->scanCount()));
        const vlo::LinkStats& s = mine.back();
        EXPECT_TRUE(QTest::qWaitFor([&] { return value(2) == QString::number(s.scans); }, WaitMsec))
            << value(2).toStdString();
        EXPECT_TRUE(value(3).startsWith(QString::number(s.rejected.total()) + " (checksum " +
                                        QString::number(s.rejected.checksum) + ","))
            << value(3).toStdString();
    }
    const QByteArray folder = qgetenv("PYX_LINK_SHOTS");
    if (!folder.isEmpty()) {
        window_->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/link-two.png"));
    }
}

// The panel at a seek point, for the eye (PYX_LINK_SHOTS=folder).
TEST_F(PlaybackLinkTest, Screenshot) {
    const QByteArray folder = qgetenv("PYX_LINK_SHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PYX_LINK_SHOTS not set";
    }
    ASSERT_NO_FATAL_FAILURE(seek(45));
    ASSERT_NO_FATAL_FAILURE(expectShown(snapshotsUpToNow()));
    QTest::qWait(300);
    pyxtest::saveWindowShot(*window_, *window_->drawWidget(),
                            QString::fromLocal8Bit(folder) + QStringLiteral("/link-playback.png"));
}

}  // namespace
