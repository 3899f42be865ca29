// File > Record to folder... with the emulator as the sensor: the folder
// written while streaming replays with the scans the window showed and
// opens in the timeline from the notice; a folder that cannot take a
// recording says why and the stream goes on; a sensor lost while recording
// leaves a recording that is complete up to the loss.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "monitor/RecordingCapture.h"
#include "panels/NoticeBanner.h"
#include "panels/SerialConnectWidget.h"
#include "playback/PlaybackSession.h"
#include "scan/Scan.h"
#include "scan/ScanSink.h"
#include "session/GuiRecording.h"
#include "session/SensorWorker.h"

namespace {

// Hangs only: generous for a loaded machine.
constexpr int kWaitMsec = 30000;

// The scans of each capture the worker ran, split at its discontinuities
// (each capture begins with one): with a recording begun and ended, the
// second capture (index 1) is the one recorded.
class Captures : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (runs_.empty()) {
            runs_.emplace_back();
        }
        runs_.back().push_back(scan);
    }
    void onDiscontinuity(const std::string&) override {
        std::lock_guard<std::mutex> hold(lock_);
        runs_.emplace_back();
    }
    std::vector<std::vector<vlo::ScanPtr>> runs() const {
        std::lock_guard<std::mutex> hold(lock_);
        return runs_;
    }
    std::size_t total() const {
        std::lock_guard<std::mutex> hold(lock_);
        std::size_t n = 0;
        for (const auto& run : runs_) {
            n += run.size();
        }
        return n;
    }
    std::size_t scansOf(std::size_t run) const {
        std::lock_guard<std::mutex> hold(lock_);
        return run < runs_.size() ? runs_[run].size() : 0;
    }

private:
    mutable std::mutex lock_;  // guards runs_
    std::vector<std::vector<vlo::ScanPtr>> runs_;
};

// Every scan of a recording folder, as the timeline reads it.
class Kept : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override { scans.push_back(scan); }
    std::vector<vlo::ScanPtr> scans;
};

class GuiRecordingTest : public pyxtest::WindowFixture<> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(emulator_.startPty()) << emulator_.what();
        window_ = makeWindow({"--port", emulator_.devicePath()});
        ASSERT_TRUE(pyxtest::showAndWait(*window_));
        window_->sensorWorker().addSink(&captures_);
        QTest::mouseClick(window_->connectWidget()->connectButton(), Qt::LeftButton);
        ASSERT_TRUE(pyxtest::waitFor([this] { return captures_.scansOf(0) >= 3; }, kWaitMsec))
            << status();
    }
    void TearDown() override {
        if (window_) {
            window_->sensorWorker().removeSink(&captures_);
            window_->close();
        }
        window_.reset();
    }
    std::string status() const { return window_->statusText().toStdString(); }
    // In a death-test child: the file size limit stands in for a full disk
    // (both fail a write with a reason). Exits 0 when the recording ended
    // with the reason told and the stream went on.
    [[noreturn]] void recordPastTheLimit() {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const QString folder = dir_.filePath(QStringLiteral("full"));
        if (!recording().start(folder)) {
            std::_Exit(2);
        }
        const bool told = pyxtest::waitFor(
            [this] {
                return window_->noticeText().startsWith("The recording in ") &&
                       notice().find(": write log file: ") != std::string::npos;
            },
            kWaitMsec);
        std::fprintf(stderr, "%s\n", notice().c_str());
        const std::size_t had = captures_.total();
        const bool going = pyxtest::waitFor([&] { return captures_.total() > had + 2; }, kWaitMsec);
        std::fprintf(stderr, "%s\n", going ? "going on" : status().c_str());
        std::fflush(stderr);
        std::_Exit(told && going && !recording().active() ? 0 : 1);
    }
    std::string notice() const { return window_->noticeText().toStdString(); }
    GuiRecording& recording() const { return *window_->recording(); }
    QAction* record() const { return pyxtest::child<QAction>(*window_, "action_record_"); }

    QTemporaryDir dir_;
    pyxemu::SensorEmulator emulator_;
    Captures captures_;
    std::unique_ptr<PyxViewerWindow> window_;
};

std::vector<vlo::ScanPtr> replay(const QString& folder, std::string* what) {
    vlo::RecordingCapture capture(folder.toStdString(), nullptr);
    Kept kept;
    capture.addSink(&kept);
    if (!capture.open() || !capture.start()) {
        *what = capture.what();
    }
    return kept.scans;
}

