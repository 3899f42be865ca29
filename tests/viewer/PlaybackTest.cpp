// The window playing files: an MCAP file written by pyx-capture from the
// sample recording, the recording folder itself, and a damaged file. The
// user's keys, the seek bar and the status line as the user sees them.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSlider>
#include <QTest>

#include "OfficialMcapFile.h"
#include "PyxViewerWindow.h"
#include "WindowFixture.h"
#include "WindowShot.h"
#include "panels/NoticeBanner.h"
#include "playback/PlaybackSession.h"
#include "playback/TimelineWidget.h"

namespace {

// Hangs only: generous for a loaded machine.
constexpr int WaitMsec = 30000;

class PlaybackTest : public pyxtest::WindowFixture<> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir_.isValid());
        mcap_ = dir_.filePath(QStringLiteral("sample.mcap"));
        QProcess capture;
        capture.start(QStringLiteral(PYX_CAPTURE_PROGRAM),
                      {"--from", PYX_SAMPLE_DIR, "--format", "mcap", "--output", mcap_});
        ASSERT_TRUE(capture.waitForFinished(WaitMsec));
        ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
        window_ = makeWindow();
        window_->resize(800, 600);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The timeline's keys are the window's shortcuts.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    // Opens path and waits for its first scan.
    void open(const QString& path) {
        window_->openFile(path);
        PlaybackSession* p = window_->playback();
        ASSERT_TRUE(QTest::qWaitFor([p] { return p->isOpen(); }, WaitMsec))
            << window_->statusText().toStdString();
        ASSERT_TRUE(waitForScan(1));
    }
    void key(Qt::Key k) { QTest::keyClick(window_.get(), k); }
    // Until the window has drawn scan n: the timeline follows each scan drawn.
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
    QString status(const char* word, std::size_t n) {
        PlaybackSession* p = window_->playback();
        return QStringLiteral("%1 sample.mcap: %2 s of %3 s \u00b7 scan %4 of %5 \u00b7 1.0x")
            .arg(word, QString::number(p->elapsedSeconds(), 'f', 1),
                 QString::number(p->totalSeconds(), 'f', 1))
            .arg(n)
            .arg(p->scanCount());
    }

    QTemporaryDir dir_;
    QString mcap_;
    std::unique_ptr<PyxViewerWindow> window_;
};

TEST_F(PlaybackTest, KeysStepSeekAndTheStatusLineSaysWhere) {
    ASSERT_NO_FATAL_FAILURE(open(mcap_));
    PlaybackSession* p = window_->playback();
    TimelineWidget* timeline = window_->timeline();
    const std::size_t count = p->scanCount();
    ASSERT_GT(count, 40u);
    EXPECT_TRUE(timeline->isVisible());
    EXPECT_EQ(window_->statusText(), status("Paused", 1));
    EXPECT_EQ(window_->statusText(),
              QStringLiteral("Paused sample.mcap: 0.0 s of %1 s \u00b7 scan 1 of %2 \u00b7 1.0x")
                  .arg(QString::number(p->totalSeconds(), 'f', 1))
                  .arg(count));
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return !window_->drawWidget()->drawData().empty(); }, WaitMsec));

    key(Qt::Key_Right);
    ASSERT_TRUE(waitForScan(2));
    key(Qt::Key_Right);
    ASSERT_TRUE(waitForScan(3));
    key(Qt::Key_Left);
    ASSERT_TRUE(waitForScan(2));
    EXPECT_EQ(timeline->scanText(), QStringLiteral("scan 2 of %1").arg(count));

    key(Qt::Key_End);
    ASSERT_TRUE(waitForScan(count));
    QTest::qWait(0);
    timeline->refresh();
    EXPECT_EQ(timeline->scanText(), QStringLiteral("scan %1 of %1").arg(count));
    EXPECT_EQ(window_->statusText(), status("Paused", count));
    EXPECT_DOUBLE_EQ(p->elapsedSeconds(), p->totalSeconds());
    key(Qt::Key_Home);
    ASSERT_TRUE(waitForScan(1));

    // A seek draws the scans persistence keeps before the one sought, and
    // the statistics hold them too.
    window_->drawWidget()->setDrawPeriod(1000);
    timeline->seekBar()->setValue(30);
    ASSERT_TRUE(waitForScan(31));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->statistics().scans() == 31; }, WaitMsec));
    {
        // The history persistence keeps: at most 1 s before the scan sought.
        const auto& drawn = window_->drawWidget()->drawData();
        ASSERT_GT(drawn.size(), 1u);
        EXPECT_LE(drawn.back().timestamp - drawn.front().timestamp, 1000);
        EXPECT_EQ(drawn.back().timestamp,
                  static_cast<long>(std::llround(p->elapsedSeconds() * 1000)));
    }
    // Back again: what came after the scan sought is gone.
    timeline->seekBar()->setValue(5);
    ASSERT_TRUE(waitForScan(6));
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->statistics().scans() == 6; }, WaitMsec));

    // A drag: the scan under the thumb, while the thumb is held.
    QSlider* bar = timeline->seekBar();
    bar->setSliderDown(true);
    for (int at : {10, 20, 15}) {
        bar->setSliderPosition(at);
        ASSERT_TRUE(waitForScan(static_cast<std::size_t>(at) + 1)) << at;
    }
    bar->setSliderDown(false);
}

