// pyx-capture as a user runs it, against the sensor emulator on a
// pseudo-terminal.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "SensorEmulator.h"
#include "sensor/PyxCtrl.h"

namespace {

using Child = pyxtest::CaptureProcess;
using pyxtest::ToolRun;

// Runs program to its end and returns its exit status and both output streams. The default is
// pyx-capture, but the tests further down also run the emulator program and /bin/stty through the
// same call.
ToolRun capture(const QStringList& args, const char* program = PYX_CAPTURE_PROGRAM) {
    return pyxtest::runTool(args, program);
}

// Default options with nothing but the model name changed. Tests that need faults or another speed
// alter the returned copy before they build an emulator from it.
pyxemu::EmulatorOptions model(const char* name) {
    pyxemu::EmulatorOptions o;
    o.model = name;
    return o;
}

// Starts the emulator in the constructor, where gtest's ASSERT macros cannot be used because they
// return from the function. The reason is kept as text instead, and a test asserts that failure is
// empty before it relies on device, which is filled in even after a failed start.
struct Emulator {
    pyxemu::SensorEmulator emu;
    QString device;
    std::string failure;  // why the emulator did not start; empty once it runs
    // Delegates to the constructor below, so that both ways of building an emulator share one
    // start and one failure check.
    explicit Emulator(const char* name) : Emulator(model(name)) {}
    explicit Emulator(const pyxemu::EmulatorOptions& options) : emu(options) {
        if (!emu.startPty()) {
            failure = std::string("emulator: ") + emu.what();
        }
        device = QString::fromStdString(emu.devicePath());
    }
    // Compares whole commands, so one that differs in a single digit, such as another scan count,
    // does not match.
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
    ASSERT_EQ(e.failure, "");
    const ToolRun run = capture({"--info", e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    for (const char* line :
         {"model: PYX-K7QB", "min_distance: 20\n", "last_step: 725\n", "front_step: 384\n",
          "scan_period_ms: 100\n", "version:\n", "  PROT:TAVO 2.0\n"}) {
        EXPECT_TRUE(run.out.contains(line)) << line << "\n" << run.out.toStdString();
    }
    // A good run must leave standard error empty, not just exit with 0, so a stray warning fails
    // the test too.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST(CaptureTool, CountedCsvCapture) {
    Emulator e("PYX-K7QB");
    ASSERT_EQ(e.failure, "");
    const ToolRun run = capture({"--scans", "3", "--range", "44-50", e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // One header line plus three scans of seven rows, steps 44 to 50 with both ends included: 22
    // lines. An ASSERT, because the loop below derives scan and step from the line's position.
    ASSERT_EQ(lines.size(), 1 + 3 * 7) << run.out.toStdString();
    EXPECT_EQ(lines[0], "scan,timestamp,step,range,intensity");
    // Below any real timestamp, so the first row passes the comparison without a case of its own.
    long previous_time = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), 5) << lines[i].toStdString();
        EXPECT_EQ(f[0].toInt(), 1 + (i - 1) / 7);
        EXPECT_EQ(f[2].toInt(), 44 + (i - 1) % 7);
        EXPECT_GT(f[3].toInt(), 0);
        // The intensity column stays in the row but is empty, since this run asks for distances
        // only; the split still has to give five fields.
        EXPECT_TRUE(f[4].isEmpty());
        // Equal times are allowed, as the seven rows of one scan belong together; only a step
        // backwards fails.
        EXPECT_GE(f[1].toLong(), previous_time);
        previous_time = f[1].toLong();
    }
    // The options as they reach the sensor: first step 0044, last step 0050, cluster count 01 and,
    // at the end, 03 scans. The count is in the request itself, so the sensor knows where to stop.
    EXPECT_TRUE(e.received("MD0044005001003"));
    EXPECT_FALSE(e.emu.streaming());
}

TEST(CaptureTool, IntensityJsonLinesCapture) {
    Emulator e("ZOL-M2RC");
    ASSERT_EQ(e.failure, "");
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
        // Steps 10 to 20 make eleven values even with a cluster of 3, because the output has one
        // value for each step and not one for each cluster.
        ASSERT_EQ(ranges.size(), 11);
        ASSERT_EQ(levels.size(), 11);
        // Cluster 3: steps 10-12 share one distance and one intensity.
        EXPECT_EQ(ranges[0].toInt(), ranges[2].toInt());
        EXPECT_EQ(levels[0].toInt(), levels[2].toInt());
        EXPECT_GT(levels[0].toInt(), 0);
    }
    // The same layout as the MD request of the CSV test, with ME for distances plus intensities:
    // steps 0010 to 0020, cluster 03 and 02 scans.
    EXPECT_TRUE(e.received("ME0010002003002"));
}

TEST(CaptureTool, FailuresSayWhyAndExitNonZero) {
    // One command line that must fail, with its exit status and a text to find in the message.
    // Status 2 stands for a command line that is wrong in itself, status 1 for a run that failed
    // on its device. The repeated --scans case shows that a bad value is reported even when a good
    // one follows it.
    struct Case {
        QStringList args;
        int exit_code;
        const char* text;
    } cases[] = {
        {{"/dev/pyx-no-such-device"},
         1,
         "cannot connect to /dev/pyx-no-such-device: open failed: /dev/pyx-no-such-device: No "
         "such file or directory\n"},
        {{"/dev/null"}, 1, "open failed: /dev/null: not a terminal\n"},
        {{"--cluster", "abc", "/dev/null"}, 2, "--cluster"},
        {{"--range", "50-44", "/dev/null"}, 2, "--range"},
        {{"--mode", "fast", "/dev/null"}, 2, "--mode"},
        {{"--bogus", "/dev/null"}, 2, "--bogus"},
        {{"-xyz", "/dev/null"}, 2, "unknown option -xyz"},
        {{"/dev/null", "--baud"}, 2, "--baud needs a value"},
        {{"--info=3", "/dev/null"}, 2, "--info takes no value"},
        {{"--scans", "abc", "--scans", "5", "/dev/null"}, 2, "--scans: not a count: 'abc'"},
        {{"/dev/null", "/dev/zero"},
         1,
         "cannot connect to pyx_1 (/dev/null): open failed: /dev/null"},
        {{}, 2, "no DEVICE"},
        {{"--format", "mcap", "/dev/null"}, 2, "--format mcap needs --output FILE"},
        {{"--format", "mcap", "--output", "x", "--mcap-compression", "gzip", "/dev/null"},
         2,
         "--mcap-compression: expected zstd, lz4 or none, not 'gzip'"},
        {{"--mcap-compression", "lz4", "/dev/null"}, 2, "--mcap-compression needs --format mcap"},
        {{"--format", "pcap", "/dev/null"}, 2, "--format: expected csv, jsonl or mcap"},
        {{"--listen", "0.0.0.0", "/dev/null"}, 2, "--listen needs --serve"},
        {{"--serve=70000", "/dev/null"}, 2, "--serve: not a port number: '70000'"},
        {{"--from-recording", "/tmp", "--range", "0-10"}, 2, "--range cannot be used with"},
        {{"--from-recording", "/tmp", "--serve"}, 2, "--serve cannot be used with"},
        {{"--from-recording", "/tmp", "/dev/null"}, 2, "--from-recording takes no DEVICE"},
        {{"--from-recording", "/tmp", "--reconnect"},
         2,
         "--reconnect cannot be used with --from-recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ToolRun run = capture(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_TRUE(run.err.contains(c.text)) << run.err.toStdString();
        // Exactly one line, opened by the program's name, and nothing on standard output: a script
        // that reads the scans gets no half-made output, and its log gets one complete reason.
        EXPECT_EQ(run.err.count('\n'), 1) << "one line: " << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("pyx-capture: "));
        EXPECT_TRUE(run.out.isEmpty());
    }

    Emulator e("PYX-B2");

    ASSERT_EQ(e.failure, "");
    // The command line is well formed and only the connected sensor can refuse the mode, hence
    // status 1 and not 2.
    ToolRun run = capture({"--mode", "intensity", e.device});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("This pyx is not support intensity capture."))
        << run.err.toStdString();
    // Unlike "abc" in the table, 100 is a number, so the range check is what refuses it, with
    // status 1. The allowed range is 0 to 99, which fits the two digits that the request has for
    // it.
    run = capture({"--cluster", "100", e.device});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("cluster count 100 is outside 0-99.")) << run.err.toStdString();

    // The intensity request of this model carries no cluster count.
    Emulator k("PYX-K7QB");
    ASSERT_EQ(k.failure, "");
    run = capture({"--mode", "intensity", "--cluster", "3", k.device});
    // Status 2 although a sensor had to be connected to learn its model: the fault lies in the
    // combination of options.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(
        run.err.startsWith("pyx-capture: --cluster: 3 cannot be used in intensity mode on "
                           "PYX-K7QB"))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // A cluster of 1 groups nothing, so it asks for no more than the request can express and must
    // still be accepted.
    EXPECT_EQ(
        capture({"--mode", "intensity", "--cluster", "1", "--scans", "1", k.device}).exit_code, 0);
}

