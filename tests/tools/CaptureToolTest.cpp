// pyx-capture as a user runs it, against the sensor emulator on a
// pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

#include "SensorEmulator.h"

extern char** environ;

namespace {

const char* const program = PYX_CAPTURE_PROGRAM;
// Deadlines only: a run that hangs fails here instead of at ctest's timeout.
constexpr int kDeadline = 20000;

// pyx-capture as a child process with its output on pipes. posix_spawn
// rather than fork: the emulator's threads run in this process, and a fork
// of a threaded process is not something ThreadSanitizer follows.
class Child {
public:
    explicit Child(const QStringList& args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> words{program};
        for (const QString& a : args) {
            words.push_back(a.toStdString());
        }
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(&w[0]);
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && exit_code_ == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeFd(out_fd_);
        closeFd(err_fd_);
    }

    // Reads until the child has written `bytes` to standard output (0: until
    // it closes it) or the deadline passed.
    void readOut(std::size_t bytes) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadline);
        while ((out_fd_ >= 0 || err_fd_ >= 0) &&
               (bytes == 0 || static_cast<std::size_t>(out.size()) < bytes) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0) {
                continue;
            }
            drain(fds[0], out_fd_, out);
            drain(fds[1], err_fd_, err);
        }
    }
    // The reader goes away.
    void closeOut() { closeFd(out_fd_); }
    void interrupt() { ::kill(pid_, SIGINT); }

    // Collects the rest of the output and the exit status; -1 when the child
    // did not end by the deadline or died by a signal.
    int finish() {
        readOut(0);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadline);
        while (exit_code_ == kRunning && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            ::poll(nullptr, 0, 10);
        }
        return exit_code_ == kRunning ? -1 : exit_code_;
    }

    QString out;
    QString err;

private:
    static constexpr int kRunning = -1000;
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    static void drain(const pollfd& p, int& fd, QString& text) {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            closeFd(fd);
        } else {
            text += QString::fromLocal8Bit(buffer, static_cast<int>(n));
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int exit_code_ = kRunning;
};

struct ToolRun {
    int exit_code = -1;
    QString out;
    QString err;
};

ToolRun capture(const QStringList& args) {
    Child child(args);
    ToolRun run;
    run.exit_code = child.finish();
    run.out = child.out;
    run.err = child.err;
    return run;
}

pyxemu::EmulatorOptions model(const char* name) {
    pyxemu::EmulatorOptions o;
    o.model = name;
    return o;
}

struct Emulator {
    pyxemu::SensorEmulator emu;
    QString device;
    explicit Emulator(const char* name) : emu(model(name)) {
        EXPECT_TRUE(emu.startPty()) << emu.what();
        device = QString::fromStdString(emu.devicePath());
    }
    bool received(const std::string& command) const {
        for (const std::string& c : emu.receivedCommands()) {
            if (c == command) {
                return true;
            }
        }
        return false;
    }
};

