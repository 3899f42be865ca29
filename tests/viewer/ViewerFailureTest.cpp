// The main window when the sensor fails it, with the emulator on a
// pseudo-terminal (or a line nobody answers) as the sensor: every failure
// shows its reason in the status bar and the notice, the connection bar is
// back to "Connect", and a retry with a good port works; a sensor that goes
// away mid-stream is shown lost within 1 s.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "ViewerArgs.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "panels/NoticeBanner.h"
#include "panels/SerialConnectWidget.h"
#include "view/DrawData.h"
#include "view/PyxDrawWidget.h"

extern char** environ;

namespace {

// A pseudo-terminal that nobody answers: a port with no sensor behind it.
class SilentLine {
public:
    SilentLine() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            path_ = ::ptsname(master_);
        }
    }
    ~SilentLine() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// The emulator's line held by this test as another program would hold it:
// locked (the port is busy) or with its output stopped by flow control.
class HeldLine {
public:
    enum How { Locked, OutputStopped };
    HeldLine(const std::string& path, How how) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ok_ = fd_ >= 0 &&
              (how == Locked ? ::flock(fd_, LOCK_EX | LOCK_NB) == 0 : ::tcflow(fd_, TCOOFF) == 0);
    }
    ~HeldLine() {
        if (fd_ >= 0) {
            ::tcflow(fd_, TCOON);
            ::close(fd_);
        }
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// One kind of failure: what stands behind the port, and what the user is
// told.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // the window's command line beyond --port
    // Makes the port; the resources it needs stay in keep until the case
    // ends. Returns the device path.
    std::function<std::string(std::vector<std::shared_ptr<void>>& keep)> port;
    const char* reason;  // a part of the reason shown
};

std::shared_ptr<pyxemu::SensorEmulator> startEmulator(pyxemu::EmulatorOptions options) {
    auto emulator = std::make_shared<pyxemu::SensorEmulator>(options);
    EXPECT_TRUE(emulator->startPty()) << emulator->what();
    return emulator;
}

pyxemu::EmulatorOptions withPp(const char* field, long value) {
    pyxemu::EmulatorOptions o;
    o.pp_fields.emplace_back(field, value);
    return o;
}

pyxemu::EmulatorOptions flooding(const char* command) {
    pyxemu::EmulatorOptions o;
    o.flood = command;
    return o;
}

std::string emulatorPort(const pyxemu::EmulatorOptions& options,
                         std::vector<std::shared_ptr<void>>& keep) {
    auto emulator = startEmulator(options);
    keep.push_back(emulator);
    return emulator->devicePath();
}

std::string heldPort(HeldLine::How how, std::vector<std::shared_ptr<void>>& keep) {
    auto emulator = startEmulator({});
    auto held = std::make_shared<HeldLine>(emulator->devicePath(), how);
    EXPECT_TRUE(held->ok());
    keep.push_back(emulator);
    keep.push_back(held);
    return emulator->devicePath();
}