// Sensor parameters that leave no scan to request, or that are no number
// that fits, end the run at once with the library's own reason.
TEST(CaptureTool, SensorParameterFaultsSayWhy) {
    // One field of the sensor's parameter reply and the value the emulator puts there. The value
    // is a long so that 99999999999, which is beyond a 32-bit int, can be sent at all.
    struct Case {
        const char* field;
        long value;
        const char* text;
    } cases[] = {
        {"STRT", 800,
         "pyx-capture: the sensor's first step (800) lies after its last step (725): no scan can "
         "be requested.\n"},
        {"STOP", 99999999999,
         "the sensor reports its last step as \"99999999999\", which is not a number from 0 to "
         "2147483647.\n"},
        {"RESO", 0,
         "pyx-capture: the sensor reports 0 steps per revolution: its scans cannot be "
         "drawn.\n"},
        {"STRT", -5,
         "the sensor reports its first step as \"-5\", which is not a number from 0 to "
         "2147483647.\n"},
    };
    for (const Case& c : cases) {
        // Continuous and single scans are both run, since a fault in the parameters has to stop
        // either mode before it requests a scan.
        for (const char* mode : {"auto", "single"}) {
            SCOPED_TRACE(std::string(c.field) + "=" + std::to_string(c.value) + " " + mode);
            pyxemu::EmulatorOptions options = model("PYX-K7QB");
            options.pp_fields = {{c.field, c.value}};
            Emulator e(options);
            const ToolRun run = capture({"--mode", mode, "--scans", "2", e.device});
            EXPECT_EQ(run.exit_code, 1);
            // Compared at the end of the output, so the reason must be the last thing said; texts
            // without the program's name may have a prefix before them.
            EXPECT_TRUE(run.err.endsWith(c.text)) << run.err.toStdString();
            // The sensor did answer here, with bad values. Reporting silence instead would send
            // the user looking for a fault in the line.
            EXPECT_FALSE(run.err.contains("stopped answering")) << run.err.toStdString();
        }
    }
}

