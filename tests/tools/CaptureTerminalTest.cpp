// pyx-capture on a terminal: the progress line on standard error when that
// is a pseudo-terminal, nothing of it in a pipe, with --quiet or when the
// scans go to the terminal too, and no MCAP onto a terminal.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "SensorEmulator.h"
#include "TempDir.h"

namespace {

constexpr int kDeadline = 30000;

struct TerminalRun {
    int exit_code = -1;
    std::string terminal;  // what the program wrote to the pseudo-terminal
};

// Runs pyx-capture with standard error (and, with stdout_too, standard
// output) on a pseudo-terminal, anything else on /dev/null, and reads the
// terminal until the program ends.
TerminalRun onTerminal(const QStringList& args, bool stdout_too = false) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const std::string slave = ::ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_too ? slave.c_str() : "/dev/null",
                                     O_RDWR | O_NOCTTY, 0);
    const pid_t pid = pyxtest::spawnProgram(PYX_CAPTURE_PROGRAM, args, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) {
        ::close(master);
        ADD_FAILURE() << "cannot start " << PYX_CAPTURE_PROGRAM;
        return run;
    }
    // Until the child has ended and the terminal holds nothing more: a read
    // of the master fails (EIO) once no one has the other side open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadline);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.terminal.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        } else if (ended) {
            break;
        }
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    run.exit_code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Emulator {
    pyxemu::SensorEmulator emu;
    QString device;
    Emulator() : emu(pyxemu::EmulatorOptions()) {
        EXPECT_TRUE(emu.startPty()) << emu.what();
        device = QString::fromStdString(emu.devicePath());
    }
};

TEST(CaptureTerminal, ProgressLineIsRedrawnThenErased) {
    Emulator e;
    pyxtest::TempDir dir;
    // 20 scans at the sensor's 10 a second: about two seconds of a line
    // redrawn four times a second.
    const QStringList args{
        "--scans",  "20",    "--range",  "44-100",
        "--format", "jsonl", "--output", QString::fromStdString(dir.file("scans.jsonl")),
        e.device};
    const TerminalRun run = onTerminal(args);
    ASSERT_EQ(run.exit_code, 0) << run.terminal;
    const QString text = QString::fromStdString(run.terminal);
    const QRegularExpression draw(
        "\\rpyx-capture: (\\d+) scans?, \\d+\\.\\d/s, 0:0\\d, [\\d.]+ k?B, 0 rejected\\x1b\\[K");
    std::vector<int> counts;
    for (auto it = draw.globalMatch(text); it.hasNext();) {
        counts.push_back(it.next().captured(1).toInt());
    }
    EXPECT_GE(counts.size(), 3u) << run.terminal;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_LE(counts[i - 1], counts[i]) << "scans counted back";
    }
    // At most about four drawings a second, however fast the scans come.
    EXPECT_LE(counts.size(), 20u);
    // Erased at the end: nothing of the line stays.
    EXPECT_TRUE(text.endsWith("\r\x1b[K")) << run.terminal;
    EXPECT_EQ(text.count('\n'), 0) << "the line is one line";
}

TEST(CaptureTerminal, NoProgressInAPipeOrWithQuiet) {
    Emulator e;
    const QStringList args{"--scans", "5", "--range", "44-50", e.device};
    const pyxtest::ToolRun piped = pyxtest::runTool(args);
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "") << "standard error is a pipe";
    for (const char* quiet : {"--quiet", "-q"}) {
        const TerminalRun run = onTerminal(QStringList(args) << quiet);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.terminal, "") << quiet;
    }
    // The scans themselves on the terminal: no line drawn over them.
    const TerminalRun scans = onTerminal(args, true);
    EXPECT_EQ(scans.exit_code, 0);
    EXPECT_TRUE(QString::fromStdString(scans.terminal).startsWith("scan,timestamp,step"))
        << scans.terminal;
    EXPECT_FALSE(QString::fromStdString(scans.terminal).contains("pyx-capture:")) << scans.terminal;
}

TEST(CaptureTerminal, McapRefusesATerminalAsStandardOutput) {
    const TerminalRun run =
        onTerminal({"--from-recording", PYX_SAMPLE_DIR, "--format", "mcap", "--output", "-"}, true);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(QString::fromStdString(run.terminal).trimmed(),
              "pyx-capture: cannot write MCAP to standard output: it is a terminal");
}

}  // namespace
