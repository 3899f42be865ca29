// pyx-capture --from FILE: MCAP files of the official writer (both
// profiles) and of pyx-capture itself, converted to the other outputs, cut
// to a time range and a channel; cut-off and wrong files as a user meets
// them; our own capture file cut at its chunks.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CaptureProcess.h"
#include "OfficialMcapFile.h"
#include "TempDir.h"
#include "TypicalParameter.h"
#include "foxglove/McapScanSink.h"
#include "mcap/ByteSource.h"
#include "mcap/McapScanIndex.h"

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
        {{"--from", q(kSample), "--topic", "/front"},
         2,
         "a recording holds its sensors' scans, on no topic"},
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

// Our own capture file cut off where a killed capture or a full disk leaves
// it: before any chunk, inside one, right after one, with the summary cut.
// The reader gives every scan of the whole chunks in order and tells the
// cut once; pyx-capture writes those scans and says it on one line, exit 1
// when nothing was whole.
TEST(CaptureFromCutMcap, WhatIsWholeIsReadAndTheCutToldOnce) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const auto profile : {vlo::McapScanFile::Foxglove, vlo::McapScanFile::Ros2}) {
        SCOPED_TRACE(profile == vlo::McapScanFile::Ros2 ? "ros2" : "foxglove");
        // 200 scans 25 ms apart: five chunks of a second. Where each chunk
        // ended, with the scans whole up to there.
        const std::string whole = dir.file("whole.mcap");
        std::vector<std::pair<std::uint64_t, std::size_t>> ends;
        {
            vlo::McapScanSink sink;
            ASSERT_TRUE(sink.open(whole, profile)) << sink.what();
            for (std::size_t i = 0; i < 200; ++i) {
                auto scan = std::make_shared<vlo::Scan>();
                scan->geometry = pyxtest::typicalGeometry();
                scan->settings.first_step = 44;
                scan->settings.last_step = 725;
                scan->sequence = i + 1;
                scan->host_time_ns = 1700000000000000000 + static_cast<std::int64_t>(i) * 25000000;
                scan->ranges.assign(726, 1000 + static_cast<long>(i));
                const std::uint64_t before = sink.bytesWritten();
                sink.onScan(scan);
                if (sink.bytesWritten() != before) {
                    ends.push_back({sink.bytesWritten(), i});
                }
            }
            ASSERT_TRUE(sink.close()) << sink.what();
        }
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        // The first jump is the channel's record, then one per chunk.
        ASSERT_EQ(ends.size(), 5u);
        ASSERT_EQ(ends[0].second, 0u);

        struct Cut {
            const char* where;
            std::uint64_t size;
            std::size_t scans;  // whole
        };
        const std::vector<Cut> cuts = {
            {"in the header", 20, 0},
            {"before any chunk", ends[0].first, 0},
            {"inside the first chunk", ends[0].first + 300, 0},
            {"right after the first chunk", ends[1].first, ends[1].second},
            {"inside the third chunk", ends[2].first + 300, ends[2].second},
            {"inside the last chunk", ends[4].first + 300, ends[4].second},
            {"in the summary", bytes.size() - 40, 200},
        };
        for (const Cut& c : cuts) {
            SCOPED_TRACE(c.where);
            vlo::MemoryByteSource source(bytes.data(), c.size);
            vlo::McapScanIndex index;
            if (index.open(&source)) {
                ASSERT_EQ(index.size(), c.scans);
                for (std::size_t i = 0; i < index.size(); ++i) {
                    const vlo::ScanPtr scan = index.scan(i);
                    ASSERT_TRUE(scan) << i;
                    ASSERT_EQ(scan->sequence, i + 1);
                    ASSERT_EQ(scan->ranges[44], 1000 + static_cast<long>(i));
                }
                EXPECT_EQ(index.damage().code, vlo::McapStatus::Truncated) << index.damage().what;
            } else {
                EXPECT_EQ(c.scans, 0u) << index.status().what;
            }

            const std::string cut = dir.file("cut.mcap");
            std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, c.size);
            const ToolRun run = runTool({"--from", q(cut), "--format", "jsonl"});
            EXPECT_EQ(run.exit_code, c.scans > 0 ? 0 : 1) << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            const std::vector<JsonScan> scans = jsonScans(run.out);
            ASSERT_EQ(scans.size(), c.scans) << run.err.toStdString();
            for (std::size_t i = 0; i < scans.size(); ++i) {
                ASSERT_EQ(scans[i].scan, static_cast<long>(i + 1));
            }
        }
    }
}

}  // namespace
