// The window in the monitor modes, each in a process of its own (the mode is
// process-wide and set once): simulation mode says why it cannot connect; a
// session recorded through the window's sensor worker replays value for
// value; the committed sample replays to its end.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "SessionControls.h"
#include "ViewerArgs.h"
#include "WidgetTestSupport.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/RecordingCapture.h"
#include "panels/SerialConnectWidget.h"
#include "scan/ScanSink.h"
#include "session/GuiRecording.h"
#include "session/SensorSession.h"
#include "session/SensorWorker.h"
#include "session/SessionSensor.h"
#include "system/qt/ticks.h"

namespace {

// A folder shared by a test and its children: a child runs the test anew
// in a fresh process, so the parent hands the folder down in the
// environment.
class SharedFolder {
public:
    SharedFolder() {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        if (const char* inherited = std::getenv("PYX_VIEWER_TEST_FOLDER");
            inherited && *inherited) {
            path_ = inherited;
            return;
        }
        char name[] = "/tmp/pyx-viewer-XXXXXX";
        if (!::mkdtemp(name)) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = name;
        owned_ = true;
        ::setenv("PYX_VIEWER_TEST_FOLDER", path_.c_str(), 1);
    }
    ~SharedFolder() {
        if (owned_) {
            // PYX_MONITOR_KEEP_FOLDER=1 keeps the logs for a look after a failure.
            if (!std::getenv("PYX_MONITOR_KEEP_FOLDER")) {
                QDir(QString::fromStdString(path_)).removeRecursively();
            }
            ::unsetenv("PYX_VIEWER_TEST_FOLDER");
        }
    }
    std::string path(const char* sub = nullptr) const { return sub ? path_ + "/" + sub : path_; }

private:
    std::string path_;
    bool owned_ = false;
};

int& failures() {
    static int n = 0;
    return n;
}

#define CHILD_CHECK(condition, text)                                                \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #condition, \
                         std::string(text).c_str());                                \
            ++failures();                                                           \
        }                                                                           \
    } while (0)

[[noreturn]] void childExit() {
    std::fflush(stderr);
    std::_Exit(failures() == 0 ? 0 : 1);
}

// A child's start: its own folder (the logs are relative names), its own
// settings.
void enter(const std::string& folder) {
    QDir().mkpath(QString::fromStdString(folder));
    if (::chdir(folder.c_str()) != 0) {
        std::perror("chdir");
        std::_Exit(3);
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder + "/config"));
}

// Standard error into a file until stop(), which returns what was written.
class StderrToFile {
public:
    StderrToFile() : saved_(::dup(2)) {
        std::fflush(stderr);
        std::FILE* f = std::fopen("stderr.txt", "w+b");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    std::string stop() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::ifstream in("stderr.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    int saved_;
};

// Every scan the window's sensor worker pushed, one line each: its length,
// its time stamp and its values. A sink of the worker's, beside the window's.
class ScanLog : public vlo::ScanSink {
public:
    explicit ScanLog(PyxViewerWindow& w) : worker_(w.sensorWorker()) {
        worker_.addSink(this);
        QObject::connect(
            &worker_, &SensorWorker::captureProgress, &w,
            [this](const CaptureReport& r) { ended = ended || r.kind == CaptureReport::Ended; });
    }
    ~ScanLog() override { worker_.removeSink(this); }
    void onScan(const vlo::ScanPtr& scan) override {
        std::ostringstream line;
        line << scan->ranges.size() << ' ' << scan->sensor_time_ms;
        for (long v : scan->ranges) {
            line << ' ' << v;
        }
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line.str());
        ++scans;
    }
    void write(const char* file) const {
        std::lock_guard<std::mutex> guard(lock_);
        std::ofstream out(file, std::ios::binary);
        for (const std::string& line : lines_) {
            out << line << '\n';
        }
    }
    static std::vector<std::string> read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    // Forgets the scans so far (they count from 0 again).
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.clear();
        scans = 0;
    }
    std::atomic<int> scans{0};
    // The report of the recording's end has come. (The window takes the
    // same report in a queued call of its own, so its status can tell the
    // end before this log has the report.)
    bool ended = false;

private:
    SensorWorker& worker_;
    mutable std::mutex lock_;  // guards lines_
    std::vector<std::string> lines_;
};

bool clickConnect(PyxViewerWindow& w, const std::string& device) {
    SerialConnectWidget& bar = *w.connectWidget();
    bar.deviceList()->setEditText(QString::fromStdString(device));
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    return pyxtest::waitFor([&] { return bar.state() != ConnectWidget::Connecting; }, 20000);
}