const FailureCase kFailures[] = {
    {"MissingPath",
     {},
     [](auto&) { return std::string("/nonexistent/ttyPYX9"); },
     "open failed: /nonexistent/ttyPYX9: No such file or directory"},
    {"BusyPort",
     {},
     [](auto& keep) { return heldPort(HeldLine::Locked, keep); },
     ": held by another program"},
    {"DevNull",
     {},
     [](auto&) { return std::string("/dev/null"); },
     "open failed: /dev/null: not a terminal"},
    {"SilentPort",
     {},
     [](auto& keep) {
         auto line = std::make_shared<SilentLine>();
         keep.push_back(line);
         return line->path();
     },
     "no sensor answered at 115200, 19200 or 38400 bit/s"},
    {"NoIntensityOnThisModel",
     {"-i"},
     [](auto& keep) {
         pyxemu::EmulatorOptions o;
         o.model = "PYX-B2";
         return emulatorPort(o, keep);
     },
     "intensity capture is not supported by this model (PYX-B2)"},
    {"ProtocolRefused",
     {},
     [](auto& keep) {
         pyxemu::EmulatorOptions o;
         o.protocol = "1.1-only";
         return emulatorPort(o, keep);
     },
     "refused to switch to the TAVO 2.0 protocol"},
    {"OutputSuspended",
     {},
     [](auto& keep) { return heldPort(HeldLine::OutputStopped, keep); },
     "its output is held back"},
    {"FloodAfterThePpEcho",
     {},
     [](auto& keep) { return emulatorPort(flooding("PP"), keep); },
     "the reply to PP does not end"},
    {"FloodAfterTheQtEcho",
     {},
     [](auto& keep) { return emulatorPort(flooding("QT"), keep); },
     "the reply to QT does not end"},
    {"ZeroStepsPerRevolution",
     {},
     [](auto& keep) { return emulatorPort(withPp("RESO", 0), keep); },
     "0 steps per revolution"},
    {"FirstStepAfterTheLast",
     {},
     [](auto& keep) { return emulatorPort(withPp("STRT", 800), keep); },
     "first step (800) lies after its last step (725)"},
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class ViewerFailure : public pyxtest::WindowFixture<::testing::TestWithParam<FailureCase>> {};

// Clicks Connect and waits for the outcome (a silent port takes its probe
// of three rates).
bool clickConnect(PyxViewerWindow& w, const std::string& device) {
    SerialConnectWidget& bar = *w.connectWidget();
    bar.deviceList()->setEditText(QString::fromStdString(device));
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    return pyxtest::waitFor([&] { return bar.state() != ConnectWidget::Connecting; }, 20000);
}

TEST_P(ViewerFailure, TellsWhyAndARetryWorks) {
    const FailureCase& c = GetParam();
    pyxemu::SensorEmulator good;
    ASSERT_TRUE(good.startPty()) << good.what();
    std::vector<std::shared_ptr<void>> keep;
    const std::string device = c.port(keep);
    ASSERT_FALSE(HasFailure());
    auto window = makeWindow(c.args);
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    SerialConnectWidget& bar = *w.connectWidget();

    ASSERT_TRUE(clickConnect(w, device));
    // Some failures show only once the stream should have started.
    EXPECT_TRUE(pyxtest::waitFor(
        [&] { return w.statusText().contains(QString::fromUtf8(c.reason)); }, 10000))
        << w.statusText().toStdString();
    EXPECT_TRUE(w.noticeText().contains(QString::fromUtf8(c.reason)))
        << w.noticeText().toStdString();
    EXPECT_EQ(bar.state(), ConnectWidget::Disconnected);
    EXPECT_EQ(bar.connectButton()->text(), "Connect");
    EXPECT_FALSE(w.capturing());
    // No scan ever came: one story in the status, the notice and the view,
    // none of which speaks of a sensor lost.
    EXPECT_TRUE(w.drawWidget()->staleCaption().isEmpty())
        << w.drawWidget()->staleCaption().toStdString();
    EXPECT_FALSE(w.statusText().contains("lost")) << w.statusText().toStdString();
    EXPECT_EQ(w.statusText().contains("did not start scanning"),
              w.noticeText().contains("did not start scanning"))
        << w.statusText().toStdString() << " / " << w.noticeText().toStdString();
    std::printf("%s: %s\n", c.name, w.statusText().toUtf8().constData());

    // The same window, the next port: it connects and draws.
    ASSERT_TRUE(clickConnect(w, good.devicePath()));
    ASSERT_EQ(bar.state(), ConnectWidget::Connected) << w.statusText().toStdString();
    EXPECT_TRUE(w.noticeText().isEmpty()) << w.noticeText().toStdString();
    EXPECT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    EXPECT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().startsWith("Streaming PYX-K7QB at");
    })) << w.statusText().toStdString();
    w.close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ViewerFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// How the sensor goes away mid-stream (in the order of the cases' names
// below).
enum class Loss { HangUp, Kill, Silence };

