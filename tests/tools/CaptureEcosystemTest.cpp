// pyx-capture's MCAP files and its live Foxglove stream, against the sensor
// emulator and the official readers and clients (tests/interop): every scan
// the emulator sent, at its time, with its values; files finished however a
// run ends, and readable up to their last second when it is killed.

#include <sys/stat.h>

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
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CaptureProcess.h"
#include "McapCheck.h"
#include "NodeScript.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "foxglove/EpochClock.h"

namespace {

using pyxtest::CaptureProcess;
using pyxtest::NodeScript;
using pyxtest::runTool;
using pyxtest::TempDir;
using pyxtest::ToolRun;

constexpr int kDeadline = 60000;
constexpr std::int64_t kSecondNs = 1000000000;

using Message = pyxtest::McapMessage;

struct McapContents {
    bool read = false;  // the reader took every record it met
    bool complete = false;
    QJsonArray schemas;
    QJsonArray channels;
    std::vector<Message> messages;     // on "/scan"
    std::vector<Message> diagnostics;  // on "/diagnostics"
    std::string error;
};

QJsonObject readJson(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The file as the official streaming reader reads it (read-mcap.js).
McapContents readMcap(const std::string& file) {
    McapContents c;
    const std::string out = file + ".read.json";
    NodeScript node("read-mcap.js", {file, out});
    if (!node.started() || node.finish(kDeadline) != 0) {
        c.error = node.failure();
        return c;
    }
    const QJsonObject doc = readJson(out);
    c.read = true;
    c.complete = doc.value("complete").toBool();
    c.schemas = doc.value("schemas").toArray();
    c.channels = doc.value("channels").toArray();
    for (const QJsonValue& v : doc.value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        const QString topic = m.value("topic").toString();
        EXPECT_TRUE(topic == "/scan" || topic == "/diagnostics") << topic.toStdString();
        (topic == "/diagnostics" ? c.diagnostics : c.messages)
            .push_back({static_cast<std::uint32_t>(m.value("sequence").toInteger()),
                        m.value("log_time").toString().toULongLong(),
                        m.value("publish_time").toString().toULongLong(),
                        m.value("data").toString().toStdString()});
    }
    return c;
}

// The whole check of a finished file (check-mcap.js): chunks of less than a
// second compressed as pyx-capture does by default (or as given), every
// message on /scan a LaserScan, and the messages those given; a live
// capture's link statistics on /diagnostics besides, a conversion's file
// without them.
enum Origin { Live, Converted };
std::string checkMcap(const std::string& file, const std::vector<Message>& messages,
                      Origin origin = Live, const std::string& compression = "zstd") {
    return pyxtest::checkMcapFile(file,
                                  {"/scan", "foxglove.LaserScan", kSecondNs, true, compression,
                                   origin == Live ? "/diagnostics" : ""},
                                  messages, kDeadline);
}

struct LaserScan {
    std::uint64_t time_ns = 0;
    std::vector<double> ranges;
    std::vector<double> intensities;
};

LaserScan laserScan(const std::string& data) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(data)).object();
    LaserScan s;
    const QJsonObject t = o.value("timestamp").toObject();
    s.time_ns = static_cast<std::uint64_t>(t.value("sec").toInteger()) * kSecondNs +
                static_cast<std::uint64_t>(t.value("nsec").toInteger());
    for (const QJsonValue& v : o.value("ranges").toArray()) {
        s.ranges.push_back(v.toDouble());
    }
    for (const QJsonValue& v : o.value("intensities").toArray()) {
        s.intensities.push_back(v.toDouble());
    }
    return s;
}

