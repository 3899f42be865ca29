// A recording folder of several sensors decoded as one source: the committed
// sample recording stands for each sensor's logs (the folder itself and
// "pyx_2/"), so every sensor's scans are known and alike in time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "monitor/RecordingCapture.h"
#include "monitor/SessionRecordingCapture.h"
#include "scan/ScanSink.h"

namespace {

const char* const kLogs[] = {"mPyxCtrl_0.log", "mPyxCtrl_thread_0.log", "mConnection_0.log"};

// Every scan, in the order delivered, and how the delivery ended.
class Kept : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        scans.push_back(scan);
        if (interrupt_after > 0 && scans.size() == interrupt_after && interrupt) {
            interrupt();
        }
    }
    void onLinkStats(const vlo::LinkStats& stats) override { stats_of.push_back(stats.sensor_id); }
    void onEnd(const vlo::ScanFailure& failure) override { end = failure; }
    std::map<std::string, std::size_t> counts() const {
        std::map<std::string, std::size_t> n;
        for (const auto& s : scans) {
            ++n[s->sensor_id];
        }
        return n;
    }

    std::vector<vlo::ScanPtr> scans;
    std::vector<std::string> stats_of;
    vlo::ScanFailure end{vlo::ScanFailure::Other, "no end"};
    std::size_t interrupt_after = 0;
    std::function<void()> interrupt;
};

class SessionRecordingCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_NO_FATAL_FAILURE(copySample(dir_.path()));
        ASSERT_NO_FATAL_FAILURE(copySample(dir_.filePath("pyx_2")));
        // Not a further sensor: no recording in it, or not a sensor's name.
        ASSERT_TRUE(QDir(dir_.path()).mkpath("pyx_3"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("pyx_x"));
        ASSERT_NO_FATAL_FAILURE(copySample(dir_.filePath("notes")));
        vlo::RecordingCapture one(QStringLiteral(PYX_SAMPLE_DIR).toStdString(), nullptr);
        Kept kept;
        one.addSink(&kept);
        ASSERT_TRUE(one.open()) << one.what();
        ASSERT_TRUE(one.start());
        sample_ = kept.scans;
        ASSERT_GT(sample_.size(), 10u);
    }
    static void copySample(const QString& to) {
        ASSERT_TRUE(QDir().mkpath(to));
        for (const char* log : kLogs) {
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(PYX_SAMPLE_DIR "/") + log, QDir(to).filePath(log)));
        }
    }
    std::string folder() const { return dir_.path().toStdString(); }

    QTemporaryDir dir_;
    std::vector<vlo::ScanPtr> sample_;  // one sensor's scans
};

// Both sensors' scans, each named, in time order on the first sensor's
// clock (the first sensor's first where two are alike), each sensor's last
// link stats, then the end.
TEST_F(SessionRecordingCaptureTest, DeliversEverySensorInTimeOrder) {
    EXPECT_EQ(vlo::SessionRecordingCapture::furtherSensors(folder()),
              std::vector<std::string>({"pyx_2"}));
    vlo::SessionRecordingCapture capture(folder(), nullptr);
    Kept kept;
    capture.addSink(&kept);
    ASSERT_TRUE(capture.open()) << capture.what();
    EXPECT_EQ(capture.sensors(), std::vector<std::string>({"pyx_1", "pyx_2"}));
    ASSERT_TRUE(capture.start());
    EXPECT_FALSE(kept.end.failed()) << kept.end.what;
    EXPECT_EQ(kept.counts(), (std::map<std::string, std::size_t>{{"pyx_1", sample_.size()},
                                                                 {"pyx_2", sample_.size()}}));
    EXPECT_EQ(capture.published(), static_cast<long>(2 * sample_.size()));
    for (std::size_t i = 0; i < kept.scans.size(); ++i) {
        const vlo::Scan& s = *kept.scans[i];
        const vlo::Scan& recorded = *sample_[i / 2];
        ASSERT_EQ(s.sensor_id, i % 2 == 0 ? "pyx_1" : "pyx_2") << i;
        ASSERT_EQ(s.sensor_time_ms, recorded.sensor_time_ms) << i;
        ASSERT_EQ(s.ranges, recorded.ranges) << i;
        ASSERT_EQ(s.host_time_ns,
                  static_cast<std::int64_t>(capture.originNs()) + s.sensor_time_ms * 1000000)
            << i;
    }
    EXPECT_EQ(kept.stats_of, std::vector<std::string>({"pyx_1", "pyx_2"}));
}

// A limit counts per sensor; an interrupt ends the delivery at once.
TEST_F(SessionRecordingCaptureTest, LimitsPerSensorAndEndsWhenInterrupted) {
    {
        vlo::SessionRecordingCapture capture(folder(), nullptr);
        Kept kept;
        capture.addSink(&kept);
        capture.setLimit(4, nullptr);  // also before open()
        ASSERT_TRUE(capture.open()) << capture.what();
        ASSERT_TRUE(capture.start());
        EXPECT_EQ(kept.counts(), (std::map<std::string, std::size_t>{{"pyx_1", 4}, {"pyx_2", 4}}));
    }
    vlo::SessionRecordingCapture capture(folder(), nullptr);
    Kept kept;
    kept.interrupt_after = 3;
    kept.interrupt = [&capture] { capture.interrupt(); };
    capture.addSink(&kept);
    ASSERT_TRUE(capture.open()) << capture.what();
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(kept.scans.size(), 3u);
    EXPECT_EQ(kept.end.reason, vlo::ScanFailure::Interrupted);
}

// A further sensor's logs that cannot be read: the folder does not open,
// and the reason names the sensor.
TEST_F(SessionRecordingCaptureTest, AFurtherSensorThatCannotBeReadIsNamed) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath("pyx_4"));
    QFile empty(dir_.filePath("pyx_4/mConnection_0.log"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    vlo::SessionRecordingCapture capture(folder(), nullptr);
    ASSERT_FALSE(capture.open());
    EXPECT_EQ(std::string(capture.what()).rfind("pyx_4: ", 0), 0u) << capture.what();
}

}  // namespace
