// The window playing files: an MCAP file written by pyx-capture from the
// sample recording, the recording folder itself, and a damaged file. The
// user's keys, the seek bar and the status line as the user sees them.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QTest>

#include "OfficialMcapFile.h"
#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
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
    // The window as the screen shows it, into path.
    void saveShot(const QString& path) {
        QTest::qWait(300);
        pyxtest::saveWindowShot(*window_, *window_->drawWidget(), path);
    }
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

// A file of two scan channels of no known relation plays the first; the
// choice plays the other, or both.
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
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), QStringLiteral("All sensors"));
    EXPECT_EQ(p->channel(), QStringLiteral("/front"));
    EXPECT_EQ(p->scanCount(), 15u);
    choice->setCurrentIndex(2);
    emit choice->activated(2);
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->isOpen() && p->channel() == "/rear"; }, WaitMsec));
    ASSERT_TRUE(waitForScan(1));
    EXPECT_EQ(p->scanCount(), 15u);
    EXPECT_EQ(choice->currentText(), QStringLiteral("/rear"));
    choice->setCurrentIndex(0);
    emit choice->activated(0);
    ASSERT_TRUE(QTest::qWaitFor([p] { return p->isOpen() && p->playsAll(); }, WaitMsec));
    ASSERT_TRUE(waitForScan(1));
    EXPECT_EQ(p->scanCount(), 30u);
}

// The distances of points from (x, y) [mm], to the nearest 10 mm.
std::set<long> radiiFrom(const std::vector<vlo::Point<long>>& points, double x, double y) {
    std::set<long> radii;
    for (const vlo::Point<long>& pt : points) {
        radii.insert(std::lround(std::hypot(double(pt.x) - x, double(pt.y) - y) / 10) * 10);
    }
    return radii;
}

// What the view shows of the first sensor (its records, from its origin)
// and of each further one (from its own origin), by distance.
std::vector<std::set<long>> radiiShown(PyxDrawWidget* view) {
    std::vector<vlo::Point<long>> records;
    for (const DrawData& record : view->drawData()) {
        records.insert(records.end(), record.points.begin(), record.points.end());
    }
    const vlo::Point<double> origin = view->sensorOrigin();
    std::vector<std::set<long>> shown{radiiFrom(records, origin.x, origin.y)};
    for (const SensorLayer& layer : view->sensorLayers()) {
        if (!layer.points.empty()) {
            shown.push_back(radiiFrom(layer.points, layer.origin_x, layer.origin_y));
        }
    }
    return shown;
}

// A file of two sensors on one robot (pyx-capture with two emulators and
// their poses) plays both together at once, each placed by its pose: the
// first as the view's records, the second beside it, both staying as the
// player steps from one sensor's scan to the next; a seek shows both
// again; one channel chosen plays alone in its own frame.
TEST_F(PlaybackTest, AFileOfTwoSensorsPlaysBothTogether) {
    const long distances[] = {1000, 1600};
    std::vector<std::unique_ptr<pyxemu::SensorEmulator>> emulators;
    QStringList args{"--scans", "10", "--format", "mcap", "--output"};
    const QString two = dir_.filePath(QStringLiteral("robot.mcap"));
    args << two << "--pose"
         << "pyx_1=200,0,0"
         << "--pose"
         << "pyx_2=-200,0,180";
    for (std::size_t k = 0; k < 2; ++k) {
        pyxemu::EmulatorOptions o;
        o.seed = 300 + static_cast<unsigned>(k);
        emulators.push_back(std::make_unique<pyxemu::SensorEmulator>(o));
        emulators.back()->setFixedScan(std::vector<long>(1081, distances[k]));
        ASSERT_TRUE(emulators.back()->startPty()) << emulators.back()->what();
        args << QString::fromStdString(emulators.back()->devicePath());
    }
    QProcess capture;
    capture.start(QStringLiteral(PYX_CAPTURE_PROGRAM), args);
    ASSERT_TRUE(capture.waitForFinished(WaitMsec));
    ASSERT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();

    ASSERT_NO_FATAL_FAILURE(open(two));
    PlaybackSession* p = window_->playback();
    auto* choice = window_->timeline()->findChild<QComboBox*>(QStringLiteral("timeline_channel_"));
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->isVisible());
    EXPECT_EQ(choice->currentText(), QStringLiteral("All sensors"));
    EXPECT_TRUE(p->playsAll());
    EXPECT_EQ(p->scanCount(), 20u);
    // The poses the file holds, for a view that places each sensor.
    ASSERT_EQ(p->sensors().size(), 2u);
    EXPECT_EQ(p->poseOf("/pyx_1/scan"), vlo::SensorPose(200, 0, 0));
    EXPECT_EQ(p->poseOf("/pyx_2/scan"), vlo::SensorPose(-200, 0, 180));
    EXPECT_EQ(p->poseOf("/elsewhere"), vlo::SensorPose());

    PyxDrawWidget* view = window_->drawWidget();
    // pyx_1 200 mm ahead of the robot's origin, pyx_2 200 mm behind it.
    EXPECT_NEAR(std::hypot(view->sensorOrigin().x, view->sensorOrigin().y), 200, 1e-6);
    const std::vector<std::set<long>> both{{1000}, {1600}};
    for (std::size_t n = 2; n <= 5; ++n) {
        key(Qt::Key_Right);
        ASSERT_TRUE(waitForScan(n));
        // Paused at scan n: what the view holds once it is drawn stays.
        EXPECT_TRUE(QTest::qWaitFor([&] { return radiiShown(view) == both; }, WaitMsec))
            << "scan " << n << ": " << radiiShown(view).size() << " sensors shown";
    }
    window_->timeline()->seekBar()->setValue(15);
    ASSERT_TRUE(waitForScan(16));
    EXPECT_TRUE(QTest::qWaitFor([&] { return radiiShown(view) == both; }, WaitMsec));
    ASSERT_EQ(view->sensorLayers().size(), 2u);  // the first's marks, then pyx_2
    const SensorLayer& rear = view->sensorLayers()[1];
    EXPECT_NEAR(rear.origin_x, -view->sensorOrigin().x, 1e-6);
    EXPECT_NEAR(rear.origin_y, -view->sensorOrigin().y, 1e-6);
    const QByteArray folder = qgetenv("PYX_TIMELINE_SHOTS");
    if (!folder.isEmpty()) {
        saveShot(QString::fromLocal8Bit(folder) + QStringLiteral("/two-sensors.png"));
    }

    choice->setCurrentIndex(2);
    emit choice->activated(2);
    ASSERT_TRUE(
        QTest::qWaitFor([p] { return p->isOpen() && p->channel() == "/pyx_2/scan"; }, WaitMsec));
    ASSERT_TRUE(waitForScan(1));
    EXPECT_EQ(p->scanCount(), 10u);
    key(Qt::Key_Right);
    ASSERT_TRUE(waitForScan(2));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return radiiShown(view) == std::vector<std::set<long>>{{1600}}; }, WaitMsec));
    EXPECT_EQ(view->sensorPose(), vlo::SensorPose());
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
        saveShot(QString::fromLocal8Bit(folder) +
                 QStringLiteral("/timeline-%1x%2.png").arg(size.width()).arg(size.height()));
    }
}

}  // namespace