// A scan the emulator sends every time: known distances, error codes (below
// the minimum distance) at every seventh step, known intensities.
struct FixedScan {
    std::vector<long> ranges;
    std::vector<long> intensities;
    FixedScan() : ranges(1081), intensities(1081) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            ranges[i] = i % 7 == 0 ? 3 : 1000 + static_cast<long>(i);
            intensities[i] = 500 + static_cast<long>(i);
        }
    }
    // The message's ranges [m] of steps first..last: error codes become 0.
    std::vector<double> metres(int first, int last) const {
        std::vector<double> out;
        for (int i = first; i <= last; ++i) {
            out.push_back(ranges[i] < 100 ? 0.0 : ranges[i] / 1000.0);
        }
        return out;
    }
};

struct Emulator {
    pyxemu::SensorEmulator emu;
    QString device;
    std::string failure;  // why the emulator did not start; empty once it runs
    explicit Emulator(const pyxemu::EmulatorOptions& options, const FixedScan& scan = FixedScan())
        : emu(options) {
        emu.setFixedScan(scan.ranges, scan.intensities);
        if (!emu.startPty()) {
            failure = std::string("emulator: ") + emu.what();
        }
        device = QString::fromStdString(emu.devicePath());
    }
};

pyxemu::EmulatorOptions model(const char* name) {
    pyxemu::EmulatorOptions o;
    o.model = name;
    // Far from the wrap of the sensor's 24-bit clock.
    o.clock_start = 1000;
    return o;
}

// The sensor's time stamps of scans i and 0 apart [ms], over the wrap of its
// 24-bit clock.
long sensorSpan(long from, long to) {
    return (to - from + (1L << 24)) % (1L << 24);
}

// Messages 0..n-1 are the scans the emulator sent as timestamps[offset..]:
// their host times lie as far apart as the sensor's time stamps.
void expectTimesOfTheSensor(const std::vector<Message>& messages,
                            const std::vector<long>& timestamps, std::size_t offset) {
    ASSERT_GE(timestamps.size(), offset + messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(
            messages[i].log_time - messages[0].log_time,
            static_cast<std::uint64_t>(sensorSpan(timestamps[offset], timestamps[offset + i])) *
                1000000)
            << "message " << i;
        EXPECT_EQ(messages[i].publish_time, messages[i].log_time);
        EXPECT_EQ(laserScan(messages[i].data).time_ns, messages[i].log_time);
    }
}

// The messages a Foxglove client wrote down (foxglove-client.js).
std::vector<Message> clientMessages(const std::string& path) {
    std::vector<Message> got;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no " << path;
        return got;
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        const std::uint64_t t = o.value("timestamp").toString().toULongLong();
        got.push_back({0, t, t, o.value("data").toString().toStdString()});
    }
    return got;
}

// Where in the emulator's scans (their time stamps) the run of scans that
// a client got begins: the first place whose time stamps lie as far apart
// as the client's times, every one. The size of stamps when none does.
std::size_t runOfTheSensor(const std::vector<Message>& got, const std::vector<long>& stamps) {
    auto fits = [&](std::size_t offset) {
        for (std::size_t i = 1; i < got.size(); ++i) {
            const long span = sensorSpan(stamps[offset], stamps[offset + i]);
            if (static_cast<std::uint64_t>(span) * 1000000 != got[i].log_time - got[0].log_time) {
                return false;
            }
        }
        return true;
    };
    std::size_t offset = 0;
    while (offset + got.size() <= stamps.size() && !fits(offset)) {
        ++offset;
    }
    return offset;
}