void simulationChild(const std::string& folder) {
    enter(folder);
    pyxtest::ViewerArgs args({"-s"});
    PyxViewerWindow w(args.argc(), args.argv());
    CHILD_CHECK(pyxtest::showAndWait(w), "no window");
    CHILD_CHECK(clickConnect(w, "/dev/ttyACM0"), "the connect does not end");
    CHILD_CHECK(w.statusText().contains("Not implemented."), w.statusText().toStdString());
    CHILD_CHECK(w.noticeText().contains("Not implemented."), w.noticeText().toStdString());
    CHILD_CHECK(w.connectWidget()->state() == ConnectWidget::Disconnected, "not back to Connect");
    childExit();
}

TEST(ViewerModes, SimulationModeSaysWhyNothingConnects) {
    SharedFolder folder;
    EXPECT_EXIT(simulationChild(folder.path("simulation")), ::testing::ExitedWithCode(0), "");
}

constexpr int kRecordedScans = 20;

void recordChild(const std::string& folder, std::vector<std::string> options = {"-r"}) {
    enter(folder);
    pyxemu::SensorEmulator emulator;
    if (!emulator.startPty()) {
        std::_Exit(3);
    }
    {
        pyxtest::ViewerArgs args(options);
        PyxViewerWindow w(args.argc(), args.argv());
        ScanLog log(w);
        CHILD_CHECK(pyxtest::showAndWait(w), "no window");
        CHILD_CHECK(clickConnect(w, emulator.devicePath()), "the connect does not end");
        CHILD_CHECK(w.statusText().contains("Recording to " + QDir::currentPath()),
                    w.statusText().toStdString());
        CHILD_CHECK(pyxtest::waitFor([&] { return log.scans >= kRecordedScans; }, 20000),
                    "too few scans");
        w.close();
        log.write("scans_record.txt");
    }
    childExit();
}

// "-r" with a second sensor (--sensor): its logs go to "pyx_2/" of the
// folder.
void recordTwoChild(const std::string& folder) {
    enter(folder);
    pyxemu::SensorEmulator first;
    pyxemu::SensorEmulator second;
    if (!first.startPty() || !second.startPty()) {
        std::_Exit(3);
    }
    {
        // Added before the first connects: its controller is made first.
        pyxtest::ViewerArgs args({"-r", "--sensor", second.devicePath()});
        PyxViewerWindow w(args.argc(), args.argv());
        ScanLog log(w);
        CHILD_CHECK(pyxtest::showAndWait(w), "no window");
        CHILD_CHECK(clickConnect(w, first.devicePath()), "the connect does not end");
        const SessionSensor& added = w.sensorSession().sensor(1);
        CHILD_CHECK(pyxtest::waitFor([&] { return !added.recordingFolder().isEmpty(); }, 20000),
                    added.statusText().toStdString());
        const int sent = second.scansSent();
        CHILD_CHECK(second.waitForScans(sent + 5, 20000), "too few scans of the second");
        CHILD_CHECK(pyxtest::waitFor([&] { return log.scans >= 5; }, 20000), "too few scans");
        w.close();
    }
    childExit();
}

// Every scan a recording's logs hold, and whether they read back whole.
std::size_t scansIn(const std::string& folder, std::string* warned) {
    vlo::RecordingCapture capture(folder, [warned](const std::string& text) { *warned += text; });
    struct : vlo::ScanSink {
        void onScan(const vlo::ScanPtr&) override { ++scans; }
        std::size_t scans = 0;
    } count;
    capture.addSink(&count);
    if (!capture.open() || !capture.start()) {
        *warned += capture.what();
    }
    return count.scans;
}

// Only a replay that never ends reaches this: the committed sample is 25 s
// long, and under the thread sanitizer on a loaded machine its replay has
// taken over 60 s.
constexpr int kReplayEndMsec = 200000;

void replayChild(const std::string& folder, const char* scans_file,
                 std::vector<std::string> options = {"-p"}, const char* note = nullptr) {
    enter(folder);
    StderrToFile err;
    {
        pyxtest::ViewerArgs args(options);
        PyxViewerWindow w(args.argc(), args.argv());
        ScanLog log(w);
        CHILD_CHECK(pyxtest::showAndWait(w), "no window");
        CHILD_CHECK(pyxtest::waitFor(
                        [&] { return log.ended && w.statusText().startsWith("End of recording"); },
                        kReplayEndMsec),
                    w.statusText().toStdString());
        w.close();
        log.write(scans_file);
    }
    const std::string text = err.stop();
    CHILD_CHECK(text.find("mismatch") == std::string::npos, text);
    CHILD_CHECK(text.find("damaged") == std::string::npos, text);
    if (note) {
        CHILD_CHECK(text.find(note) != std::string::npos, text);
    }
    childExit();
}