// The emulator as a program of its own, on a link, so that it can be killed.
// Spawned (not forked): ThreadSanitizer does not follow a fork of a program
// that runs threads.
class EmulatorProcess {
public:
    explicit EmulatorProcess(const QString& link) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        link_ = link.toStdString();
        const std::string& path = link_;
        std::vector<char*> argv = {const_cast<char*>(PYX_EMULATOR_PROGRAM),
                                   const_cast<char*>("--pty"), const_cast<char*>("--link"),
                                   const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const bool spawned = ::posix_spawn(&pid_, PYX_EMULATOR_PROGRAM, &actions, nullptr,
                                           argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Ready once it has printed its device's path.
        pollfd p{out[0], POLLIN, 0};
        char c = 0;
        ready_ = spawned && ::poll(&p, 1, 60 * 1000) == 1 && ::read(out[0], &c, 1) == 1;
        out_ = out[0];
    }
    ~EmulatorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    bool ready() const { return ready_; }
    // As an unplugged adapter's device node goes, the link goes with the
    // process: left behind, it would name a pseudo-terminal whose number
    // the next one opened (by another test) takes.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        ::unlink(link_.c_str());
    }

private:
    std::string link_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
};

class LostSensor : public pyxtest::WindowFixture<::testing::TestWithParam<Loss>> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
        ASSERT_TRUE(links_.isValid());
    }
    QTemporaryDir links_;
};

// The stream runs, then the sensor goes: within 1 s the bar reads "Connect",
// the status and the notice say "Sensor lost" with the reason, and the last
// picture stays, dimmed and marked. A new sensor on the same path connects.
TEST_P(LostSensor, IsShownWithinASecondAndTheSamePathConnectsAgain) {
    const Loss loss = GetParam();
    const QString link = links_.filePath("pyx0");
    pyxemu::SensorEmulator emulator;
    std::unique_ptr<EmulatorProcess> process;
    if (loss == Loss::Kill) {
        process = std::make_unique<EmulatorProcess>(link);
        ASSERT_TRUE(process->ready());
    } else {
        ASSERT_TRUE(emulator.startPty(link.toStdString())) << emulator.what();
    }
    pyxtest::ViewerArgs args({"--port", link.toStdString()});
    PyxViewerWindow w(args.argc(), args.argv());
    ASSERT_TRUE(pyxtest::showAndWait(w));
    // The user's own way back: without "Reconnect when the sensor returns".
    QAction* reconnect = w.findChild<QAction*>(QStringLiteral("action_reconnect_"));
    ASSERT_NE(reconnect, nullptr);
    ASSERT_TRUE(reconnect->isChecked()) << "on by default";
    reconnect->setChecked(false);
    SerialConnectWidget& bar = *w.connectWidget();
    ASSERT_TRUE(clickConnect(w, link.toStdString()));
    ASSERT_EQ(bar.state(), ConnectWidget::Connected) << w.statusText().toStdString();
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.drawWidget()->drawData().size() >= 1; }));

    QElapsedTimer since;
    switch (loss) {
        case Loss::HangUp:
            emulator.hangupAfter(1);
            ASSERT_TRUE(pyxtest::waitFor([&] { return emulator.hungUp(); }));
            break;
        case Loss::Kill:
            process->kill();
            break;
        case Loss::Silence:
            emulator.stallAfter(0);
            break;
    }
    // A silent sensor is silent from its last scan on (the line may still
    // carry scans sent before the stall): the time runs from the last one
    // drawn.
    since.start();
    long last_drawn = w.drawWidget()->drawData().back().timestamp;
    ASSERT_TRUE(pyxtest::waitFor([&] {
        const std::deque<DrawData>& records = w.drawWidget()->drawData();
        if (loss == Loss::Silence && !records.empty() && records.back().timestamp != last_drawn) {
            last_drawn = records.back().timestamp;
            since.restart();
        }
        return w.statusText().startsWith("Sensor lost: ");
    })) << w.statusText().toStdString();
    const qint64 took = since.elapsed();
    std::printf("%s after %lld ms\n", w.statusText().toUtf8().constData(),
                static_cast<long long>(took));
    // A hang bound: the loss is told within about a second (bench_timing
    // measures it); only a loss noticed by some later event fails here.
    EXPECT_LE(took, 10 * 1000);
    EXPECT_EQ(bar.state(), ConnectWidget::Disconnected);
    EXPECT_TRUE(w.noticeText().contains("Sensor lost")) << w.noticeText().toStdString();
    EXPECT_TRUE(w.statusText().contains(loss == Loss::Silence ? "stopped answering"
                                                              : "device disconnected."))
        << w.statusText().toStdString();
    EXPECT_FALSE(w.capturing());
    EXPECT_FALSE(w.drawWidget()->staleCaption().isEmpty());
    ASSERT_FALSE(w.drawWidget()->drawData().empty()) << "the last picture went";
    for (const DrawData& record : w.drawWidget()->drawData()) {
        EXPECT_TRUE(record.color.red == record.color.green &&
                    record.color.green == record.color.blue)
            << "a record is still in colour";
    }

    // The sensor is back (re-plugged): the same path connects and draws.
    if (loss == Loss::Kill) {
        process = std::make_unique<EmulatorProcess>(link);
        ASSERT_TRUE(process->ready());
    } else {
        ASSERT_TRUE(emulator.startPty(link.toStdString())) << emulator.what();
        emulator.stallAfter(-1);
    }
    ASSERT_TRUE(clickConnect(w, link.toStdString()));
    ASSERT_EQ(bar.state(), ConnectWidget::Connected) << w.statusText().toStdString();
    EXPECT_TRUE(w.drawWidget()->staleCaption().isEmpty());
    EXPECT_TRUE(pyxtest::waitFor([&] { return w.statusText().startsWith("Streaming"); }));
    EXPECT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    w.close();
}