TEST(CaptureEcosystem, McapOfALiveCaptureHoldsEveryScanTheEmulatorSent) {
    const struct {
        const char* model;
        const char* mode;
        int scans;
    } cases[] = {{"PYX-K7QB", "auto", 25}, {"ZOL-M2RC", "intensity", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.mode);
        const FixedScan fixed;
        Emulator e(model(c.model), fixed);
        ASSERT_EQ(e.failure, "");
        TempDir dir;
        const std::string file = dir.file("scans.mcap");
        const std::uint64_t before = vlo::EpochClock::nowNs();
        const ToolRun run =
            runTool({"--scans", QString::number(c.scans), "--mode", c.mode, "--range", "10-700",
                     "--format", "mcap", "--output", QString::fromStdString(file), e.device});
        const std::uint64_t after = vlo::EpochClock::nowNs();
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());

        const McapContents mcap = readMcap(file);
        ASSERT_TRUE(mcap.read) << mcap.error;
        EXPECT_TRUE(mcap.complete);
        ASSERT_EQ(mcap.schemas.size(), 2);
        EXPECT_EQ(mcap.schemas[0].toObject().value("name").toString(), "foxglove.LaserScan");
        EXPECT_EQ(mcap.schemas[1].toObject().value("name").toString(), "pyx.LinkStats");
        // The scan channel's record comes with the first scan, after
        // "/diagnostics".
        ASSERT_EQ(mcap.channels.size(), 2);
        EXPECT_EQ(mcap.channels[0].toObject().value("topic").toString(), "/diagnostics");
        const QJsonObject scans = mcap.channels[1].toObject();
        EXPECT_EQ(scans.value("topic").toString(), "/scan");
        // It says where the scans lie on the sensor's steps.
        EXPECT_EQ(scans.value("metadata").toObject().value("pyx.range_first").toString(), "10");
        // The run's final snapshot at least, with every scan of the run.
        ASSERT_FALSE(mcap.diagnostics.empty());
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(mcap.diagnostics.back().data))
                      .object()
                      .value("scans")
                      .toInteger(),
                  c.scans);
        ASSERT_EQ(mcap.messages.size(), static_cast<std::size_t>(c.scans));
        ASSERT_EQ(e.emu.scansSent(), c.scans);
        const bool intensity = std::string(c.mode) == "intensity";
        for (std::size_t i = 0; i < mcap.messages.size(); ++i) {
            const LaserScan scan = laserScan(mcap.messages[i].data);
            EXPECT_EQ(mcap.messages[i].sequence, i + 1);
            EXPECT_EQ(scan.ranges, fixed.metres(10, 700)) << "message " << i;
            if (intensity) {
                ASSERT_EQ(scan.intensities.size(), scan.ranges.size());
                for (int step = 10; step <= 700; ++step) {
                    const double want = fixed.ranges[step] < 100 ? 0 : fixed.intensities[step];
                    ASSERT_EQ(scan.intensities[step - 10], want) << "step " << step;
                }
            } else {
                EXPECT_TRUE(scan.intensities.empty());
            }
        }
        EXPECT_GE(mcap.messages.front().log_time, before - kSecondNs);
        EXPECT_LE(mcap.messages.back().log_time, after + kSecondNs);
        expectTimesOfTheSensor(mcap.messages, e.emu.sentTimestamps(), 0);

        EXPECT_EQ(checkMcap(file, mcap.messages), "");
    }
}

// The sequence numbers count the sensor's scans: damaged replies leave a
// gap of their size, so a reader sees what was lost.
TEST(CaptureEcosystem, LostScansLeaveAGapInTheSequenceNumbers) {
    pyxemu::EmulatorOptions o = model("PYX-K7QB");
    o.unpaced = true;
    o.checksum_errors = 0.05;  // about one scan in five damaged
    Emulator e(o);
    TempDir dir;
    const std::string file = dir.file("lossy.mcap");
    const ToolRun run = runTool({"--scans", "40", "--range", "44-200", "--format", "mcap",
                                 "--output", QString::fromStdString(file), e.device});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QRegularExpression losses("pyx-capture: (\\d+) of \\d+ replies rejected");
    const QRegularExpressionMatch m = losses.match(run.err);
    ASSERT_TRUE(m.hasMatch()) << run.err.toStdString();
    const std::uint32_t rejected = m.captured(1).toUInt();
    // A loaded machine may also make the writer fall behind the unpaced
    // sensor: scans dropped from the controller's queue are lost as well.
    const QRegularExpressionMatch d = QRegularExpression("; (\\d+) scans dropped").match(run.err);
    const std::uint32_t dropped = d.hasMatch() ? d.captured(1).toUInt() : 0;

    const McapContents mcap = readMcap(file);
    ASSERT_TRUE(mcap.read) << mcap.error;
    ASSERT_EQ(mcap.messages.size(), 40u);
    std::uint32_t gaps = mcap.messages.front().sequence - 1;
    for (std::size_t i = 1; i < mcap.messages.size(); ++i) {
        ASSERT_GT(mcap.messages[i].sequence, mcap.messages[i - 1].sequence) << "message " << i;
        gaps += mcap.messages[i].sequence - mcap.messages[i - 1].sequence - 1;
    }
    EXPECT_GT(gaps, 0u) << "the losses show";
    // Replies rejected after the last good scan leave no gap.
    EXPECT_LE(gaps, rejected + dropped) << run.err.toStdString();
    EXPECT_EQ(mcap.messages.back().sequence, 40u + gaps);
    EXPECT_EQ(checkMcap(file, mcap.messages), "");
}