TEST(CaptureTool, InfoPrintsParametersAndVersionLines) {
    Emulator e("PYX-K7QB");
    const ToolRun run = capture({"--info", e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    for (const char* line :
         {"model: PYX-K7QB", "min_distance: 20\n", "last_step: 725\n", "front_step: 384\n",
          "scan_period_ms: 100\n", "version:\n", "  PROT:TAVO 2.0\n"}) {
        EXPECT_TRUE(run.out.contains(line)) << line << "\n" << run.out.toStdString();
    }
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST(CaptureTool, CountedCsvCapture) {
    Emulator e("PYX-K7QB");
    const ToolRun run = capture({"--scans", "3", "--range", "44-50", e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 3 * 7) << run.out.toStdString();
    EXPECT_EQ(lines[0], "scan,timestamp,step,range,intensity");
    long previous_time = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), 5) << lines[i].toStdString();
        EXPECT_EQ(f[0].toInt(), 1 + (i - 1) / 7);
        EXPECT_EQ(f[2].toInt(), 44 + (i - 1) % 7);
        EXPECT_GT(f[3].toInt(), 0);
        EXPECT_TRUE(f[4].isEmpty());
        EXPECT_GE(f[1].toLong(), previous_time);
        previous_time = f[1].toLong();
    }
    EXPECT_TRUE(e.received("MD0044005001003"));
    EXPECT_FALSE(e.emu.streaming());
}

TEST(CaptureTool, IntensityJsonLinesCapture) {
    Emulator e("ZOL-M2RC");
    const ToolRun run = capture({"--mode", "intensity", "--format", "jsonl", "--scans", "2",
                                 "--range", "10-20", "--cluster", "3", e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    for (int i = 0; i < 2; ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i].toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        const QJsonObject scan = doc.object();
        EXPECT_EQ(scan["scan"].toInt(), i + 1);
        EXPECT_EQ(scan["first_step"].toInt(), 10);
        const QJsonArray ranges = scan["ranges"].toArray();
        const QJsonArray levels = scan["intensities"].toArray();
        ASSERT_EQ(ranges.size(), 11);
        ASSERT_EQ(levels.size(), 11);
        // Cluster 3: steps 10-12 share one distance and one intensity.
        EXPECT_EQ(ranges[0].toInt(), ranges[2].toInt());
        EXPECT_EQ(levels[0].toInt(), levels[2].toInt());
        EXPECT_GT(levels[0].toInt(), 0);
    }
    EXPECT_TRUE(e.received("ME0010002003002"));
}

TEST(CaptureTool, FailuresSayWhyAndExitNonZero) {
    struct Case {
        QStringList args;
        int exit_code;
        const char* text;
    } cases[] = {
        {{"/dev/pyx-no-such-device"}, 1, "cannot connect to /dev/pyx-no-such-device: open failed"},
        {{"--cluster", "abc", "/dev/null"}, 2, "--cluster"},
        {{"--range", "50-44", "/dev/null"}, 2, "--range"},
        {{"--mode", "fast", "/dev/null"}, 2, "--mode"},
        {{"--bogus", "/dev/null"}, 2, "--bogus"},
        {{}, 2, "no DEVICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ToolRun run = capture(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_TRUE(run.err.contains(c.text)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }

    Emulator e("PYX-B2");
    ToolRun run = capture({"--mode", "intensity", e.device});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("This pyx is not support intensity capture."))
        << run.err.toStdString();
    run = capture({"--cluster", "100", e.device});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("cluster count 100 is outside 0-99.")) << run.err.toStdString();
}

TEST(CaptureTool, InterruptOrClosedPipeStopTheStreamCleanly) {
    Emulator e("PYX-K7QB");
    for (bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "closed pipe");
        Child child({"--range", "44-45", e.device});
        child.readOut(300);
        ASSERT_GE(child.out.size(), 300) << child.err.toStdString();  // streaming
        ASSERT_TRUE(e.emu.streaming());
        if (interrupt) {
            child.interrupt();
        } else {
            child.closeOut();
        }
        EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
        EXPECT_EQ(e.emu.receivedCommands().back(), "QT");
        EXPECT_FALSE(e.emu.streaming());
    }
}

TEST(CaptureTool, DeadLineOrSilentSensorEndsTheRunWithAnError) {
    for (bool hangup : {true, false}) {
        SCOPED_TRACE(hangup ? "hang-up" : "stall");
        Emulator e("PYX-K7QB");
        if (hangup) {
            e.emu.hangupAfter(3);
        } else {
            e.emu.stallAfter(3);
        }
        const ToolRun run = capture({"--range", "44-45", e.device});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.contains(hangup ? "the line went away" : "stopped answering"))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("scan,timestamp,step,range,intensity\n"));
    }
}

TEST(CaptureTool, DamagedRepliesDoNotEndALog) {
    pyxemu::EmulatorOptions o = model("PYX-K7QB");
    o.unpaced = true;
    o.checksum_errors = 0.05;  // about one scan in five damaged
    pyxemu::SensorEmulator emu(o);
    ASSERT_TRUE(emu.startPty()) << emu.what();
    const ToolRun run = capture({"--scans", "150", "--range", "44-100", "--format", "jsonl",
                                 QString::fromStdString(emu.devicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count('\n'), 150);
    EXPECT_TRUE(run.err.contains("checksum error: ")) << run.err.toStdString();
}

TEST(CaptureTool, HelpDocumentsEveryOption) {
    const ToolRun run = capture({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    for (const char* option :
         {"--baud", "--mode", "single", "auto", "intensity", "--range", "--cluster", "--skips",
          "--scans", "--format", "csv", "jsonl", "--info", "--help", "Exit status"}) {
        EXPECT_TRUE(run.out.contains(option)) << option;
    }
}

}  // namespace
