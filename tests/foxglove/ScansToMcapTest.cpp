// Scans from the sensor emulator, through the controller, the LaserScan
// message and the MCAP writer, read back by the official reader
// (tests/interop/check-mcap.js): as many scans as the emulator sent, at the
// times they came, with the ranges it sent.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "NodeScript.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "foxglove/EpochClock.h"
#include "foxglove/LaserScanEncoder.h"
#include "mcap/McapWriter.h"
#include "sensor/PyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

constexpr int kWait = 5000;
constexpr int kDeadline = 60000;

struct Written {
    std::uint32_t sequence;
    std::uint64_t time_ns;
    std::string data;
};

bool writeExpected(const std::string& path, const std::vector<Written>& messages,
                   std::int64_t chunk_ns) {
    QJsonArray list;
    for (const Written& m : messages) {
        list.append(QJsonObject{{"sequence", static_cast<qint64>(m.sequence)},
                                {"log_time", QString::number(m.time_ns)},
                                {"publish_time", QString::number(m.time_ns)},
                                {"data", QString::fromStdString(m.data)}});
    }
    const QJsonObject doc{{"topic", "/scan"},
                          {"schema_name", vlo::LaserScanEncoder::SchemaName},
                          {"schema_encoding", vlo::LaserScanEncoder::SchemaEncoding},
                          {"message_encoding", vlo::LaserScanEncoder::MessageEncoding},
                          {"max_chunk_ns", QString::number(chunk_ns)},
                          {"laser_scan", true},
                          {"messages", list}};
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(doc).toJson()) > 0;
}

TEST(ScansToMcap, TheOfficialReaderGetsEveryScanTheEmulatorSent) {
    // Paced: one scan per revolution, so the scans' times span several
    // chunks.
    pyxemu::SensorEmulator emu;
    ASSERT_TRUE(emu.startPty()) << emu.what();
    vlo::PyxCtrl ctrl;
    ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
    ASSERT_TRUE(ctrl.syncTimestamp(vlo::ticks())) << ctrl.what();
    const vlo::SensorParameter p = ctrl.parameter();

    // Known ranges with error codes among them; each scan is told apart by
    // one step that carries the scan's number.
    std::vector<long> fixed(static_cast<std::size_t>(p.last_step) + 1, 1500);
    for (std::size_t i = 0; i < fixed.size(); i += 7) {
        fixed[i] = 3;  // an error code: below min_distance
    }
    emu.setFixedScan(fixed);
    ctrl.setCaptureMode(vlo::AutoCapture);

    const std::int64_t chunk_ns = 300000000;  // several chunks from a short capture
    vlo::McapWriter::Options options;
    options.chunk_duration_ns = chunk_ns;
    pyxtest::TempDir dir;
    const std::string path = dir.file("scans.mcap");
    vlo::McapWriter writer;
    ASSERT_TRUE(writer.open(path, options)) << writer.what();
    const std::uint16_t schema =
        writer.addSchema(vlo::LaserScanEncoder::SchemaName, vlo::LaserScanEncoder::SchemaEncoding,
                         vlo::LaserScanEncoder::schema());
    const std::uint16_t channel =
        writer.addChannel(schema, "/scan", vlo::LaserScanEncoder::MessageEncoding);
    ASSERT_NE(channel, 0) << writer.what();

    const vlo::LaserScanEncoder encoder(p, "pyx");
    const vlo::EpochClock clock;
    std::vector<Written> written;
    std::vector<long> ranges;
    long timestamp = 0;
    while (written.size() < 15) {
        int n = ctrl.capture(ranges, &timestamp);
        if (n == 0 && ctrl.waitForScan(kWait) == 1) {
            n = ctrl.capture(ranges, &timestamp);
        }
        ASSERT_GT(n, 0) << "scan " << written.size() << ": " << ctrl.what();
        ASSERT_EQ(ranges.size(), fixed.size());
        ASSERT_TRUE(
            std::equal(ranges.begin() + p.first_step, ranges.end(), fixed.begin() + p.first_step));
        const std::uint64_t t = clock.toEpochNs(timestamp);
        Written w{static_cast<std::uint32_t>(written.size() + 1), t,
                  encoder.encode(t, ranges, p.first_step, p.last_step)};
        ASSERT_TRUE(writer.write(channel, w.sequence, t, t, w.data)) << writer.what();
        written.push_back(std::move(w));
    }
    ctrl.stopCapture();
    ASSERT_TRUE(writer.close()) << writer.what();

    // The scans' times are the host's, near now.
    const std::uint64_t now = vlo::EpochClock::nowNs();
    EXPECT_LT(now - written.front().time_ns, 60000000000ull);
    EXPECT_GE(written.back().time_ns, written.front().time_ns);
    // Error codes became 0 m, the rest 1.5 m, one per step first to last.
    const QJsonArray first = QJsonDocument::fromJson(QByteArray::fromStdString(written[0].data))
                                 .object()
                                 .value("ranges")
                                 .toArray();
    ASSERT_EQ(first.size(), p.last_step - p.first_step + 1);
    for (int step = p.first_step; step <= p.last_step; ++step) {
        const double want = fixed[static_cast<std::size_t>(step)] < p.min_distance ? 0.0 : 1.5;
        ASSERT_EQ(first[step - p.first_step].toDouble(), want) << "step " << step;
    }

    const std::string expected = path + ".json";
    ASSERT_TRUE(writeExpected(expected, written, chunk_ns));
    pyxtest::NodeScript node("check-mcap.js", {path, expected});
    ASSERT_TRUE(node.started()) << node.what();
    EXPECT_EQ(node.finish(kDeadline), 0) << node.err << node.out;
    std::printf("%s", node.out.c_str());
}

}  // namespace