// Every compression the official reader takes, and "-": the same file down
// a pipe, which cannot seek, as into a file; a reader that goes away ends
// the run quietly.
TEST(CaptureEcosystem, McapCompressionAndStandardOutput) {
    TempDir dir;
    const QStringList recording{"--from-recording", PYX_SAMPLE_DIR, "--format", "mcap"};
    std::string zstd_file;
    for (const char* method : {"zstd", "lz4", "none"}) {
        SCOPED_TRACE(method);
        const std::string file = dir.file(std::string(method) + ".mcap");
        const ToolRun run =
            runTool(QStringList(recording) << "--mcap-compression" << method << "--output"
                                           << QString::fromStdString(file));
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        const McapContents mcap = readMcap(file);
        ASSERT_TRUE(mcap.read) << mcap.error;
        EXPECT_EQ(mcap.messages.size(), 249u);
        EXPECT_TRUE(mcap.diagnostics.empty()) << "a conversion has no link to count";
        EXPECT_EQ(
            checkMcap(file, mcap.messages, Converted, std::string(method) == "none" ? "" : method),
            "");
        if (zstd_file.empty()) {
            zstd_file = file;
        }
    }

    const std::string piped = dir.file("piped.mcap");
    const QString command =
        QString("'%1' %2 --output - | cat > '%3'")
            .arg(PYX_CAPTURE_PROGRAM, recording.join(' '), QString::fromStdString(piped));
    const ToolRun shell = runTool({"-c", command}, "/bin/sh");
    ASSERT_EQ(shell.exit_code, 0) << shell.err.toStdString();
    EXPECT_EQ(shell.err, "");
    QFile a(QString::fromStdString(zstd_file));
    QFile b(QString::fromStdString(piped));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll()) << "down a pipe the file differs";

    // More than a pipe holds: the writer waits on it when the reader leaves.
    CaptureProcess child(QStringList(recording) << "--output"
                                                << "-");
    child.readOut(100);
    child.closeOut();
    EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
    EXPECT_EQ(child.err, "");

    // A reader that leaves at any moment, also before the file's start went
    // out or while the file is finished, ends the run as quietly.
    const QString err_file = QString::fromStdString(dir.file("leaving.err"));
    for (const char* take : {"0", "1000", "240000"}) {
        SCOPED_TRACE(std::string("the reader takes ") + take + " bytes");
        const QString leaving = QString(
                                    "'%1' %2 --output - 2>'%3' | head -c %4 >/dev/null; "
                                    "exit ${PIPESTATUS[0]}")
                                    .arg(PYX_CAPTURE_PROGRAM, recording.join(' '), err_file, take);
        const ToolRun run = runTool({"-c", leaving}, "/bin/bash");
        QFile err(err_file);
        ASSERT_TRUE(err.open(QIODevice::ReadOnly));
        const QByteArray said = err.readAll();
        EXPECT_EQ(run.exit_code, 0) << said.toStdString();
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
}