TEST_F(PlaybackTest, PlaysPausesAndEnds) {
    ASSERT_NO_FATAL_FAILURE(open(mcap_));
    PlaybackSession* p = window_->playback();
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->scanNumber() > 3; }, WaitMsec));
    EXPECT_TRUE(window_->statusText().startsWith(QStringLiteral("Playing sample.mcap: ")))
        << window_->statusText().toStdString();
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->paused(); }, WaitMsec));
    const std::size_t at = p->scanNumber();
    QTest::qWait(300);
    EXPECT_EQ(p->scanNumber(), at);
    EXPECT_EQ(window_->statusText(), status("Paused", at));

    p->setRate(10.0);
    key(Qt::Key_Space);
    const QString end =
        QStringLiteral("End of sample.mcap (%1 s)").arg(QString::number(p->totalSeconds(), 'f', 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->statusText() == end; }, WaitMsec))
        << window_->statusText().toStdString();
    EXPECT_EQ(p->scanNumber(), p->scanCount());
}

TEST_F(PlaybackTest, ARecordingFolderOpensAndPlays) {
    window_->openFile(QStringLiteral(PYX_SAMPLE_DIR));
    PlaybackSession* p = window_->playback();
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->isOpen() && p->scanNumber() == 1; }, WaitMsec))
        << window_->statusText().toStdString();
    EXPECT_GT(p->scanCount(), 10u);
    key(Qt::Key_End);
    ASSERT_TRUE(waitForScan(p->scanCount()));
    EXPECT_TRUE(window_->statusText().startsWith(QStringLiteral("Paused samples: ")))
        << window_->statusText().toStdString();
    EXPECT_EQ(window_->recentFiles().value(0), QStringLiteral(PYX_SAMPLE_DIR));
}

// A file cut in its first bytes, and one that is not MCAP: the reason, in
// the status and the notice; the GUI goes on.
TEST_F(PlaybackTest, AFileThatCannotBeOpenedSaysWhy) {
    const QString cut = dir_.filePath(QStringLiteral("cut.mcap"));
    QFile whole(mcap_);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(whole.read(20));
    part.close();
    window_->openFile(cut);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return window_->statusText().startsWith(QStringLiteral("Cannot open cut.mcap: "));
        },
        WaitMsec))
        << window_->statusText().toStdString();
    EXPECT_GT(window_->statusText().size(), QStringLiteral("Cannot open cut.mcap: ").size());
    EXPECT_EQ(window_->noticeText(), window_->statusText());
    EXPECT_FALSE(window_->timeline()->isVisible());
    // The window still opens what it can.
    ASSERT_NO_FATAL_FAILURE(open(mcap_));
}

// A file of two scan channels plays the first; the choice plays the other.
TEST_F(PlaybackTest, AFileOfTwoChannelsPlaysTheOneChosen) {
    pyxtest::OfficialMcapPlan plan;
    plan.compression = "zstd";
    plan.topics = {"/front", "/rear"};
    plan.scans = pyxtest::officialScans(30, 2);
    const QString two = dir_.filePath(QStringLiteral("two.mcap"));
    ASSERT_EQ(pyxtest::writeOfficialMcap(plan, two.toStdString()), "");
    ASSERT_NO_FATAL_FAILURE(open(two));
    PlaybackSession* p = window_->playback();
    auto* choice = window_->timeline()->findChild<QComboBox*>(QStringLiteral("timeline_channel_"));
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->isVisible());
    ASSERT_EQ(choice->count(), 2);
    EXPECT_EQ(p->channel(), QStringLiteral("/front"));
    EXPECT_EQ(p->scanCount(), 15u);
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->isOpen() && p->channel() == "/rear"; }, WaitMsec));
    ASSERT_TRUE(waitForScan(1));
    EXPECT_EQ(p->scanCount(), 15u);
    EXPECT_EQ(choice->currentText(), QStringLiteral("/rear"));
}

}  // namespace

namespace {

// Screenshots of the timeline for the eye (PYX_TIMELINE_SHOTS=folder).
TEST_F(PlaybackTest, Screenshots) {
    const QByteArray folder = qgetenv("PYX_TIMELINE_SHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PYX_TIMELINE_SHOTS not set";
    }
    ASSERT_NO_FATAL_FAILURE(open(mcap_));
    window_->timeline()->seekBar()->setValue(60);
    ASSERT_TRUE(waitForScan(61));
    for (QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
        window_->resize(size);
        QTest::qWait(300);
        pyxtest::windowShot(*window_).save(
            QString::fromLocal8Bit(folder) +
            QStringLiteral("/timeline-%1x%2.png").arg(size.width()).arg(size.height()));
    }
}

}  // namespace