// Freeze holds the replay's clock: the recording's time stands while the
// drawing does, and the replay goes on to its end once it is thawed.
void freezeChild(const std::string& folder) {
    enter(folder);
    {
        pyxtest::ViewerArgs args({"-p"});
        PyxViewerWindow w(args.argc(), args.argv());
        ScanLog log(w);
        CHILD_CHECK(pyxtest::showAndWait(w), "no window");
        CHILD_CHECK(pyxtest::waitFor([&] { return log.scans >= 5; }, kReplayEndMsec),
                    w.statusText().toStdString());
        w.setFrozen(true);
        vlo::PlaybackScheduler& scheduler = vlo::PlaybackScheduler::object();
        const long held = scheduler.now();
        const long until = vlo::ticks() + 500;
        pyxtest::waitFor([&] { return vlo::ticks() >= until; }, 5000);
        CHILD_CHECK(scheduler.now() == held, "the replay's clock ran on while frozen");
        w.setFrozen(false);
        CHILD_CHECK(!scheduler.isPaused(), "still paused");
        CHILD_CHECK(pyxtest::waitFor([&] { return scheduler.now() > held; }), "no clock");
        w.close();
    }
    childExit();
}

TEST(ViewerModes, FreezeHoldsTheReplaysClock) {
    SharedFolder folder;
    const std::string dir = folder.path("frozen");
    QDir().mkpath(QString::fromStdString(dir));
    for (const char* log : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"}) {
        QFile::remove(QString::fromStdString(dir + "/" + log));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_SAMPLE_DIR "/") + log,
                                QString::fromStdString(dir + "/" + log)));
    }
    EXPECT_EXIT(freezeChild(dir), ::testing::ExitedWithCode(0), "");
}

TEST(ViewerModes, ARecordingReplaysValueForValue) {
    SharedFolder folder;
    const std::string dir = folder.path("session");
    EXPECT_EXIT(recordChild(dir), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(replayChild(dir, "scans_play.txt"), ::testing::ExitedWithCode(0), "");

    const std::vector<std::string> recorded = ScanLog::read(dir + "/scans_record.txt");
    const std::vector<std::string> replayed = ScanLog::read(dir + "/scans_play.txt");
    ASSERT_GE(recorded.size(), static_cast<std::size_t>(kRecordedScans));
    // A capture that was running when the window closed is in the recording
    // but its report never reached the window.
    ASSERT_GE(replayed.size(), recorded.size());
    ASSERT_LE(replayed.size(), recorded.size() + 1);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(replayed[i], recorded[i]) << "capture " << i;
    }
}

// A recording knows how it was made: one made with -i replays with -p alone
// (and one made without it, with -p -i), value for value, and says so.
TEST(ViewerModes, ARecordingReplaysAsItWasMadeWhateverTheReplayIsTold) {
    struct Case {
        std::vector<std::string> record;
        std::vector<std::string> play;
        const char* note;
    } cases[] = {
        {{"-r", "-i"},
         {"-p"},
         "pyxviewer: the recording was made with -i: it is replayed with "
         "intensity\n"},
        {{"-r"},
         {"-p", "-i"},
         "pyxviewer: the recording was made without -i: it is replayed "
         "without intensity\n"},
    };
    SharedFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const std::string dir = folder.path(("asked" + std::to_string(n++)).c_str());
        EXPECT_EXIT(recordChild(dir, c.record), ::testing::ExitedWithCode(0), "");
        EXPECT_EXIT(replayChild(dir, "scans_play.txt", c.play, c.note),
                    ::testing::ExitedWithCode(0), "");
        const std::vector<std::string> recorded = ScanLog::read(dir + "/scans_record.txt");
        const std::vector<std::string> replayed = ScanLog::read(dir + "/scans_play.txt");
        ASSERT_GE(recorded.size(), static_cast<std::size_t>(kRecordedScans));
        ASSERT_GE(replayed.size(), recorded.size());
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(replayed[i], recorded[i]) << "capture " << i;
        }
    }
}