// Outputs that cannot be made fail once the sensor is connected, and a run
// that cannot start leaves an earlier file of the name as it was.
TEST(CaptureTool, OutputsThatCannotBeMadeSayWhy) {
    Emulator sensor("PYX-K7QB");
    ASSERT_EQ(sensor.failure, "");
    const struct {
        QStringList args;
        const char* text;
    } outputs[] = {
        {{"--format", "mcap", "--output", "/dev/null"},
         "cannot create /dev/null: not a regular file (an MCAP file is indexed by byte "
         "offsets; - writes to standard output)\n"},
        {{"--output", "/nonexistent/scans.csv"},
         "cannot create /nonexistent/scans.csv: No such file or directory\n"},
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.text);
        // The arguments are copied first because << appends in place and the table is const. The
        // device has to be real: without a connection the run would fail with a different message.
        const ToolRun run = capture(QStringList(o.args) << sensor.device);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.endsWith(o.text)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // A writable array and not a string literal, because mkstemp replaces the six X characters
    // with the name it made.
    char kept[] = "/tmp/pyx-kept-XXXXXX";
    const int kept_fd = ::mkstemp(kept);
    ASSERT_GE(kept_fd, 0);
    ASSERT_EQ(::write(kept_fd, "earlier", 7), 7);
    ::close(kept_fd);
    // The missing device makes the run fail before it has a scan to write. If the output were
    // created or truncated before the connection, the seven bytes written above would be gone.
    EXPECT_EQ(capture({"--format", "mcap", "--output", kept, "/dev/pyx-no-such-device"}).exit_code,
              1);
    QFile kept_file(kept);
    ASSERT_TRUE(kept_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept_file.readAll(), QByteArray("earlier"));
    ::unlink(kept);

    // A port that another program listens on.
    const int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind. A fixed number could
    // collide with something else on the machine.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    // Reads back which port was picked. It is in network byte order, so ntohs has to turn it round
    // before it goes into the command line.
    ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString port = QString::number(ntohs(address.sin_port));
    // The socket must stay open and listening until this run has ended, otherwise the port would
    // be free again and the tool could start serving.
    const ToolRun taken = capture({"--serve", port, sensor.device});
    ::close(busy);
    EXPECT_EQ(taken.exit_code, 1);
    // No --listen is given, so the message also pins the default address, 127.0.0.1.
    EXPECT_TRUE(taken.err.startsWith("pyx-capture: cannot listen on 127.0.0.1:" + port + ": "))
        << taken.err.toStdString();
}

