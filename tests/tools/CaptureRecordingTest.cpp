// pyx-capture --from-recording: the committed sample recording, decoded
// without a sensor, gives exactly the scans that the viewer's replay of it
// gives; its MCAP file carries them at the recording's times; folders that
// hold no usable recording are refused with their reason; a folder of
// several sensors gives each its channel.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "MonitorChild.h"
#include "NodeScript.h"
#include "TempDir.h"
#include "WindowCalls.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/mPyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

using pyxtest::ToolRun;

const std::string kSample = PYX_SAMPLE_DIR;
constexpr int kDeadline = 60000;

// A conversion of the whole sample takes under a second, but up to a minute
// under the thread sanitizer on a busy machine: the deadline only guards
// against a hang.
ToolRun runTool(const QStringList& args) {
    return pyxtest::runTool(args, PYX_CAPTURE_PROGRAM, 180000);
}

// A scan as both sides give it: its host timestamp and the ranges of the
// requested steps.
struct Scan {
    long timestamp = 0;
    std::vector<long> ranges;
    bool operator==(const Scan& o) const { return timestamp == o.timestamp && ranges == o.ranges; }
};

std::vector<Scan> jsonScans(const QString& out) {
    std::vector<Scan> scans;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        Scan s;
        s.timestamp = static_cast<long>(o.value("timestamp").toInteger());
        for (const QJsonValue& v : o.value("ranges").toArray()) {
            s.ranges.push_back(static_cast<long>(v.toInteger()));
        }
        scans.push_back(s);
    }
    return scans;
}

// The ticks of the records of one of the sample's logs (each record a
// header line and a one-line payload), from record `from` on.
std::vector<long> recordTicks(const char* log, std::size_t from) {
    std::ifstream in(kSample + "/" + log);
    std::vector<long> ticks;
    std::size_t n = 0;
    for (std::string header, payload; std::getline(in, header) && std::getline(in, payload);) {
        if (n++ >= from) {
            ticks.push_back(std::stol(header));
        }
    }
    return ticks;
}

// The capture calls of the recorded viewer (its controller log, after the
// two records of its time-stamp synchronisation), and the scans that its
// capture thread stored (the thread log).
std::vector<long> recordedCaptureCalls() {
    return recordTicks("mPyxCtrl_0.log", 2);
}
std::vector<long> recordedScans() {
    return recordTicks("mPyxCtrl_thread_0.log", 0);
}

// In a child process (the monitor mode is process-wide): the viewer's own
// calls on the sample in play mode, as its window makes them (connect,
// settings, synchronisation, then one capture call per scan period), each
// scan written to out as "timestamp range range ...". A replay follows the
// recorded calls, so these are exactly the calls of the recording; a log
// that no longer fits them ("mismatch log: ..." on standard error) fails the
// child.
void replaySample(const std::string& out, int calls) {
    pyxtest::enterMode(nullptr, kSample);
    int argc = 2;
    const char* argv[] = {"pyxviewer", "-p", nullptr};
    QCoreApplication app(argc, const_cast<char**>(argv));
    vlo::mPyxCtrl sensor(argc, argv);
    std::ofstream file(out, std::ios::binary);
    CHILD_CHECK(sensor.connect("dummy", 115200));
    // The settings dialog loads the sensor's range, then the window applies
    // the settings.
    CHILD_CHECK(sensor.isConnected());
    const vlo::SensorParameter p = pyxtest::applyWindowSettings(sensor, 1);
    pyxtest::captureOnTimer(
        app, sensor, calls,
        [&](int n, const std::vector<long>& ranges, long timestamp) {
            if (n > 0) {
                file << timestamp;
                for (int step = p.first_step; step <= p.last_step; ++step) {
                    file << ' ' << ranges[static_cast<std::size_t>(step)];
                }
                file << '\n';
            }
        },
        [&] { sensor.disconnect(); });
    file.close();
    CHILD_CHECK(!vlo::PlaybackScheduler::object().hasLeftRecording());
    pyxtest::childExit();
}