// Ctrl-C, SIGTERM, the end of a counted run, a line that goes away and a
// sensor that stops answering: the file is finished each time (summary,
// footer, indexes), with the scans written so far.
TEST(CaptureEcosystem, AnMcapFileIsFinishedHoweverTheRunEnds) {
    enum End { Signal, Counted, Hangup, Stall };
    const struct {
        const char* name;
        End end;
        int signal;
        int exit_code;
    } cases[] = {{"Ctrl-C", Signal, SIGINT, 0},
                 {"SIGTERM", Signal, SIGTERM, 0},
                 {"SIGHUP: the terminal closed", Signal, SIGHUP, 0},
                 {"counted", Counted, 0, 0},
                 {"line gone", Hangup, 0, 1},
                 {"sensor silent", Stall, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emulator e(model("PYX-K7QB"));
        ASSERT_EQ(e.failure, "");
        if (c.end == Hangup) {
            e.emu.hangupAfter(12);
        } else if (c.end == Stall) {
            e.emu.stallAfter(12);
        }
        TempDir dir;
        const std::string file = dir.file("run.mcap");
        QStringList args{"--range", "44-100",   "--format",
                         "mcap",    "--output", QString::fromStdString(file),
                         e.device};
        if (c.end == Counted) {
            args << "--scans"
                 << "5";
        }
        CaptureProcess child(args);
        if (c.end == Signal) {
            ASSERT_TRUE(e.emu.waitForScans(12, kDeadline));
            child.signal(c.signal);
        }
        ASSERT_EQ(child.finish(), c.exit_code) << child.err.toStdString();
        if (c.end == Signal) {
            EXPECT_EQ(e.emu.receivedCommands().back(), "QT") << "the stream was stopped";
            EXPECT_FALSE(e.emu.streaming());
        }

        const McapContents mcap = readMcap(file);
        ASSERT_TRUE(mcap.read) << mcap.error;
        EXPECT_TRUE(mcap.complete);
        if (c.end == Counted) {
            EXPECT_EQ(mcap.messages.size(), 5u);
        } else {
            EXPECT_GE(mcap.messages.size(), 10u);
            EXPECT_LE(mcap.messages.size(), static_cast<std::size_t>(e.emu.scansSent()));
        }
        EXPECT_EQ(checkMcap(file, mcap.messages), "");
    }
}

// How many scans the chunks on the disk hold so far, from the message
// indexes of the channel "/scan": a cheap look at a file that is still being
// written, where the official reader (a Node.js start per look) would be too
// slow to wait with.
std::size_t indexedMessages(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto le = [&](std::size_t at, int size) {
        std::uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i) {
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        }
        return v;
    };
    constexpr std::size_t kMagic = 8;
    constexpr char kChannel = 0x04;
    constexpr char kMessageIndex = 0x07;
    const std::string scan_topic = "/scan";
    std::size_t count = 0;
    std::uint64_t scan_channel = 0x10000;  // none yet
    for (std::size_t at = kMagic; at + 9 <= bytes.size();) {
        const std::uint64_t length = le(at + 1, 8);
        if (length > bytes.size() - at - 9) {
            break;  // not all written yet
        }
        // A channel: id (2), schema (2), topic (length 4, its bytes).
        if (bytes[at] == kChannel && length >= 8 && le(at + 13, 4) == scan_topic.size() &&
            bytes.compare(at + 17, scan_topic.size(), scan_topic) == 0) {
            scan_channel = le(at + 9, 2);
        }
        if (bytes[at] == kMessageIndex && length >= 6 && le(at + 9, 2) == scan_channel) {
            count += le(at + 11, 4) / 16;  // channel (2), entries' bytes (4), 16 per entry
        }
        at += 9 + length;
    }
    return count;
}

// The capture's silence limit for the emulator's 600 rpm: two scan periods
// and the controller's margin of 1.8 s [ms].
constexpr int kSilenceLimitMsec = 2 * 100 + 1800;