// "Reconnect when the sensor returns" (on by default): after the loss the
// window tries the same port every second and says so; once the sensor is
// back (the emulator started again on the same link) the stream goes on by
// itself, with the same settings.
TEST_P(LostSensor, ComesBackByItselfWhenTheSensorReturns) {
    const Loss loss = GetParam();
    const QString link = links_.filePath("pyx0");
    pyxemu::SensorEmulator emulator;
    std::unique_ptr<EmulatorProcess> process;
    if (loss == Loss::Kill) {
        process = std::make_unique<EmulatorProcess>(link);
        ASSERT_TRUE(process->ready());
    } else {
        ASSERT_TRUE(emulator.startPty(link.toStdString())) << emulator.what();
    }
    pyxtest::ViewerArgs args({"--port", link.toStdString()});
    PyxViewerWindow w(args.argc(), args.argv());
    ASSERT_TRUE(pyxtest::showAndWait(w));
    SerialConnectWidget& bar = *w.connectWidget();
    ASSERT_TRUE(clickConnect(w, link.toStdString()));
    ASSERT_EQ(bar.state(), ConnectWidget::Connected) << w.statusText().toStdString();
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.drawWidget()->drawData().size() >= 1; }));

    switch (loss) {
        case Loss::HangUp:
            emulator.hangupAfter(1);
            ASSERT_TRUE(pyxtest::waitFor([&] { return emulator.hungUp(); }));
            emulator.stop();
            break;
        case Loss::Kill:
            process->kill();
            break;
        case Loss::Silence:
            emulator.stallAfter(0);
            break;
    }
    const std::string trying = "trying " + link.toStdString() + " again every second";
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().startsWith("Sensor lost: ") &&
               w.statusText().contains(QString::fromStdString(trying));
    })) << w.statusText().toStdString();
    EXPECT_TRUE(w.noticeText().contains(QString::fromStdString(trying)))
        << w.noticeText().toStdString();
    // Attempts against the missing (or silent) sensor keep the loss in view.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2500) {
        QTest::qWait(50);
        ASSERT_TRUE(w.statusText().startsWith("Sensor lost: ") ||
                    w.statusText().startsWith("Connecting"))
            << w.statusText().toStdString();
    }

    // Plugged back.
    if (loss == Loss::Kill) {
        process = std::make_unique<EmulatorProcess>(link);
        ASSERT_TRUE(process->ready());
    } else if (loss == Loss::HangUp) {
        ASSERT_TRUE(emulator.startPty(link.toStdString())) << emulator.what();
    } else {
        emulator.stallAfter(-1);
    }
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.statusText().startsWith("Streaming"); }, 30000))
        << w.statusText().toStdString();
    EXPECT_EQ(bar.state(), ConnectWidget::Connected);
    EXPECT_TRUE(w.noticeText().contains("The sensor is back on")) << w.noticeText().toStdString();
    EXPECT_TRUE(pyxtest::waitFor([&] { return w.drawWidget()->staleCaption().isEmpty(); }));
    w.close();
}