// Record to folder from a window of the normal mode, with the settings of a
// fresh connect: the folder replays with -p as a recording of -r does, value
// for value, to its end.
void recordFromWindowChild(const std::string& folder) {
    enter(folder);
    pyxemu::SensorEmulator emulator;
    if (!emulator.startPty()) {
        std::_Exit(3);
    }
    {
        pyxtest::ViewerArgs args({});
        PyxViewerWindow w(args.argc(), args.argv());
        ScanLog log(w);
        CHILD_CHECK(pyxtest::showAndWait(w), "no window");
        CHILD_CHECK(clickConnect(w, emulator.devicePath()), "the connect does not end");
        CHILD_CHECK(pyxtest::waitFor([&] { return log.scans >= 3; }), "no scans");
        GuiRecording& recording = *w.recording();
        const QString recorded = QString::fromStdString(folder + "/recorded");
        CHILD_CHECK(recording.start(recorded), recording.what().toStdString());
        CHILD_CHECK(pyxtest::waitFor([&] { return recording.active() && !recording.pending(); }),
                    "not recording");
        log.clear();
        CHILD_CHECK(pyxtest::waitFor([&] { return log.scans >= kRecordedScans; }, 20000),
                    "too few scans");
        recording.stop();
        CHILD_CHECK(pyxtest::waitFor([&] { return !recording.active(); }), "still recording");
        log.write((folder + "/recorded/scans_record.txt").c_str());
        w.close();
    }
    childExit();
}

TEST(ViewerModes, ARecordingMadeFromTheWindowReplaysValueForValue) {
    SharedFolder folder;
    const std::string dir = folder.path("from-window");
    EXPECT_EXIT(recordFromWindowChild(dir), ::testing::ExitedWithCode(0), "");
    const std::string recorded = dir + "/recorded";
    EXPECT_EXIT(replayChild(recorded, "scans_play.txt"), ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> kept = ScanLog::read(recorded + "/scans_record.txt");
    const std::vector<std::string> replayed = ScanLog::read(recorded + "/scans_play.txt");
    ASSERT_GE(kept.size(), static_cast<std::size_t>(kRecordedScans));
    // The window's log was cleared a moment after the recording began, and
    // the recording holds the scans up to the stop.
    ASSERT_GE(replayed.size(), kept.size());
    const auto first = std::find(replayed.begin(), replayed.end(), kept.front());
    ASSERT_NE(first, replayed.end());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_LT(static_cast<std::size_t>(first - replayed.begin()) + i, replayed.size());
        EXPECT_EQ(*(first + static_cast<long>(i)), kept[i]) << "capture " << i;
    }
}

// The whole run's recording holds a sensor added to the session: the
// first's logs in the folder itself, as with one sensor (and "-p" replays
// them), the second's in "pyx_2/", both complete.
TEST(ViewerModes, ARecordingOfTheRunHoldsEveryAddedSensor) {
    SharedFolder folder;
    const std::string dir = folder.path("two");
    EXPECT_EXIT(recordTwoChild(dir), ::testing::ExitedWithCode(0), "");
    for (const std::string& at : {dir, dir + "/pyx_2"}) {
        SCOPED_TRACE(at);
        for (const char* log : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"}) {
            EXPECT_TRUE(QFile::exists(QString::fromStdString(at + "/" + log))) << log;
        }
        std::string warned;
        EXPECT_GE(scansIn(at, &warned), 3u);
        EXPECT_EQ(warned, "");
    }  // "-p" replays the first sensor as a recording of one.
    EXPECT_EXIT(replayChild(dir, "scans_replay.txt"), ::testing::ExitedWithCode(0), "");
}

TEST(ViewerModes, TheCommittedSampleReplaysToItsEnd) {
    SharedFolder folder;
    const std::string dir = folder.path("sample");
    QDir().mkpath(QString::fromStdString(dir));
    for (const char* log : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"}) {
        QFile::remove(QString::fromStdString(dir + "/" + log));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PYX_SAMPLE_DIR "/") + log,
                                QString::fromStdString(dir + "/" + log)));
    }
    EXPECT_EXIT(replayChild(dir, "scans_sample.txt"), ::testing::ExitedWithCode(0), "");
    int scans = 0;
    for (const std::string& line : ScanLog::read(dir + "/scans_sample.txt")) {
        scans += std::stoi(line) > 0 ? 1 : 0;
    }
    EXPECT_GE(scans, 100) << "scans drawn from the sample";
}

}  // namespace
