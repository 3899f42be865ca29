// pyx-capture as a user runs it, against the sensor emulator on a
// pseudo-terminal.

#include <signal.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "SensorEmulator.h"

namespace {

const QString program = QStringLiteral(PYX_CAPTURE_PROGRAM);
// Deadlines only: a run that hangs fails here instead of at ctest's timeout.
constexpr int kDeadline = 20000;

struct ToolRun {
    int exit_code = -1;
    QString out;
    QString err;
};

ToolRun capture(const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ToolRun run;
    if (!process.waitForStarted(kDeadline) || !process.waitForFinished(kDeadline)) {
        process.kill();
        process.waitForFinished(kDeadline);
        run.err = "did not finish";
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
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

TEST(CaptureTool, InterruptStopsTheStreamCleanly) {
    Emulator e("PYX-K7QB");
    QProcess process;
    process.start(program, {"--range", "44-45", e.device});
    ASSERT_TRUE(process.waitForStarted(kDeadline));
    while (process.bytesAvailable() < 200 && process.waitForReadyRead(kDeadline)) {
    }
    ASSERT_GE(process.bytesAvailable(), 200);  // streaming
    ASSERT_TRUE(e.emu.streaming());
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(kDeadline));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(e.emu.receivedCommands().back(), "QT");
    EXPECT_FALSE(e.emu.streaming());
}

TEST(CaptureTool, ReaderThatClosesThePipeStopsTheStreamCleanly) {
    Emulator e("PYX-K7QB");
    QProcess capture_process;
    QProcess reader;  // reads 300 bytes, then goes away
    capture_process.setStandardOutputProcess(&reader);
    reader.start("head", {"-c", "300"});
    capture_process.start(program, {"--range", "44-45", e.device});
    ASSERT_TRUE(reader.waitForFinished(kDeadline));
    EXPECT_EQ(reader.readAllStandardOutput().size(), 300);
    ASSERT_TRUE(capture_process.waitForFinished(kDeadline));
    EXPECT_EQ(capture_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(capture_process.exitCode(), 0)
        << capture_process.readAllStandardError().toStdString();
    EXPECT_EQ(e.emu.receivedCommands().back(), "QT");
    EXPECT_FALSE(e.emu.streaming());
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
