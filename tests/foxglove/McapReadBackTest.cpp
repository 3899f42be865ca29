// A capture from the sensor emulator into an MCAP file, in both profiles,
// read back: every scan as it was live, step for step (its first step, the
// geometry, the settings, ranges and intensities), because the channel's
// metadata keeps what a LaserScan message has no field for; the official
// reader takes the file and sees that metadata.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>
#include <vector>

#include "NodeScript.h"
#include "SensorEmulator.h"
#include "TempDir.h"
#include "foxglove/McapScanSink.h"
#include "mcap/McapScanIndex.h"
#include "sensor/CaptureLoop.h"
#include "sensor/PyxCtrl.h"
#include "sensor/PyxCtrlControl.h"

namespace {

using vlo::ScanSettings;

struct Recorder : vlo::ScanSink {
    std::vector<vlo::ScanPtr> scans;
    void onScan(const vlo::ScanPtr& scan) override { scans.push_back(scan); }
};

// The value a range reads back as: a measurement as it was; the error codes
// the emulator is given here (below the minimum distance) as both profiles
// carry them, 0.
long readBack(const vlo::ScanGeometry& g, long mm) {
    return g.measures(mm) ? mm : 0;
}

// The official reader's view of the file's channels: topic -> metadata.
std::map<std::string, QJsonObject> officialChannels(const std::string& file) {
    std::map<std::string, QJsonObject> channels;
    const std::string out = file + ".read.json";
    pyxtest::NodeScript node("read-mcap.js", {file, out});
    EXPECT_TRUE(node.started()) << node.what();
    EXPECT_EQ(node.finish(60000), 0) << node.err;
    QFile f(QString::fromStdString(out));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no " << out;
        return channels;
    }
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_TRUE(doc.value("complete").toBool());
    for (const QJsonValue& v : doc.value("channels").toArray()) {
        const QJsonObject c = v.toObject();
        channels[c.value("topic").toString().toStdString()] = c.value("metadata").toObject();
    }
    return channels;
}

TEST(McapReadBack, ScansReadBackAsTheyWereLiveStepForStep) {
    struct Case {
        const char* name;
        vlo::McapScanFile::Profile profile;
        ScanSettings::Mode mode;
        int first, last, cluster, skips;
    };
    const Case cases[] = {
        {"foxglove, intensity", vlo::McapScanFile::Foxglove, ScanSettings::Intensity, 44, 725, 1,
         0},
        {"ros2, a part in clusters with a skip", vlo::McapScanFile::Ros2, ScanSettings::Stream, 100,
         601, 3, 1},
        {"foxglove, single scans of a part", vlo::McapScanFile::Foxglove, ScanSettings::Single, 300,
         400, 2, 0},
    };
    pyxtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pyxemu::SensorEmulator emu;  // PYX-K7QB: first step 44, front 384 of 1024
        ASSERT_TRUE(emu.startPty()) << emu.what();
        std::vector<long> ranges(726, 0);
        std::vector<long> levels(726, 0);
        for (int step = 0; step < 726; ++step) {
            ranges[step] = step % 50 == 7 ? 3 : 500 + 7 * step;  // 3: an error code
            levels[step] = 100 + step;
        }
        emu.setFixedScan(ranges, levels);
        vlo::PyxCtrl ctrl;
        ASSERT_TRUE(ctrl.connect(emu.devicePath().c_str(), 115200)) << ctrl.what();
        vlo::PyxCtrlControl control(ctrl);
        ctrl.setCaptureMode(c.mode == ScanSettings::Single      ? vlo::ManualCapture
                            : c.mode == ScanSettings::Intensity ? vlo::IntensityCapture
                                                                : vlo::AutoCapture);
        ctrl.setCaptureRange(c.first, c.last);
        ctrl.setLineGroup(c.cluster);
        ctrl.setFrameSkips(c.skips);
        vlo::CaptureLoop::Options o;
        o.settings.mode = c.mode;
        o.settings.first_step = c.first;
        o.settings.last_step = c.last;
        o.settings.cluster = c.cluster;
        o.settings.frame_skips = c.skips;
        o.scans_wanted = 6;

        const std::string file = dir.file("capture" + std::to_string(&c - cases) + ".mcap");
        vlo::McapScanSink sink;
        ASSERT_TRUE(sink.open(file, c.profile)) << sink.what();
        Recorder live;
        vlo::CaptureLoop loop(control, o);
        loop.addSink(&live);
        loop.addSink(&sink);
        const vlo::ScanFailure end = loop.run();
        ASSERT_EQ(end.reason, vlo::ScanFailure::None) << end.what;
        ASSERT_TRUE(sink.close()) << sink.what();
        ASSERT_EQ(live.scans.size(), 6u);

        vlo::McapScanIndex index;
        ASSERT_TRUE(index.open(file)) << index.status().what;
        ASSERT_EQ(index.size(), live.scans.size());
        for (std::size_t i = 0; i < index.size(); ++i) {
            SCOPED_TRACE("scan " + std::to_string(i));
            const vlo::Scan& want = *live.scans[i];
            std::string why;
            const vlo::ScanPtr got = index.scan(i, &why);
            ASSERT_TRUE(got) << why;
            EXPECT_EQ(got->sequence, want.sequence);
            EXPECT_EQ(got->host_time_ns, want.host_time_ns);
            EXPECT_EQ(got->geometry, want.geometry);
            EXPECT_EQ(got->geometry.first_step, 44);
            EXPECT_EQ(got->settings, want.settings);
            // Every step of the sensor; beyond the requested range 0, also
            // where a last cluster ran past it live (no message holds that).
            const std::size_t steps = static_cast<std::size_t>(want.geometry.stepCount());
            ASSERT_EQ(got->ranges.size(), steps);
            ASSERT_EQ(got->intensities.size(), want.hasIntensities() ? steps : 0u);
            for (std::size_t step = 0; step < steps; ++step) {
                const bool sent = step <= static_cast<std::size_t>(want.settings.last_step) &&
                                  step < want.ranges.size();
                ASSERT_EQ(got->ranges[step], sent ? readBack(want.geometry, want.ranges[step]) : 0)
                    << "step " << step;
                if (want.hasIntensities()) {
                    ASSERT_EQ(got->intensities[step], sent ? want.intensities[step] : 0)
                        << "step " << step;
                }
            }
        }

        // The official reader reads the file whole and sees the description.
        const std::map<std::string, QJsonObject> channels = officialChannels(file);
        ASSERT_EQ(channels.count("/scan"), 1u);
        const QJsonObject meta = channels.at("/scan");
        EXPECT_EQ(meta.value("pyx.first_step").toString(), "44");
        EXPECT_EQ(meta.value("pyx.steps_per_revolution").toString(), "1024");
        EXPECT_EQ(meta.value("pyx.model").toString().toStdString(), live.scans[0]->geometry.model);
        EXPECT_EQ(meta.value("pyx.cluster").toString(), QString::number(c.cluster));
    }
}

}  // namespace
