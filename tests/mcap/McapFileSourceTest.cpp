// The MCAP file as a source of the scan seam: the order of several
// channels, seeking with the history a view needs, steps, pause, the end
// and the loop. Waits are on what the sink received, never on time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "OfficialMcapFile.h"
#include "TempDir.h"
#include "mcap/McapFileSource.h"
#include "scan/ScanSink.h"
#include "scan/SpooledSource.h"

namespace {

using pyxtest::TempDir;
using vlo::McapFileSource;

// What a sink was told, in order: "scan /a 3" (topic, sequence),
// "discontinuity /a", "end".
class RecordingSink : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        add("scan " + scan->sensor_id + " " + std::to_string(scan->sequence));
    }
    void onDiscontinuity(const std::string& id) override { add("discontinuity " + id); }
    void onEnd(const vlo::ScanFailure&) override { add("end"); }

    // Waits until at least count events came (a hang fails after 30 s).
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(events_);
        return out;
    }

private:
    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    std::mutex mutex_;  // guards events_
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class McapFileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        pyxtest::OfficialMcapPlan plan;
        plan.compression = "zstd";
        plan.topics = {"/a", "/b"};
        plan.scans = pyxtest::officialScans(20, 2);  // /a 1, /b 1, /a 2, ... 25 ms apart
        file_ = dir_.file("two.mcap");
        ASSERT_EQ(pyxtest::writeOfficialMcap(plan, file_), "");
        first_ns_ = static_cast<std::int64_t>(plan.scans[0].log_time);
    }
    TempDir dir_;
    std::string file_;
    std::int64_t first_ns_ = 0;
};

TEST_F(McapFileSourceTest, PlaysEveryChannelInTimeOrderToTheEnd) {
    McapFileSource::Options options;
    options.as_fast_as_possible = true;
    McapFileSource source(file_, options);
    RecordingSink sink;
    source.addSink(&sink);
    ASSERT_TRUE(source.open()) << source.failure().what;
    EXPECT_EQ(source.scanCount(), 20u);
    EXPECT_EQ(source.endTimeNs() - source.startTimeNs(), 19 * 25000000LL);
    ASSERT_TRUE(source.start());
    const std::vector<std::string> events = sink.waitFor(21);
    source.stop();
    ASSERT_EQ(events.size(), 21u);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(events[k],
                  std::string("scan ") + (k % 2 ? "/b " : "/a ") + std::to_string(k / 2 + 1));
    }
    EXPECT_EQ(events[20], "end");
    EXPECT_TRUE(source.atEnd());
    EXPECT_EQ(source.scanNumber(), 20u);
    EXPECT_FALSE(source.failure().failed());
}

TEST_F(McapFileSourceTest, SeekDeliversTheHistoryAndTheScanAtOnceWhilePaused) {
    McapFileSource::Options options;
    options.topic = "/a";
    options.history = 3;
    McapFileSource source(file_, options);
    RecordingSink sink;
    source.addSink(&sink);
    ASSERT_TRUE(source.open()) << source.failure().what;
    source.setPaused(true);
    ASSERT_TRUE(source.start());
    // /a 7 is at 12 x 25 ms; a time just after it finds it.
    ASSERT_TRUE(source.seek(first_ns_ + 12 * 25000000LL + 1000));
    EXPECT_EQ(sink.waitFor(5), (std::vector<std::string>{"discontinuity /a", "scan /a 4",
                                                         "scan /a 5", "scan /a 6", "scan /a 7"}));
    sink.take();
    EXPECT_EQ(source.scanNumber(), 7u);
    EXPECT_EQ(source.positionNs(), first_ns_ + 12 * 25000000LL);

    ASSERT_TRUE(source.step(1));
    EXPECT_EQ(sink.waitFor(1), (std::vector<std::string>{"scan /a 8"}));
    sink.take();
    ASSERT_TRUE(source.step(-5));
    EXPECT_EQ(sink.waitFor(4), (std::vector<std::string>{"discontinuity /a", "scan /a 1",
                                                         "scan /a 2", "scan /a 3"}));
    sink.take();
    // Before the first scan: the first scan, without history.
    ASSERT_TRUE(source.seek(-1));
    EXPECT_EQ(sink.waitFor(2), (std::vector<std::string>{"discontinuity /a", "scan /a 1"}));
    sink.take();
    ASSERT_TRUE(source.seekIndex(1000));
    EXPECT_EQ(sink.waitFor(5).back(), "scan /a 10");
    EXPECT_EQ(source.scanNumber(), 10u);
    source.stop();
    EXPECT_EQ(sink.take().back(), "end");
}

