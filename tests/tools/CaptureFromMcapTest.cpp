// pyx-capture --from FILE: MCAP files of the official writer (both
// profiles) and of pyx-capture itself, converted to the other outputs, cut
// to a time range and a channel; cut-off and wrong files as a user meets
// them.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CaptureProcess.h"
#include "OfficialMcapFile.h"
#include "TempDir.h"

namespace {

using pyxtest::TempDir;
using pyxtest::ToolRun;

const std::string kSample = PYX_SAMPLE_DIR;

ToolRun runTool(const QStringList& args) {
    return pyxtest::runTool(args, PYX_CAPTURE_PROGRAM, 120000);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

struct JsonScan {
    long scan = 0;
    long timestamp = 0;
    std::vector<long> ranges;
    std::vector<long> intensities;
};

std::vector<JsonScan> jsonScans(const QString& out) {
    std::vector<JsonScan> scans;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        JsonScan s;
        s.scan = static_cast<long>(o.value("scan").toInteger());
        s.timestamp = static_cast<long>(o.value("timestamp").toInteger());
        for (const QJsonValue& v : o.value("ranges").toArray()) {
            s.ranges.push_back(static_cast<long>(v.toInteger()));
        }
        for (const QJsonValue& v : o.value("intensities").toArray()) {
            s.intensities.push_back(static_cast<long>(v.toInteger()));
        }
        scans.push_back(s);
    }
    return scans;
}

class CaptureFromMcap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        plan_.profile = "ros2";
        plan_.compression = "zstd";
        plan_.topics = {"/front", "/rear"};
        plan_.scans = pyxtest::officialScans(80, 2);  // 40 a topic, 50 ms apart on each
        file_ = dir_.file("ros2.mcap");
        ASSERT_EQ(pyxtest::writeOfficialMcap(plan_, file_), "");
    }
    TempDir dir_;
    pyxtest::OfficialMcapPlan plan_;
    std::string file_;
};

TEST_F(CaptureFromMcap, ConvertsAChannelsTimeRangeValueForValue) {
    // /rear's scans from 0.5 s to 1 s after its first: its scans 11 to 21.
    const ToolRun run = runTool({"--from", q(file_), "--topic", "/rear", "--format", "jsonl",
                                 "--start", "0.5", "--end", "1"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const std::vector<JsonScan> scans = jsonScans(run.out);
    ASSERT_EQ(scans.size(), 11u);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const pyxtest::OfficialScan& want = plan_.scans[2 * (i + 10) + 1];
        EXPECT_EQ(scans[i].scan, static_cast<long>(i + 1));
        EXPECT_EQ(scans[i].timestamp, static_cast<long>(500 + 50 * i));
        ASSERT_EQ(scans[i].ranges.size(), want.ranges.size());
        for (std::size_t k = 0; k < want.ranges.size(); ++k) {
            const float m = static_cast<float>(want.ranges[k]);
            // Beyond range_max the no-echo code 1; below range_min and NaN 0.
            const long mm = m > 30.0f                    ? 1
                            : std::isnan(m) || m < 0.02f ? 0
                                                         : std::lround(m * 1000.0);
            ASSERT_EQ(scans[i].ranges[k], mm) << "scan " << i << " value " << k;
            ASSERT_EQ(scans[i].intensities[k], std::lround(want.intensities[k]));
        }
    }
}

// The viewer's recording to MCAP and back: the same ranges, also after the
// official reader's round trip through our own writer.
TEST_F(CaptureFromMcap, RecordingToMcapAndBackKeepsEveryScan) {
    const ToolRun direct = runTool({"--from", q(kSample), "--format", "jsonl"});
    ASSERT_EQ(direct.exit_code, 0) << direct.err.toStdString();
    const std::string mcap = dir_.file("sample.mcap");
    const ToolRun to_mcap =
        runTool({"--from-recording", q(kSample), "--format", "mcap", "--output", q(mcap)});
    ASSERT_EQ(to_mcap.exit_code, 0) << to_mcap.err.toStdString();
    const ToolRun back = runTool({"--from", q(mcap), "--format", "jsonl"});
    ASSERT_EQ(back.exit_code, 0) << back.err.toStdString();
    EXPECT_TRUE(back.err.isEmpty()) << back.err.toStdString();
    const std::vector<JsonScan> a = jsonScans(direct.out);
    const std::vector<JsonScan> b = jsonScans(back.out);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].ranges.size(), b[i].ranges.size()) << i;
        for (std::size_t k = 0; k < a[i].ranges.size(); ++k) {
            // The file carries the sensor's error codes (below its minimum
            // distance, 20 mm) as 0.
            const long want = a[i].ranges[k] < 20 ? 0 : a[i].ranges[k];
            ASSERT_EQ(b[i].ranges[k], want) << "scan " << i << " value " << k;
        }
        // Times from the first scan, as the recording's were from its start.
        EXPECT_NEAR(b[i].timestamp, a[i].timestamp - a[0].timestamp, 1) << i;
    }
}

// --topic all: every channel in log-time order, each line naming its
// channel (the two share one frame, which tells them apart no more).
TEST_F(CaptureFromMcap, TopicAllReadsEveryChannel) {
    const ToolRun run = runTool({"--from", q(file_), "--topic", "all", "--format", "jsonl"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    std::vector<std::string> sensors;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        sensors.push_back(QJsonDocument::fromJson(line.toUtf8())
                              .object()
                              .value("sensor")
                              .toString()
                              .toStdString());
    }
    ASSERT_EQ(sensors.size(), plan_.scans.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        EXPECT_EQ(sensors[i], plan_.topics[static_cast<std::size_t>(plan_.scans[i].topic)]) << i;
    }
}

TEST_F(CaptureFromMcap, DamagedAndWrongFilesSayWhy) {
    std::ifstream in(file_, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string cut = dir_.file("cut.mcap");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const std::string stub = dir_.file("stub.mcap");
    std::ofstream(stub, std::ios::binary) << bytes.substr(0, 60);
    const std::string text = dir_.file("text.mcap");
    std::ofstream(text) << "no mcap\n";

    struct Case {
        QStringList args;
        int status;
        const char* err;  // on standard error
    };
    const std::vector<Case> cases = {
        {{"--from", q(file_)}, 2, "several scan channels: choose one with --topic (/front (40"},
        {{"--from", q(file_)}, 2, "or all of them with --topic all"},
        {{"--from", q(file_), "--topic", "/top"}, 2, "no scan channel \"/top\"; it has /front"},
        {{"--from", q(cut), "--topic", "/front"}, 0, "cut off"},
        {{"--from", q(stub), "--topic", "/front"}, 1, "cannot read"},
        {{"--from", q(text)}, 1, "cannot decode the recording"},
        {{"--from", q(file_), "--start", "2", "--end", "1"}, 2, "lies before --start"},
        {{"--start", "1", "/dev/null"}, 2, "--start needs --from"},
        {{"--from", q(kSample), "--topic", "/front"}, 2, "a recording holds one sensor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exit_code, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        // One line says it.
        EXPECT_LE(run.err.count('\n'), 2) << run.err.toStdString();
    }
    // The cut file's whole part is written.
    const ToolRun run = runTool({"--from", q(cut), "--topic", "/front", "--format", "jsonl"});
    const std::vector<JsonScan> scans = jsonScans(run.out);
    EXPECT_GT(scans.size(), 5u);
    EXPECT_LT(scans.size(), 40u);
}

}  // namespace
