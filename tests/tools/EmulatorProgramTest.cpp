// The pyx-emulator program as a user starts it.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace {
// PYX_EMULATOR_PROGRAM has to be defined by the build as a string literal, since QStringLiteral
// turns it into UTF-16 data at compile time.
const QString program = QStringLiteral(PYX_EMULATOR_PROGRAM);
// Generous: only a program that hangs reaches it, also on a loaded machine.
constexpr int kDeadline = 60000;
}  // namespace

TEST(EmulatorProgram, PrintsItsPathAndRunsUntilInterrupted) {
    // The process id keeps two test runs on one machine from claiming the same link.
    const QString link = QStringLiteral("/tmp/pyx-emu-program-%1").arg(::getpid());
    QProcess process;
    process.start(program, {"--pty", "--link", link, "--model", "PYX-K7QB"});
    ASSERT_TRUE(process.waitForStarted(kDeadline)) << process.errorString().toStdString();
    // One ready-read may bring only part of a line, so the loop waits until a newline is buffered.
    // It also ends when waitForReadyRead returns false, after a timeout or an exit, and the next
    // check then reports what the program wrote to standard error.
    while (!process.canReadLine() && process.waitForReadyRead(kDeadline)) {
    }
    ASSERT_TRUE(process.canReadLine()) << process.readAllStandardError().toStdString();
    const QString path = QString::fromLocal8Bit(process.readLine()).trimmed();
    EXPECT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
    // readlink writes no terminator. The zeroed buffer and the size less one leave a zero byte at
    // the end, so target can be compared as a C string.
    char target[256] = {};
    ASSERT_GT(::readlink(link.toLocal8Bit().constData(), target, sizeof target - 1), 0);
    EXPECT_EQ(path.toStdString(), target);

    EXPECT_FALSE(process.waitForFinished(200));  // still running
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(kDeadline)) << process.readAllStandardError().toStdString();
    // QProcess reports CrashExit for a process that a signal killed, so NormalExit shows that the
    // program caught SIGINT and ended by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_NE(::access(link.toLocal8Bit().constData(), F_OK), 0);  // link removed
}

TEST(EmulatorProgram, HelpDocumentsEveryFlag) {
    QProcess process;
    process.start(program, {"--help"});
    ASSERT_TRUE(process.waitForFinished(kDeadline));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // QProcess keeps the two output channels apart by default, so help text printed to standard
    // error would fail the checks below.
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    const char* flags[] = {"--pty",
                           "--link",
                           "--tcp",
                           "--model",
                           "--baud",
                           "--protocol",
                           "--unpaced",
                           "--seed",
                           "--checksum-errors",
                           "--drop-bytes",
                           "--stall-after",
                           "--hangup-after",
                           "--start-streaming",
                           "--timestamp-mode",
                           "--rpm",
                           "--slower",
                           "--pause-after",
                           "--damage",
                           "--flood",
                           "--verbose",
                           "--help"};
    for (const char* flag : flags) {
        // The added space makes the whole flag match: a longer flag that merely begins with the
        // same letters does not count.
        EXPECT_TRUE(help.contains(QString::fromLatin1(flag) + ' ')) << flag;
    }
    for (const char* model : {"PYX-K7QB", "ZOL-M2RC", "PYX-B2"}) {
        EXPECT_TRUE(help.contains(model)) << model;
    }
}

TEST(EmulatorProgram, RejectsBadArguments) {
    // The first entry is an empty argument list, a start with no arguments at all.
    const QStringList bad[] = {{},
                               {"--pty", "--tcp", "0"},
                               {"--pty", "--model", "NOPE"},
                               {"--pty", "--drop-bytes", "2"},
                               {"--tcp", "0", "--link", "/tmp/x"},
                               {"--pty", "--bogus"},
                               {"--pty", "--damage", "checksum-first"},
                               {"--pty", "--damage", "bogus=0.5"},
                               {"--pty", "--damage", "cut-off=2"},
                               {"--pty", "--flood", "GD"},
                               {"--pty", "--rpm", "0"},
                               {"--pty", "--pause-after", "3"}};
    for (const QStringList& args : bad) {
        QProcess process;
        process.start(program, args);
        // An emulator that accepted its arguments would keep running, so this wait would time out
        // and end the test at that row. The QProcess destructor then kills the child.
        ASSERT_TRUE(process.waitForFinished(kDeadline)) << args.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardError().contains("pyx-emulator: "));
    }
}