// A capture killed where it cannot finish its file: the official reader
// still reads it, up to its last second of scans, also when the stream had
// stalled for a while before.
TEST(CaptureEcosystem, AKilledCaptureLeavesItsFileReadableUpToItsLastSecond) {
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "killed while the stream stalls" : "killed mid-stream");
        const FixedScan fixed;
        Emulator e(model("PYX-K7QB"), fixed);
        ASSERT_EQ(e.failure, "");
        constexpr int kBeforeStall = 15;
        if (stalled) {
            // Longer than the capture waits: the stream is still stalled
            // when the capture is killed or, if it is too late, gives up.
            e.emu.pauseAfter(kBeforeStall, 10 * kSilenceLimitMsec);
        }
        TempDir dir;
        const std::string file = dir.file("killed.mcap");
        CaptureProcess child({"--range", "44-100", "--format", "mcap", "--output",
                              QString::fromStdString(file), e.device});
        McapContents mcap;
        int sent = 0;
        if (stalled) {
            // Within about a second of the stall its scans are on the disk,
            // before the capture's silence limit ends the run; the kill
            // follows at once (the reference reader reads the file after).
            ASSERT_TRUE(e.emu.waitForScans(kBeforeStall, kDeadline));
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(10 * kSilenceLimitMsec);
            while (indexedMessages(file) < kBeforeStall &&
                   std::chrono::steady_clock::now() < deadline) {
                ::poll(nullptr, 0, 5);
            }
            sent = e.emu.scansSent();
            child.signal(SIGKILL);
        } else {
            ASSERT_TRUE(e.emu.waitForScans(30, kDeadline));
            child.signal(SIGKILL);
            sent = e.emu.scansSent();
        }
        EXPECT_EQ(child.finish(), -1);  // died by the signal
        mcap = readMcap(file);
        ASSERT_TRUE(mcap.read) << mcap.error;
        EXPECT_FALSE(mcap.complete);
        if (stalled) {
            EXPECT_EQ(mcap.messages.size(), static_cast<std::size_t>(sent));
        } else {
            // A second of scans at 600 rpm, and one on its way.
            EXPECT_GE(mcap.messages.size() + 11, static_cast<std::size_t>(sent));
            EXPECT_LE(mcap.messages.size(), static_cast<std::size_t>(sent));
        }
        for (std::size_t i = 0; i < mcap.messages.size(); ++i) {
            EXPECT_EQ(mcap.messages[i].sequence, i + 1);
            EXPECT_EQ(laserScan(mcap.messages[i].data).ranges, fixed.metres(44, 100));
        }
    }
}