// Recorded while streaming, stopped, replayed: the scans the window got
// while recording, each with its ranges; the status told the figures, and
// the notice opens the folder in the timeline.
TEST_F(GuiRecordingTest, RecordsStopsAndTheFolderReplaysInTheTimeline) {
    const QString folder = dir_.filePath(QStringLiteral("run 1"));
    ASSERT_TRUE(record()->isEnabled());
    ASSERT_TRUE(recording().start(folder)) << recording().what().toStdString();
    ASSERT_TRUE(pyxtest::waitFor(
        [this] { return status().find(" · Recording to ") != std::string::npos; }, kWaitMsec));
    ASSERT_TRUE(pyxtest::waitFor([this] { return captures_.scansOf(1) >= 10; }, kWaitMsec))
        << status();
    // The figures: the time since it began and a size once a second.
    ASSERT_TRUE(pyxtest::waitFor(
        [this] { return status().find(" kB)") != std::string::npos && recording().bytes() > 0; },
        kWaitMsec))
        << status();
    EXPECT_NE(status().find("Streaming "), std::string::npos) << status();
    EXPECT_TRUE(record()->isChecked());
    record()->trigger();
    ASSERT_TRUE(pyxtest::waitFor([this] { return !recording().active(); }, kWaitMsec));
    // The stream goes on without recording.
    const std::size_t after = captures_.scansOf(2);
    ASSERT_TRUE(pyxtest::waitFor([&] { return captures_.scansOf(2) > after + 2; }, kWaitMsec))
        << status();
    EXPECT_EQ(status().find("Recording"), std::string::npos) << status();
    EXPECT_FALSE(record()->isChecked());

    EXPECT_EQ(window_->noticeText().left(17), QStringLiteral("Recording saved i")) << notice();
    EXPECT_EQ(window_->recentFiles().value(0), folder);
    std::string what;
    const std::vector<vlo::ScanPtr> got = replay(folder, &what);
    ASSERT_TRUE(what.empty()) << what;
    const std::vector<vlo::ScanPtr> shown = captures_.runs()[1];
    // A scan the controller had taken in before the stop may be in the
    // recording without having reached the window.
    ASSERT_GE(got.size(), shown.size());
    ASSERT_LE(got.size(), shown.size() + 2);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(got[i]->ranges, shown[i]->ranges) << "scan " << i;
    }

    QPushButton* open = pyxtest::child<QPushButton>(*window_, "notice_action_button_");
    ASSERT_TRUE(open->isVisible());
    EXPECT_EQ(open->text(), QStringLiteral("Open in timeline"));
    QTest::mouseClick(open, Qt::LeftButton);
    PlaybackSession* p = window_->playback();
    ASSERT_TRUE(pyxtest::waitFor([p] { return p->isOpen(); }, kWaitMsec)) << status();
    EXPECT_EQ(p->scanCount(), got.size());
    EXPECT_EQ(p->path(), folder);
}

