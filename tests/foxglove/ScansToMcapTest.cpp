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

#include "McapCheck.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "foxglove/EpochClock.h"
#include "foxglove/LaserScanEncoder.h"
#include "mcap/McapWriter.h"
#include "sensor/PyxCtrl.h"
#include "sensor/scanGeometryOf.h"
#include "system/qt/ticks.h"

namespace {

constexpr int kWait = 5000;
constexpr int kDeadline = 60000;

using Written = pyxtest::McapMessage;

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

    const vlo::LaserScanEncoder encoder(vlo::scanGeometryOf(p), "pyx");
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
        Written w{static_cast<std::uint32_t>(written.size() + 1), t, t,
                  encoder.encode(t, ranges, p.first_step, p.last_step)};
        ASSERT_TRUE(writer.write(channel, w.sequence, t, t, w.data)) << writer.what();
        written.push_back(std::move(w));
    }
    ctrl.stopCapture();
    ASSERT_TRUE(writer.close()) << writer.what();

    // The scans' times are the host's, near now.
    const std::uint64_t now = vlo::EpochClock::nowNs();
    EXPECT_LT(now - written.front().log_time, 60000000000ull);
    EXPECT_GE(written.back().log_time, written.front().log_time);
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

    EXPECT_EQ(pyxtest::checkMcapFile(
                  path, {"/scan", vlo::LaserScanEncoder::SchemaName, chunk_ns, true, "", ""},
                  written, kDeadline),
              "");
}

}  // namespace