std::vector<Scan> replayedScans(const std::string& path) {
    std::vector<Scan> scans;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Scan s;
        words >> s.timestamp;
        for (long v; words >> v;) {
            s.ranges.push_back(v);
        }
        scans.push_back(s);
    }
    return scans;
}

// Where the recording puts its tick 0 on the epoch [ns]: the connection
// log's modification time minus the tick of its last record.
std::int64_t recordingOrigin() {
    const std::string log = kSample + "/mConnection_0.log";
    struct stat st {};
    EXPECT_EQ(::stat(log.c_str(), &st), 0);
    std::ifstream in(log, std::ios::binary);
    const QRegularExpression header("^([0-9]+),-?[0-9]+( # .*)?$");
    long last = -1;
    for (std::string line; std::getline(in, line);) {
        const QRegularExpressionMatch m = header.match(QString::fromStdString(line));
        if (m.hasMatch()) {
            last = m.captured(1).toLong();
        }
    }
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec -
           static_cast<std::int64_t>(last) * 1000000;
}

// The conversion gives every scan the recorded sensor sent, in order; the
// viewer's replay gives those that the recorded viewer took. In the sample
// the viewer took every scan but the last, which came after its last
// capture call (the click on Disconnect fell between the two).
TEST(CaptureRecording, TheSampleConvertsToTheScansTheViewerReplays) {
    // The replay runs at the recorded pace: as long as the recording. (The
    // child runs this test again up to here: the folder comes down to it.)
    pyxtest::ChildFolder dir;
    const std::string replayed_file = dir.file("replayed.txt");
    const std::vector<long> calls = recordedCaptureCalls();
    EXPECT_EXIT(replaySample(replayed_file, static_cast<int>(calls.size())),
                ::testing::ExitedWithCode(0), "");
    const std::vector<Scan> replayed = replayedScans(replayed_file);

    const ToolRun run =
        runTool({"--from-recording", QString::fromStdString(kSample), "--format", "jsonl"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const std::vector<Scan> converted = jsonScans(run.out);

    const std::vector<long> stored = recordedScans();
    const auto untaken =
        std::count_if(stored.begin(), stored.end(), [&](long tick) { return tick > calls.back(); });
    ASSERT_EQ(converted.size(), stored.size());
    ASSERT_GT(replayed.size(), 200u);
    ASSERT_EQ(replayed.size() + static_cast<std::size_t>(untaken), converted.size());
    for (std::size_t i = 0; i < replayed.size(); ++i) {
        ASSERT_EQ(converted[i].timestamp, replayed[i].timestamp) << "scan " << i;
        ASSERT_EQ(converted[i].ranges, replayed[i].ranges) << "scan " << i;
    }
    std::printf(
        "the sample: %zu scans converted; the replay gives the first %zu, equal; %ld "
        "came after the recorded viewer's last capture call\n",
        converted.size(), replayed.size(), static_cast<long>(untaken));
}

TEST(CaptureRecording, TheSampleAsMcapAtTheRecordingsTimes) {
    pyxtest::TempDir dir;
    const std::string file = dir.file("sample.mcap");
    const ToolRun json =
        runTool({"--from-recording", QString::fromStdString(kSample), "--format", "jsonl"});
    const ToolRun run = runTool({"--from-recording", QString::fromStdString(kSample), "--format",
                                 "mcap", "--output", QString::fromStdString(file)});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Nothing rejected, nothing cut: every scan of the recording in both.
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const std::vector<Scan> scans = jsonScans(json.out);
    ASSERT_FALSE(scans.empty());

    const std::string read = file + ".json";
    pyxtest::NodeScript reader("read-mcap.js", {file, read});
    ASSERT_TRUE(reader.started()) << reader.what();
    ASSERT_EQ(reader.finish(kDeadline), 0) << reader.failure();
    QFile f(QString::fromStdString(read));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonArray messages = doc.value("messages").toArray();
    ASSERT_EQ(static_cast<std::size_t>(messages.size()), scans.size());
    const std::int64_t origin = recordingOrigin();
    QJsonArray expected;
    for (int i = 0; i < messages.size(); ++i) {
        const QJsonObject m = messages[i].toObject();
        const std::int64_t want = origin + static_cast<std::int64_t>(scans[i].timestamp) * 1000000;
        ASSERT_EQ(m.value("log_time").toString().toLongLong(), want) << "message " << i;
        const QJsonArray ranges = QJsonDocument::fromJson(m.value("data").toString().toUtf8())
                                      .object()
                                      .value("ranges")
                                      .toArray();
        ASSERT_EQ(static_cast<std::size_t>(ranges.size()), scans[i].ranges.size());
        for (int k = 0; k < ranges.size(); ++k) {
            const long mm = scans[i].ranges[static_cast<std::size_t>(k)];
            ASSERT_EQ(ranges[k].toDouble(), mm < 20 ? 0.0 : mm / 1000.0) << i << " " << k;
        }
        expected.append(m);
    }

    // The whole check by the official reader.
    const std::string want = file + ".expected.json";
    QFile w(QString::fromStdString(want));
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write(QJsonDocument(QJsonObject{{"topic", "/scan"},
                                      {"schema_name", "foxglove.LaserScan"},
                                      {"schema_encoding", "jsonschema"},
                                      {"message_encoding", "json"},
                                      {"max_chunk_ns", "1000000000"},
                                      {"laser_scan", true},
                                      {"compression", "zstd"},
                                      {"messages", expected}})
                .toJson());
    w.close();
    pyxtest::NodeScript check("check-mcap.js", {file, want});
    ASSERT_TRUE(check.started()) << check.what();
    EXPECT_EQ(check.finish(kDeadline), 0) << check.failure();
    std::printf("%s", check.out.c_str());
}

// A folder of two sensors (the sample as each one's logs: the folder's own
// and "pyx_2/"): the official reader finds every scan of each on its own
// channel, in time order, the first sensor's first where two are alike.
TEST(CaptureRecording, AFolderOfSeveralSensorsGivesEachItsChannel) {
    pyxtest::TempDir dir;
    const std::string folder = dir.file("two");
    for (const std::string& at : {folder, folder + "/pyx_2"}) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(at)));
        for (const char* log : {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"}) {
            ASSERT_TRUE(QFile::copy(QString::fromStdString(kSample + "/" + log),
                                    QString::fromStdString(at + "/" + log)));
        }
    }
    const ToolRun json =
        runTool({"--from-recording", QString::fromStdString(kSample), "--format", "jsonl"});
    const std::size_t scans = jsonScans(json.out).size();
    ASSERT_GT(scans, 10u);
    const std::string file = dir.file("two.mcap");
    const ToolRun run = runTool({"--from", QString::fromStdString(folder), "--format", "mcap",
                                 "--output", QString::fromStdString(file)});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const std::string read = file + ".json";
    pyxtest::NodeScript reader("read-mcap.js", {file, read});
    ASSERT_TRUE(reader.started()) << reader.what();
    ASSERT_EQ(reader.finish(kDeadline), 0) << reader.failure();
    QFile f(QString::fromStdString(read));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    std::map<int, std::string> topic_of;
    for (const QJsonValue& v : doc.value("channels").toArray()) {
        topic_of[v.toObject().value("id").toInt()] =
            v.toObject().value("topic").toString().toStdString();
    }
    std::map<std::string, std::size_t> per_topic;
    std::vector<std::string> order;
    for (const QJsonValue& v : doc.value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        const std::string topic = topic_of[m.value("channel").toInt()];
        if (topic.size() < 5 || topic.compare(topic.size() - 5, 5, "/scan") != 0) {
            continue;  // not a scan channel
        }
        ++per_topic[topic];
        order.push_back(topic);
        const QJsonObject data =
            QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object();
        ASSERT_EQ(data.value("frame_id").toString().toStdString() + "/scan", topic.substr(1));
    }
    EXPECT_EQ(per_topic,
              (std::map<std::string, std::size_t>{{"/pyx_1/scan", scans}, {"/pyx_2/scan", scans}}));
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(order[i], i % 2 == 0 ? "/pyx_1/scan" : "/pyx_2/scan") << "message " << i;
    }
}