TEST(CaptureTool, InterruptOrClosedPipeStopTheStreamCleanly) {
    Emulator e("PYX-K7QB");
    ASSERT_EQ(e.failure, "");
    // Both rounds use the same emulator, so the second one also shows that the first left the
    // sensor ready for a new run.
    for (bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "closed pipe");
        Child child({"--range", "44-45", e.device});
        child.readOut(300);
        // The header line is 36 characters with its newline, so 300 characters prove that scans
        // were written. Stopping earlier could test a run that had not begun to stream.
        ASSERT_GE(child.out.size(), 300) << child.err.toStdString();  // streaming
        ASSERT_TRUE(e.emu.streaming());
        if (interrupt) {
            child.interrupt();
        } else {
            child.closeOut();
        }
        // Both are ordinary ways to end an endless capture, the second as when a reader like head
        // has seen enough, so neither counts as a failure.
        EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
        // QT has to be the last command: the sensor is told to stop, and nothing is asked of it
        // afterwards.
        EXPECT_EQ(e.emu.receivedCommands().back(), "QT");
        EXPECT_FALSE(e.emu.streaming());
    }
}

TEST(CaptureTool, DeadLineOrSilentSensorEndsTheRunWithAnError) {
    for (bool hangup : {true, false}) {
        SCOPED_TRACE(hangup ? "hang-up" : "stall");
        // A new emulator for each round, since the one before has lost its line or gone silent.
        Emulator e("PYX-K7QB");
        ASSERT_EQ(e.failure, "");
        if (hangup) {
            e.emu.hangupAfter(3);
        } else {
            e.emu.stallAfter(3);
        }
        const ToolRun run = capture({"--range", "44-45", e.device});
        EXPECT_EQ(run.exit_code, 1);
        // The two losses must be told apart: a line that is gone can be reported as such, while a
        // silent sensor shows only by the lack of answers.
        EXPECT_TRUE(run.err.contains(hangup ? "the line went away" : "stopped answering"))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("scan,timestamp,step,range,intensity\n"));
    }
}

// A fast sensor whose every reply is damaged: each mode gives up with exit
// status 1 and the true reason, within a bound sized from the silence limit
// (only a hang reaches it), however many replies keep coming.
TEST(CaptureTool, OnlyDamagedRepliesEndEveryModeWithExitStatusOne) {
    // The silence limit is taken from the library for the same speed as the emulated sensor, not
    // written down here, so the deadline below follows when the library's rule changes. At 12000
    // rpm one turn takes 60000 / 12000 = 5 ms.
    vlo::SensorParameter fast;
    fast.scan_rpm = 12000;
    vlo::PyxCtrl limits;
    limits.setParameter(fast);
    // Ten silence limits plus five seconds: a limit of 1000 ms, for example, would give 15000 ms.
    const int deadline = 10 * limits.silenceLimitMsec() + 5000;
    for (const char* mode : {"auto", "intensity", "single"}) {
        SCOPED_TRACE(mode);
        pyxemu::EmulatorOptions o = model("ZOL-M2RC");
        o.scan_rpm = 12000;
        // The rate 1.0 damages every reply, so no good scan can arrive to start the count or the
        // time of failures afresh.
        o.damage = {{pyxemu::Damage::ValuesHalf, 1.0}};
        Emulator e(o);
        // Calls runTool directly because capture() has no parameter for the deadline.
        const ToolRun run = pyxtest::runTool({"--scans", "10", "--mode", mode, e.device},
                                             PYX_CAPTURE_PROGRAM, deadline);
        EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
        // A run may give up by time or by number of rejected replies. Either reason is true here,
        // and which limit is met first is left open.
        const bool why = run.err.contains("no good scan within") ||
                         run.err.contains("replies in a row were rejected");
        EXPECT_TRUE(why) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(" replies rejected (")) << run.err.toStdString();
        // Just the header: no damaged reply may turn into rows, not even in part.
        EXPECT_EQ(run.out, "scan,timestamp,step,range,intensity\n");
    }
}