// The history after a seek holds each sensor's own scans, also those of a
// sensor that went quiet long before: /b sends only the file's first three.
TEST_F(McapFileSourceTest, SeekHistoryHoldsEachSensorsScans) {
    pyxtest::OfficialMcapPlan plan;
    plan.topics = {"/a", "/b"};
    plan.scans = pyxtest::officialScans(20, 1);
    std::uint32_t sequences[2] = {0, 0};
    for (std::size_t i = 0; i < plan.scans.size(); ++i) {
        plan.scans[i].topic = i < 3 ? 1 : 0;
        plan.scans[i].sequence = ++sequences[plan.scans[i].topic];
    }
    const std::string file = dir_.file("quiet.mcap");
    ASSERT_EQ(pyxtest::writeOfficialMcap(plan, file), "");
    McapFileSource::Options options;
    options.history = 3;
    McapFileSource source(file, options);
    RecordingSink sink;
    source.addSink(&sink);
    ASSERT_TRUE(source.open()) << source.failure().what;
    source.setPaused(true);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(source.seekIndex(19));
    EXPECT_EQ(sink.waitFor(9),
              (std::vector<std::string>{"discontinuity /a", "discontinuity /b", "scan /b 1",
                                        "scan /b 2", "scan /b 3", "scan /a 14", "scan /a 15",
                                        "scan /a 16", "scan /a 17"}));
    sink.take();
    // A step goes to the next scan of either sensor, back across them too.
    ASSERT_TRUE(source.seekIndex(1));
    EXPECT_EQ(sink.waitFor(4), (std::vector<std::string>{"discontinuity /a", "discontinuity /b",
                                                         "scan /b 1", "scan /b 2"}));
    sink.take();
    ASSERT_TRUE(source.step(2));
    EXPECT_EQ(sink.waitFor(6).back(), "scan /a 1");
    EXPECT_EQ(source.scanNumber(), 4u);
    source.stop();
}

TEST_F(McapFileSourceTest, PlaysAtItsPaceAndLoops) {
    McapFileSource::Options options;
    options.topic = "/b";
    options.history = 0;
    options.loop = true;
    options.rate = 10;  // 50 ms between scans of /b: 5 ms
    McapFileSource source(file_, options);
    RecordingSink sink;
    source.addSink(&sink);
    ASSERT_TRUE(source.open()) << source.failure().what;
    EXPECT_EQ(source.rate(), 10.0);
    ASSERT_TRUE(source.start());
    const std::vector<std::string> events = sink.waitFor(12);
    ASSERT_GE(events.size(), 12u);
    EXPECT_EQ(events[0], "scan /b 1");
    EXPECT_EQ(events[9], "scan /b 10");
    EXPECT_EQ(events[10], "discontinuity /b");
    EXPECT_EQ(events[11], "scan /b 1");
    source.setPaused(true);
    EXPECT_TRUE(source.paused());
    source.stop();
    EXPECT_EQ(sink.take().back(), "end");
    EXPECT_FALSE(source.setRate(100) && source.rate() != 10.0);
}

// A source that can only run to its end (here the file as fast as
// possible, as a recording is decoded) made seekable by the spool.
TEST_F(McapFileSourceTest, ARunToTheEndBecomesSeekableSpooled) {
    McapFileSource::Options fast;
    fast.as_fast_as_possible = true;
    McapFileSource inner(file_, fast);
    vlo::ScanPlayer::Options options;
    options.history = 2;
    vlo::SpooledSource source(inner, options);
    RecordingSink sink;
    source.addSink(&sink);
    ASSERT_TRUE(source.open()) << source.failure().what;
    EXPECT_EQ(source.damage(), "");
    EXPECT_EQ(source.scanCount(), 20u);
    EXPECT_EQ(source.durationNs(), 19 * 25000000LL);
    source.setPaused(true);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(source.seekIndex(9));  // /b 5, after two scans of each sensor
    EXPECT_EQ(sink.waitFor(7),
              (std::vector<std::string>{"discontinuity /a", "discontinuity /b", "scan /b 3",
                                        "scan /a 4", "scan /b 4", "scan /a 5", "scan /b 5"}));
    source.stop();

    McapFileSource missing(dir_.file("none.mcap"), fast);
    vlo::SpooledSource nothing(missing, options);
    EXPECT_FALSE(nothing.open());
    EXPECT_NE(nothing.failure().what.find("none.mcap"), std::string::npos);
}

TEST(McapFileSource, SaysWhyAFileCannotBePlayed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    McapFileSource missing(dir.file("none.mcap"));
    EXPECT_FALSE(missing.start());
    EXPECT_EQ(missing.failure().reason, vlo::ScanFailure::Other);
    EXPECT_NE(missing.failure().what.find("No such file"), std::string::npos)
        << missing.failure().what;
}

}  // namespace