// The first bytes of the sample's connection log, as a recording that was
// cut off there leaves it.
bool cutSample(const std::string& folder, std::size_t bytes) {
    std::ifstream in(kSample + "/mConnection_0.log", std::ios::binary);
    std::string head(bytes, '\0');
    in.read(&head[0], static_cast<std::streamsize>(bytes));
    std::ofstream(folder + "/mConnection_0.log", std::ios::binary) << head;
    std::ifstream ctrl(kSample + "/mPyxCtrl_0.log", std::ios::binary);
    std::ofstream(folder + "/mPyxCtrl_0.log", std::ios::binary) << ctrl.rdbuf();
    return in.good();
}

// A recording cut off mid-stream converts up to the cut: the scans before
// it, exactly as the whole recording gives them.
TEST(CaptureRecording, ACutRecordingConvertsUpToItsCut) {
    const ToolRun whole =
        runTool({"--from-recording", QString::fromStdString(kSample), "--format", "jsonl"});
    ASSERT_EQ(whole.exit_code, 0) << whole.err.toStdString();
    const std::vector<Scan> all = jsonScans(whole.out);
    pyxtest::TempDir dir;
    const std::string folder = dir.file("");
    ASSERT_TRUE(cutSample(folder, 5000000));
    const ToolRun cut =
        runTool({"--from-recording", QString::fromStdString(folder), "--format", "jsonl"});
    EXPECT_EQ(cut.exit_code, 0) << cut.err.toStdString();
    // The cut, and the scan it cut through, are told.
    EXPECT_TRUE(QRegularExpression("^pyx-capture: warning: the recording .*/mConnection_0.log "
                                   "cannot be read past tick [0-9]+; the scans before that are "
                                   "converted\n.*recorded replies rejected .*length 1\\)\n$")
                    .match(cut.err)
                    .hasMatch())
        << cut.err.toStdString();
    const std::vector<Scan> part = jsonScans(cut.out);
    EXPECT_GT(part.size(), all.size() / 3);
    ASSERT_LT(part.size(), all.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
}

// Folders without a usable recording: the reason, exit status 1, at once.
TEST(CaptureRecording, FoldersWithoutARecordingAreRefusedWithTheirReason) {
    pyxtest::TempDir dir;
    const std::string empty = dir.file("empty");
    const std::string fifo = dir.file("fifo");
    const std::string nothing = dir.file("nothing");
    const std::string early = dir.file("early");
    for (const std::string& f : {empty, fifo, nothing, early}) {
        ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
    }
    ASSERT_EQ(::mkfifo((fifo + "/mConnection_0.log").c_str(), 0600), 0);
    std::ofstream(nothing + "/mConnection_0.log");
    ASSERT_TRUE(cutSample(early, 1200));  // within the answer to "PP"
    const struct {
        std::string folder;
        std::string text;
    } cases[] = {
        {empty, "cannot decode the recording in " + empty + ": open log file: " + empty +
                    "/mConnection_0.log: No such file or directory\n"},
        {fifo, "open log file: " + fifo + "/mConnection_0.log: not a regular file (a FIFO)\n"},
        {nothing, nothing + "/mConnection_0.log holds no record\n"},
        {early, "the recording ends before the link to the sensor was up (the recording " + early +
                    "/mConnection_0.log cannot be read past tick 1216)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const ToolRun run = runTool({"--from-recording", QString::fromStdString(c.folder)});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.endsWith(QString::fromStdString(c.text))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

}  // namespace