// A sensor unplugged and plugged back on the same link: by default the run
// ends with the loss; with --reconnect it waits, says so, and resumes with
// the same settings, the scans counting on to the end.
TEST(CaptureTool, ReconnectResumesWhenTheSensorReturns) {
    char folder[] = "/tmp/pyx-reconnect-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // The tool is given this link and not the pseudo-terminal's own name, because the second
    // emulator may get a different terminal while the link's path stays the same.
    const std::string link = std::string(folder) + "/sensor";
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "--reconnect" : "default");
        auto plugged = std::make_unique<pyxemu::SensorEmulator>(model("PYX-K7QB"));
        ASSERT_TRUE(plugged->startPty(link)) << plugged->what();
        // At the sensor's 100 ms a scan, 40 scans take about four seconds, so the run is still
        // going when the sensor is unplugged after the first few.
        QStringList args{"--range", "44-45", "--scans", "40", QString::fromStdString(link)};
        if (reconnect) {
            args.prepend("--reconnect");
        }
        Child child(args);
        child.readOut(300);  // a few scans went through
        ASSERT_GE(child.out.size(), 300) << child.err.toStdString();
        plugged->stop();  // unplugged
        if (!reconnect) {
            EXPECT_EQ(child.finish(), 1);
            EXPECT_TRUE(child.err.contains("the line went away")) << child.err.toStdString();
            EXPECT_FALSE(child.err.contains("waiting for the sensor")) << child.err.toStdString();
            continue;
        }
        // Waits for the message before plugging back. Otherwise the sensor could return before the
        // tool had noticed the loss, and the waiting would go untested.
        ASSERT_TRUE(child.waitForErr(QString::fromStdString(
            "pyx-capture: waiting for the sensor on " + link + ": trying again every second")))
            << child.err.toStdString();
        // The assignment destroys the stopped emulator before startPty below takes the link, so
        // the two never compete for the path.
        plugged = std::make_unique<pyxemu::SensorEmulator>(model("PYX-K7QB"));
        ASSERT_TRUE(plugged->startPty(link)) << plugged->what();  // plugged back
        ASSERT_TRUE(
            child.waitForErr(QString::fromStdString("pyx-capture: the sensor is back on " + link)))
            << child.err.toStdString();
        EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
        // Every scan 1..40 once, steps 44 and 45 each.
        const QStringList lines = child.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1 + 40 * 2) << child.err.toStdString();
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList f = lines[i].split(',');
            EXPECT_EQ(f.value(0).toInt(), (i + 1) / 2) << lines[i].toStdString();
            EXPECT_EQ(f.value(2).toInt(), i % 2 == 1 ? 44 : 45) << lines[i].toStdString();
        }
        bool same_settings = false;
        for (const std::string& c : plugged->receivedCommands()) {
            // Only the start of the request is compared, the command and the two steps. The digits
            // after them include the scan count, which depends on how many scans came before the
            // loss. These are the new emulator's commands, so a request sent before the unplugging
            // cannot satisfy the check.
            same_settings = same_settings || c.rfind("MD00440045", 0) == 0;
        }
        EXPECT_TRUE(same_settings) << "the returned sensor got no request for steps 44-45";
    }
    ::rmdir(folder);
}

