// The MCAP sink shared by several sources at once, as pyx-capture's
// capture loops share it (one per sensor, each on its own thread): every
// scan of each reaches the file whole, on its sensor's channel, in the
// order of its source. Run under TSan as well.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NodeScript.h"
#include "TempDir.h"
#include "foxglove/McapScanSink.h"
#include "scan/ScanSource.h"

namespace {

// Runs three ThreadSources against one McapScanSink and then checks the closed file through a Node
// script. Each scan carries its number twice, as its sequence and in its ranges, so a scan that is
// mixed with another shows up. The order of calls matters: sinks are added before the threads
// start, the threads are joined before the sink is removed, and the sink is closed before the file
// is read.
constexpr int kScans = 300;

// Publishes kScans scans of one sensor from a thread of its own, as fast
// as the sinks take them.
class ThreadSource : public vlo::ScanSource {
public:
    explicit ThreadSource(std::string sensor_id) : sensor_id_(std::move(sensor_id)) {}
    // Destroying a std::thread that is still joinable ends the program, so the join must also
    // happen when a failed assertion leaves the test early.
    ~ThreadSource() override { stop(); }
    bool start() override {
        // The thread uses this object, which must therefore stay at its address until the join;
        // the test holds the sources by unique_ptr, so a growing vector does not move them.
        thread_ = std::thread([this] {
            for (int i = 1; i <= kScans; ++i) {
                // A new scan each round, because the sinks receive a shared pointer and the
                // previous scan must not change under them.
                auto scan = std::make_shared<vlo::Scan>();
                scan->sensor_id = sensor_id_;
                scan->sequence = static_cast<std::uint64_t>(i);
                // Scans are 25 ms apart, and all sources use the same times, so scan i of each
                // sensor has an equal time stamp.
                scan->host_time_ns = 1700000000000000000LL + i * 25000000LL;
                scan->geometry.min_distance = 20;
                scan->geometry.max_distance = 5600;
                scan->geometry.steps_per_revolution = 1024;
                scan->geometry.last_step = 63;
                scan->settings.last_step = 63;
                // Scan 5 has 1005 mm at each of its 64 steps, which reads back as 1.005 m.
                scan->ranges.assign(64, 1000 + i);
                publish(scan);
            }
            publishEnd(vlo::ScanFailure());
        });
        return true;
    }
    // Waits for the loop to run out rather than interrupting it, so all kScans scans are
    // published. The check for joinable lets the destructor call it again.
    void stop() override {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    const std::string sensor_id_;
    std::thread thread_;
};

TEST(SharedMcapSink, ScansOfSeveralSourcesAtOnceReachTheFileWholeOnTheirChannels) {
    pyxtest::TempDir dir;
    const std::string file = dir.file("shared.mcap");
    const std::vector<vlo::SensorFrame> frames = {
        {"pyx_1", "/pyx_1/scan", "pyx_1", vlo::SensorPose(200, 0, 0)},
        {"pyx_2", "/pyx_2/scan", "pyx_2", vlo::SensorPose(-200, 0, 180)},
        {"pyx_3", "/pyx_3/scan", "pyx_3", vlo::SensorPose(0, 150, 90)},
    };
    vlo::McapScanSink sink;
    ASSERT_TRUE(
        sink.open(file, vlo::McapScanFile::Foxglove, vlo::ChunkCompression::Zstd, "laser", frames))
        << sink.what();
    // Declared after the sink and so destroyed before it: the threads are joined while the sink
    // still exists.
    std::vector<std::unique_ptr<ThreadSource>> sources;
    for (const auto& f : frames) {
        sources.push_back(std::make_unique<ThreadSource>(f.sensor_id));
        sources.back()->addSink(&sink);
    }
    // All threads are started before the first is joined; otherwise the sources would run one
    // after another and never share the sink.
    for (auto& s : sources) {
        s->start();
    }
    for (auto& s : sources) {
        s->stop();
        s->removeSink(&sink);
    }
    ASSERT_FALSE(sink.failed()) << sink.what();
    ASSERT_TRUE(sink.close()) << sink.what();

    const std::string out = file + ".read.json";
    pyxtest::NodeScript node("read-mcap.js", {file, out});
    ASSERT_TRUE(node.started()) << node.what();
    ASSERT_EQ(node.finish(60000), 0) << node.err;
    QFile f(QString::fromStdString(out));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_TRUE(doc.value("complete").toBool());
    // Messages name their channel by id only, so the topic is looked up here.
    std::map<int, std::string> topic_of;
    for (const QJsonValue& v : doc.value("channels").toArray()) {
        topic_of[v.toObject().value("id").toInt()] =
            v.toObject().value("topic").toString().toStdString();
    }
    std::map<std::string, std::vector<std::uint32_t>> sequences;
    for (const QJsonValue& v : doc.value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        const std::string topic = topic_of[m.value("channel").toInt()];
        // The payload is JSON text inside a JSON string and needs a second parse.
        const QJsonObject data =
            QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object();
        if (topic == "/tf") {
            continue;
        }
        const std::uint32_t sequence = static_cast<std::uint32_t>(m.value("sequence").toInteger());
        sequences[topic].push_back(sequence);
        EXPECT_EQ("/" + data.value("frame_id").toString().toStdString() + "/scan", topic);
        EXPECT_DOUBLE_EQ(data.value("ranges").toArray()[10].toDouble(), (1000 + sequence) / 1000.0)
            << topic << " " << sequence;
    }
    for (const auto& fr : frames) {
        const std::vector<std::uint32_t>& got = sequences[fr.topic];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kScans)) << fr.topic;
        // Expecting exactly 1 to 300 in file order rules out lost, repeated and reordered scans.
        for (int i = 0; i < kScans; ++i) {
            EXPECT_EQ(got[static_cast<std::size_t>(i)], static_cast<std::uint32_t>(i + 1))
                << fr.topic;
        }
    }
}

}  // namespace