// The official Foxglove client subscribes to pyx-capture --serve, gets
// scans at the sensor's times with the sensor's values, unsubscribes, and
// gets nothing more; the end of the run closes it cleanly.
TEST(CaptureEcosystem, TheOfficialClientGetsTheScansTheEmulatorSent) {
    const FixedScan fixed;
    Emulator e(model("PYX-K7QB"), fixed);
    ASSERT_EQ(e.failure, "");
    CaptureProcess child({"--serve", "0", "--range", "44-725", e.device});
    ASSERT_TRUE(child.waitForErr("\n")) << child.err.toStdString();
    const QString line = child.err.section('\n', 0, 0);
    ASSERT_TRUE(line.startsWith("pyx-capture: serving /scan to Foxglove at ws://127.0.0.1:"))
        << line.toStdString();
    const std::string port = line.section(':', -1).toStdString();

    constexpr int kCount = 15;
    TempDir dir;
    NodeScript client("foxglove-client.js", {port, dir.file("got.json"), std::to_string(kCount)});
    ASSERT_TRUE(client.started()) << client.what();
    ASSERT_TRUE(client.waitForLine("subscribed", kDeadline)) << client.failure();
    ASSERT_TRUE(client.waitForLine("unsubscribed", kDeadline)) << client.failure();
    // The stream goes on after the client left, longer than anything sent
    // before the unsubscribe can take to arrive (the client fails for a scan
    // later than that).
    const int sent = e.emu.scansSent();
    ASSERT_TRUE(e.emu.waitForScans(sent + 20, kDeadline));
    child.interrupt();
    EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
    EXPECT_TRUE(child.out.isEmpty());  // the server alone: nothing on standard output
    EXPECT_EQ(client.finish(kDeadline), 0) << client.failure();

    const std::vector<Message> got = clientMessages(dir.file("got.json"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    for (const Message& m : got) {
        EXPECT_EQ(laserScan(m.data).ranges, fixed.metres(44, 725));
    }
    const std::vector<long> stamps = e.emu.sentTimestamps();
    expectTimesOfTheSensor(got, stamps, runOfTheSensor(got, stamps));
    EXPECT_LE(got.back().log_time, vlo::EpochClock::nowNs());
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Next to a client that subscribes and then never reads, a reading client
// still gets every scan, the capture keeps up with the sensor, and
// pyx-capture's memory stays as it was: the stalled client's queue drops
// its oldest scans, and pyx-capture says how many.
TEST(CaptureEcosystem, AClientThatNeverReadsSlowsNeitherTheCaptureNorTheOthers) {
    const FixedScan fixed;
    pyxemu::EmulatorOptions o = model("ZOL-M2RC");
    // 200 scans a second, 12 KB each with their intensities: the stalled
    // client's socket buffers are full within seconds.
    o.scan_rpm = 12000;
    Emulator e(o, fixed);
    ASSERT_EQ(e.failure, "");
    CaptureProcess child({"--serve", "0", "--mode", "intensity", "--range", "0-1080", e.device});
    ASSERT_TRUE(child.waitForErr("\n")) << child.err.toStdString();
    const std::string port = child.err.section('\n', 0, 0).section(':', -1).toStdString();

    constexpr int kCount = 1000;
    TempDir dir;
    NodeScript client("foxglove-client.js",
                      {port, dir.file("got.json"), std::to_string(kCount), "--stall"});
    ASSERT_TRUE(client.started()) << client.what();
    ASSERT_TRUE(client.waitForLine("subscribed", kDeadline)) << client.failure();
    const long rss_before = residentKb(child.pid());
    ASSERT_TRUE(client.waitForLine("unsubscribed", kDeadline)) << client.failure();
    const long rss_after = residentKb(child.pid());
    // The stream goes on.
    const int sent = e.emu.scansSent();
    ASSERT_TRUE(e.emu.waitForScans(sent + 300, kDeadline));
    const std::vector<long> stamps = e.emu.sentTimestamps();
    child.interrupt();
    EXPECT_EQ(child.finish(), 0) << child.err.toStdString();
    EXPECT_EQ(client.finish(kDeadline), 0) << client.failure();

    const std::vector<Message> got = clientMessages(dir.file("got.json"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    for (const Message& m : got) {
        EXPECT_EQ(laserScan(m.data).ranges, fixed.metres(0, 1080));
    }
    expectTimesOfTheSensor(got, stamps, runOfTheSensor(got, stamps));
    // Nothing lost between the sensor and the server; the stalled client
    // lost scans, and is told of.
    EXPECT_FALSE(child.err.contains("replies rejected")) << child.err.toStdString();
    const QRegularExpressionMatch missed =
        QRegularExpression("fell behind missed ([0-9]+) scans in all\n").match(child.err);
    ASSERT_TRUE(missed.hasMatch()) << child.err.toStdString();
    EXPECT_GT(missed.captured(1).toLong(), 0);
    std::printf(
        "pyx-capture %ld kB resident when the clients subscribed, %ld kB after %d scans; "
        "the stalled client missed %s scans\n",
        rss_before, rss_after, kCount, missed.captured(1).toUtf8().constData());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers keep freed memory aside: their figures grow anyway.)
    EXPECT_LT(rss_after - rss_before, 8 * 1024);
#endif
}

}  // namespace