std::string lossName(const ::testing::TestParamInfo<Loss>& info) {
    const char* const names[] = {"HangUp", "Kill", "Silence"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Losses, LostSensor,
                         ::testing::Values(Loss::HangUp, Loss::Kill, Loss::Silence), lossName);

}  // namespace

// What the sensor is doing when the window closes (in the order of the
// cases' names below).
enum class Trouble { ProbingASilentPort, FloodOfAcknowledgements, OutputHeldBack };

class CloseDuring : public pyxtest::WindowFixture<::testing::TestWithParam<Trouble>> {};

// Whatever the line does, closing ends the worker within about a second:
// every wait on the sensor is interrupted, none is waited out.
TEST_P(CloseDuring, TheWindowClosesWithinASecond) {
    const Trouble trouble = GetParam();
    SilentLine silent;
    pyxemu::EmulatorOptions options;
    if (trouble == Trouble::FloodOfAcknowledgements) {
        options.flood = "MD";  // acknowledges the stream request for ever, deaf to QT
    }
    pyxemu::SensorEmulator emulator(options);
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    std::unique_ptr<HeldLine> held;

    pyxtest::ViewerArgs args({});
    auto window = std::make_unique<PyxViewerWindow>(args.argc(), args.argv());
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    SerialConnectWidget& bar = *w.connectWidget();
    if (trouble == Trouble::ProbingASilentPort) {
        bar.deviceList()->setEditText(QString::fromStdString(silent.path()));
        QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(pyxtest::waitFor([&] { return w.statusText().contains("probing 19200"); }))
            << w.statusText().toStdString();
    } else {
        ASSERT_TRUE(clickConnect(w, emulator.devicePath()));
        ASSERT_EQ(bar.state(), ConnectWidget::Connected) << w.statusText().toStdString();
        if (trouble == Trouble::OutputHeldBack) {
            ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
            held = std::make_unique<HeldLine>(emulator.devicePath(), HeldLine::OutputStopped);
            ASSERT_TRUE(held->ok());
        } else {
            // The stream was asked for and only acknowledged since.
            ASSERT_TRUE(pyxtest::waitFor([&] {
                for (const std::string& c : emulator.receivedCommands()) {
                    if (c.rfind("MD", 0) == 0) {
                        return true;
                    }
                }
                return false;
            }));
        }
    }
    QElapsedTimer took;
    took.start();
    w.close();
    window.reset();
    std::printf("closed in %lld ms\n", static_cast<long long>(took.elapsed()));
    // About a second (bench_timing measures it): each write the stop still
    // tries gives up after its own bound (0.2 s and the bytes' time), each
    // read 0.3 s after the interrupt. Only a close that waits on the line
    // fails this hang bound.
    EXPECT_LE(took.elapsed(), 15 * 1000);
}

std::string troubleName(const ::testing::TestParamInfo<Trouble>& info) {
    const char* const names[] = {"ProbingASilentPort", "FloodOfAcknowledgements", "OutputHeldBack"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Troubles, CloseDuring,
                         ::testing::Values(Trouble::ProbingASilentPort,
                                           Trouble::FloodOfAcknowledgements,
                                           Trouble::OutputHeldBack),
                         troubleName);