TEST(CaptureTool, DamagedRepliesDoNotEndALog) {
    pyxemu::EmulatorOptions o = model("PYX-K7QB");
    // Without pacing, 150 scans do not have to take the 15 seconds they would need at 100 ms each.
    o.unpaced = true;
    o.checksum_errors = 0.05;  // about one scan in five damaged
    pyxemu::SensorEmulator emu(o);
    ASSERT_TRUE(emu.startPty()) << emu.what();
    const ToolRun run = capture({"--scans", "150", "--range", "44-100", "--format", "jsonl",
                                 QString::fromStdString(emu.devicePath())});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    // One line for each scan, so 150 newlines mean that damaged replies were made up for and not
    // counted as scans.
    EXPECT_EQ(run.out.count('\n'), 150);
    // Shows that the emulator did damage something; without it the test could pass on a line with
    // no errors at all.
    EXPECT_TRUE(run.err.contains("checksum error: ")) << run.err.toStdString();
}

TEST(CaptureTool, HelpDocumentsEveryOption) {
    const ToolRun run = capture({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    for (const char* option : {"--baud",
                               "--mode",
                               "single",
                               "auto",
                               "intensity",
                               "--range",
                               "--cluster",
                               "--skips",
                               "--scans",
                               "--format",
                               "csv",
                               "jsonl",
                               "mcap",
                               "--output",
                               "--serve",
                               "--listen",
                               "--from-recording",
                               "--info",
                               "--mcap-compression",
                               "zstd",
                               "lz4",
                               "--quiet",
                               "SIGHUP",
                               "--help",
                               "--version",
                               "Exit status"}) {
        // A plain search through the whole text: a short word such as csv or auto passes wherever
        // it stands, so this shows that it is mentioned, not that it is explained.
        EXPECT_TRUE(run.out.contains(option)) << option;
    }
}

// Both programs as Unix users expect them: --version and --help on standard
// output with exit status 0, a bad option one line on standard error with 2.
TEST(CaptureTool, VersionHelpAndBadOptionsOfEveryProgram) {
    const struct {
        const char* program;
        const char* name;
    } programs[] = {{PYX_CAPTURE_PROGRAM, "pyx-capture"}, {PYX_EMULATOR_PROGRAM, "pyx-emulator"}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        ToolRun run = capture({"--version"}, p.program);
        EXPECT_EQ(run.exit_code, 0);
        // The whole output is compared, so the version line has to be the only one. The same holds
        // for the message about the bad option below.
        EXPECT_EQ(run.out, QString("%1 %2\n").arg(p.name, PYX_PROJECT_VERSION));
        EXPECT_EQ(run.err, "");
        for (const char* help : {"--help", "-h"}) {
            run = capture({help}, p.program);
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_TRUE(run.out.startsWith(QString("Usage: ") + p.name)) << help;
            EXPECT_EQ(run.err, "");
        }
        run = capture({"--no-such-option"}, p.program);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, QString("%1: unknown option --no-such-option\n").arg(p.name));
    }
    // "-" is standard output for the text formats.
    const ToolRun dash = capture(
        {"--from-recording", PYX_SAMPLE_DIR, "--scans", "2", "--format", "jsonl", "--output", "-"});
    EXPECT_EQ(dash.exit_code, 0) << dash.err.toStdString();
    EXPECT_EQ(dash.out.count('\n'), 2);
    // Looks in the working directory, which the tool inherits from the test: taking "-" for a file
    // name would leave a file there.
    EXPECT_FALSE(QFile::exists("-"));
}

// The scans of a JSON-lines output: ranges and intensities per scan.
struct JsonScan {
    // Index 0 is the first step requested, not step 0 of the sensor.
    std::vector<long> ranges;
    std::vector<long> intensities;
};

// Does not stop on a line that is no JSON: that line becomes a scan with two empty lists, which
// still counts in the size but fails the comparison of its values. A scan without intensities
// likewise gets an empty list.
std::vector<JsonScan> jsonScans(const QString& out) {
    std::vector<JsonScan> scans;
    for (const QString& text : out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        JsonScan scan;
        for (const QJsonValue& v : o["ranges"].toArray()) {
            scan.ranges.push_back(v.toInt());
        }
        for (const QJsonValue& v : o["intensities"].toArray()) {
            scan.intensities.push_back(v.toInt());
        }
        scans.push_back(scan);
    }
    return scans;
}

// One reply in three or so damaged (a wrong checksum on one of its lines),
// in every mode and for several seeds: exactly the scans asked for, each the
// one the sensor sent, and one line on standard error that counts the losses.
// The faults follow from the seed; with these the single scans never meet
// the three damaged replies in a row that end a run (seeds 1, 5, 7 and 10 of
// the first sixteen do).
TEST(CaptureTool, DamagedRepliesCostRetriesNotScans) {
    const struct {
        const char* model;
        const char* mode;
    } modes[] = {{"PYX-K7QB", "auto"},
                 {"PYX-K7QB", "single"},
                 {"PYX-K7QB", "intensity"},
                 {"ZOL-M2RC", "intensity"}};
    for (const auto& m : modes) {
        for (unsigned seed : {2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(m.model) + " " + m.mode + ", seed " + std::to_string(seed));
            pyxemu::EmulatorOptions o = model(m.model);
            o.checksum_errors = 0.2;
            o.seed = seed;
            o.unpaced = true;
            Emulator e(o);
            ASSERT_EQ(e.failure, "");
            std::vector<long> room(1081), levels(1081);
            // Each step gets a value of its own, 1044 and 344 at step 44 for example, so values
            // shifted by one step or taken from the other list cannot pass for the right ones.
            for (std::size_t i = 0; i < room.size(); ++i) {
                room[i] = 1000 + static_cast<long>(i);
                levels[i] = 300 + static_cast<long>(i);
            }
            e.emu.setFixedScan(room, levels);
            const ToolRun run = capture({"--scans", "12", "--mode", m.mode, "--range", "44-64",
                                         "--format", "jsonl", e.device});
            ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
            // The expected values come from what the emulator reports as sent, not from room, so
            // the comparison holds even if it adjusts the fixed scan before sending.
            const std::vector<long> sent = e.emu.lastScanRanges();
            const std::vector<long> sent_levels = e.emu.lastScanIntensities();
            const std::vector<JsonScan> scans = jsonScans(run.out);
            ASSERT_EQ(scans.size(), 12u) << run.out.toStdString();
            for (const JsonScan& scan : scans) {
                // The end iterator is exclusive: 44 up to but not including 65 gives the 21 values
                // of steps 44 to 64.
                EXPECT_EQ(scan.ranges, std::vector<long>(sent.begin() + 44, sent.begin() + 65));
                if (std::string(m.mode) == "intensity") {
                    EXPECT_EQ(scan.intensities, std::vector<long>(sent_levels.begin() + 44,
                                                                  sent_levels.begin() + 65));
                }
            }
            // Keeps only the lines that mention rejections, then requires a single one: the losses
            // are summed up once and not reported for each reply.
            const QStringList err = run.err.split('\n', Qt::SkipEmptyParts).filter("rejected");
            ASSERT_EQ(err.size(), 1) << run.err.toStdString();
            // Both counts must be above zero, which proves that this seed did cause damage. The
            // zeros matter as much: a wrong checksum may not be booked under another cause, and no
            // scan may be given up.
            EXPECT_TRUE(QRegularExpression("^pyx-capture: [1-9][0-9]* of [0-9]+ replies rejected "
                                           "\\(checksum [1-9][0-9]*, echo 0, status 0, alphabet 0, "
                                           "length 0\\); 0 scans dropped$")
                            .match(err[0])
                            .hasMatch())
                << err[0].toStdString();
        }
    }
}

TEST(CaptureTool, SingleScansGiveUpAfterThreeRejectedRepliesInARow) {
    pyxemu::EmulatorOptions o = model("PYX-K7QB");
    // Every echo is wrong, so the retries cannot succeed and the limit is reached on the first
    // scan.
    o.damage = {{pyxemu::Damage::EchoRange, 1.0}};
    Emulator e(o);
    ASSERT_EQ(e.failure, "");
    const ToolRun run = capture({"--mode", "single", "--scans", "5", e.device});
    EXPECT_EQ(run.exit_code, 1);
    // With no --range the request covers steps 44 to 725 with cluster 01, and the damaged echo
    // differs from it only in the first step, 0000 for 0044.
    EXPECT_TRUE(
        run.err.contains("pyx-capture: 3 replies in a row were rejected; the last: the "
                         "echo GD0000072501 does not match the request GD0044072501.\n"))
        << run.err.toStdString();
    // 3 of 3 shows that the run ended at the third rejection: no fourth request was sent, and the
    // other scans were not tried.
    EXPECT_TRUE(run.err.contains("3 of 3 replies rejected (checksum 0, echo 3,"))
        << run.err.toStdString();
}

TEST(CaptureTool, FloodedVersionLinesFailTheInfoWithinItsBound) {
    pyxemu::EmulatorOptions o = model("PYX-K7QB");
    o.flood = "VV";
    Emulator e(o);
    ASSERT_EQ(e.failure, "");
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = capture({"--info", e.device});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(
        run.err.contains("reading the version lines failed: the reply to VV does not end: "
                         "more than 32 lines.\n"))
        << run.err.toStdString();
    // The heading is held back until the version lines have been read, so a failed read leaves no
    // empty section in the output.
    EXPECT_FALSE(run.out.contains("version:"));
    // A hang bound: the flood is cut by its line count, not by a time.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 30 * 1000);
}

// The port is left as it was found: stty -g gives the same before and after.
TEST(CaptureTool, InfoLeavesTheTerminalSettingsAsTheyWere) {
    Emulator e("PYX-K7QB");
    ASSERT_EQ(e.failure, "");
    // A terminal as a user's shell has it, not the emulator's raw line.
    ASSERT_EQ(capture({"-F", e.device, "sane", "9600"}, "/bin/stty").exit_code, 0);
    // The -g form packs all settings into one line, so a single string comparison covers each
    // flag, speed and control character.
    const ToolRun before = capture({"-F", e.device, "-g"}, "/bin/stty");
    ASSERT_EQ(before.exit_code, 0);
    const ToolRun run = capture({"--info", e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const ToolRun after = capture({"-F", e.device, "-g"}, "/bin/stty");
    EXPECT_EQ(after.out, before.out);
    // Two empty outputs would also be equal, so this makes sure that there was something to
    // compare.
    EXPECT_NE(before.out, QString());
}

// Whether the device has path open in process pid.
bool holds(pid_t pid, const std::string& path) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 64; ++fd) {
        char target[256] = {};
        const std::string link = dir + "/" + std::to_string(fd);
        // readlink adds no terminating zero, so one byte less than the size is offered and the
        // zeroed array ends the string.
        if (::readlink(link.c_str(), target, sizeof(target) - 1) > 0 && path == target) {
            return true;
        }
    }
    return false;
}

// Output held back by flow control, while connecting and while streaming:
// Ctrl-C still ends the run (within about a second: bench_timing; here only
// a run that the held output keeps going fails).
TEST(CaptureTool, CtrlCEndsTheRunWithinASecondEvenWithOutputHeldBack) {
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "connecting");
        Emulator e("PYX-K7QB");
        ASSERT_EQ(e.failure, "");
        const std::string device = e.device.toStdString();
        // A second descriptor on the same terminal, since flow control belongs to the terminal and
        // not to the descriptor: what is suspended here holds back the tool's output as well.
        // O_NOCTTY keeps the terminal from becoming the test's controlling one.
        const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        if (!streaming) {
            // Suspended before the tool starts, so that its very first command is already held
            // back.
            ASSERT_EQ(::tcflow(slave, TCOOFF), 0);
        }
        Child child({"--range", "44-45", e.device});
        if (streaming) {
            child.readOut(300);
            ASSERT_GE(child.out.size(), 300) << child.err.toStdString();
            // Suspended only once scans flow, so what gets stuck is the command that should stop
            // the stream.
            ASSERT_EQ(::tcflow(slave, TCOOFF), 0);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Waits until the tool has the device open, trying every 5 ms for up to ten seconds.
            // An interrupt before that would end a run that had no held output to deal with.
            while (!holds(child.pid(), device) && std::chrono::steady_clock::now() < deadline) {
                ::poll(nullptr, 0, 5);
            }
            // Checked again because the loop also ends when its time is up.
            ASSERT_TRUE(holds(child.pid(), device));
        }
        const auto start = std::chrono::steady_clock::now();
        child.interrupt();
        EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
        std::printf("Ctrl-C with output held back (%s): %ld ms\n",
                    streaming ? "streaming" : "connecting", took);
        // Ten seconds is a bound against hanging, wide enough for a loaded machine; the time
        // printed above shows how long it really took.
        EXPECT_LT(took, 10 * 1000);
        ::tcflow(slave, TCOON);
        ::close(slave);
    }
}

}  // namespace