// A folder that cannot be made, one that holds a recording already, and a
// folder whose log name is taken by a folder: the reason in the notice,
// Record unchecked, the stream going on.
TEST_F(GuiRecordingTest, AFolderThatCannotTakeARecordingSaysWhy) {
    QFile plain(dir_.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString used = dir_.filePath(QStringLiteral("used"));
    ASSERT_TRUE(QDir().mkpath(used));
    QFile log(used + QStringLiteral("/mConnection_0.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    const QString blocked = dir_.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/mPyxCtrl_0.log")));
    const struct {
        QString folder;
        QString reason;  // what the notice says after the folder
        bool refused_at_once;
    } cases[] = {
        {plain.fileName() + QStringLiteral("/sub"),
         QStringLiteral(": the folder cannot be made: Not a directory"), true},
        {used, QStringLiteral(": it holds a recording already"), true},
        {blocked,
         QStringLiteral(": open log file: ") + blocked + QStringLiteral("/mPyxCtrl_0.log: "),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(recording().start(c.folder), !c.refused_at_once);
        const QString told = QStringLiteral("Cannot record to ") + c.folder + c.reason;
        ASSERT_TRUE(pyxtest::waitFor(
            [&] { return window_->noticeText().startsWith(told) && !recording().active(); },
            kWaitMsec))
            << notice();
        EXPECT_FALSE(record()->isChecked());
        const std::size_t had = captures_.total();
        ASSERT_TRUE(pyxtest::waitFor([&] { return captures_.total() > had + 2; }, kWaitMsec))
            << status();
        EXPECT_EQ(status().find("Recording"), std::string::npos) << status();
    }
}

// The line goes away while recording: the loss told with the recording,
// which is complete up to it and replays.
TEST_F(GuiRecordingTest, ASensorLostWhileRecordingLeavesACompleteRecording) {
    const QString folder = dir_.filePath(QStringLiteral("lost"));
    ASSERT_TRUE(recording().start(folder)) << recording().what().toStdString();
    ASSERT_TRUE(pyxtest::waitFor([this] { return captures_.scansOf(1) >= 5; }, kWaitMsec))
        << status();
    emulator_.hangupAfter(5);
    ASSERT_TRUE(pyxtest::waitFor([this] { return !recording().active(); }, kWaitMsec)) << status();
    ASSERT_TRUE(pyxtest::waitFor(
        [this] { return window_->noticeText().startsWith("The recording in "); }, kWaitMsec))
        << notice();
    EXPECT_NE(notice().find(" stopped: "), std::string::npos) << notice();
    EXPECT_NE(notice().find("It is complete up to then"), std::string::npos) << notice();
    EXPECT_FALSE(record()->isEnabled());
    std::string what;
    const std::vector<vlo::ScanPtr> got = replay(folder, &what);
    EXPECT_TRUE(what.empty()) << what;
    EXPECT_GE(got.size(), captures_.scansOf(1));
}

// Disconnect while recording: the recording ends whole, as if stopped,
// and Record waits for the next connect.
TEST_F(GuiRecordingTest, DisconnectEndsTheRecordingWhole) {
    const QString folder = dir_.filePath(QStringLiteral("until disconnect"));
    ASSERT_TRUE(recording().start(folder)) << recording().what().toStdString();
    ASSERT_TRUE(pyxtest::waitFor([this] { return captures_.scansOf(1) >= 5; }, kWaitMsec))
        << status();
    QTest::mouseClick(window_->connectWidget()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(pyxtest::waitFor([this] { return !recording().active(); }, kWaitMsec)) << status();
    EXPECT_TRUE(window_->noticeText().startsWith("Recording saved in " + folder)) << notice();
    EXPECT_EQ(status(), "Disconnected");
    EXPECT_FALSE(record()->isEnabled());
    std::string what;
    const std::vector<vlo::ScanPtr> got = replay(folder, &what);
    EXPECT_TRUE(what.empty()) << what;
    EXPECT_GE(got.size(), captures_.scansOf(1));
}

// Record is not offered from the click on Disconnect on, before the worker
// is done with the line (a file opened at once disconnects the same way).
TEST_F(GuiRecordingTest, RecordIsWithdrawnAtTheDisconnectClick) {
    ASSERT_TRUE(record()->isEnabled());
    QTest::mouseClick(window_->connectWidget()->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(record()->isEnabled());
    ASSERT_TRUE(pyxtest::waitFor([this] { return status() == "Disconnected"; }, kWaitMsec))
        << status();
    EXPECT_FALSE(record()->isEnabled());
}

// A log that can no longer be written (a full disk) ends the recording with
// the reason, and the stream goes on without recording.
TEST_F(GuiRecordingTest, AFullDiskEndsTheRecordingWithItsReason) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(recordPastTheLimit(), ::testing::ExitedWithCode(0),
                "stopped: write log file: .*/full/m[A-Za-z_]+_0\\.log: File too large\\. It is "
                "complete up to then.*\ngoing on");
}

// Screenshots for the eye (PYX_RECORDING_SHOTS=folder): recording, and
// the notice once it stopped.
TEST_F(GuiRecordingTest, Screenshots) {
    const QString shots = QString::fromLocal8Bit(qgetenv("PYX_RECORDING_SHOTS"));
    if (shots.isEmpty()) {
        GTEST_SKIP() << "PYX_RECORDING_SHOTS not set";
    }
    window_->resize(800, 600);
    const QString folder = dir_.filePath(QStringLiteral("shot"));
    ASSERT_TRUE(recording().start(folder)) << recording().what().toStdString();
    ASSERT_TRUE(pyxtest::waitFor(
        [this] {
            return status().find(" kB)") != std::string::npos && recording().elapsedMsec() > 2000;
        },
        kWaitMsec));
    pyxtest::saveWindowShot(*window_, *window_->drawWidget(),
                            shots + QStringLiteral("/viewer-recording.png"));
    QMenu* file = pyxtest::child<QMenu>(*window_, "menu_File_");
    file->popup(window_->mapToGlobal(QPoint(0, 20)));
    ASSERT_TRUE(pyxtest::waitFor([file] { return file->isVisible(); }, kWaitMsec));
    file->grab().save(shots + QStringLiteral("/viewer-file-menu.png"));
    file->hide();
    record()->trigger();
    QPushButton* open = pyxtest::child<QPushButton>(*window_, "notice_action_button_");
    ASSERT_TRUE(pyxtest::waitFor([open] { return open->isVisible(); }, kWaitMsec));
    pyxtest::saveWindowShot(*window_, *window_->drawWidget(),
                            shots + QStringLiteral("/viewer-recording-saved.png"));
    const QString blocked = dir_.filePath(QStringLiteral("a folder of a rather long name/blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/mPyxCtrl_0.log")));
    recording().start(blocked);
    ASSERT_TRUE(pyxtest::waitFor(
        [this] { return window_->noticeText().startsWith("Cannot record to "); }, kWaitMsec));
    // The wrapped notice is laid out on the event loop, after its text.
    QLabel* told = pyxtest::child<QLabel>(*window_, "notice_label_");
    ASSERT_TRUE(pyxtest::waitFor(
        [told] { return told->height() >= told->heightForWidth(told->width()); }, kWaitMsec));
    pyxtest::saveWindowShot(*window_, *window_->drawWidget(),
                            shots + QStringLiteral("/viewer-recording-refused.png"));
}

}  // namespace
