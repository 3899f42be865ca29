/*
 * Checks the step and angle arithmetic of a scanner, the delivery of scans from a source to its
 * sinks, and the queue that parts a producer from a slower consumer. The source in these tests has
 * no device: the test calls its publishing methods, and they pass one shared scan to the
 * registered sinks on the calling thread. The queue is driven directly through its sink methods
 * and emptied with take(). Sinks are registered as plain pointers, so they have to be removed
 * before they are destroyed while a source still delivers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "TypicalParameter.h"
#include "scan/ScanGeometry.h"
#include "scan/ScanQueue.h"
#include "scan/ScanSink.h"
#include "scan/ScanSource.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using pyxtest::typicalGeometry;

TEST(ScanGeometry, StepsAndAnglesRoundTripWithinTheDataSteps) {
    const vlo::ScanGeometry g = typicalGeometry();
    EXPECT_DOUBLE_EQ(g.stepToRadian(384), 0.0);
    // 256 of 1024 steps are a quarter turn.
    EXPECT_DOUBLE_EQ(g.stepToRadian(384 + 256), kPi / 2);
    EXPECT_DOUBLE_EQ(g.angleIncrement(), 2 * kPi / 1024);
    for (int step = g.first_step; step <= g.last_step; ++step) {
        // Half a step in, so that truncation lands on the step itself.
        const double a =
            g.stepToRadian(step) + (step >= g.front_step ? 0.5 : -0.5) * g.angleIncrement();
        // Truncation runs towards the front step, which is why the half step changes sign there.
        // Step 383 lies at -1 increments; -1.5 truncates to -1 and gives 383, whereas -0.5 would
        // give 0 and thus 384.
        ASSERT_EQ(g.radianToStep(a), step) << step;
    }
    // The count runs from step 0 and not from the first data step: 725 + 1.
    EXPECT_EQ(g.stepCount(), 726);
    // 600 turns a minute are 10 a second, so 100 ms each.
    EXPECT_EQ(g.scanPeriodMsec(), 100);
    EXPECT_DOUBLE_EQ(g.stepTimeSec(), 0.1 / 1024);
    EXPECT_TRUE(g.usable());
    EXPECT_DOUBLE_EQ(g.blindSectorStart(), g.stepToRadian(725));
    // A full turn is added so that the end lies above the start and the sector can be walked
    // upwards across the back.
    EXPECT_DOUBLE_EQ(g.blindSectorEnd(), g.stepToRadian(44) + 2 * kPi);
}

TEST(ScanGeometry, EveryInputIsDefinedAndNonsenseIsNotUsable) {
    struct Case {
        const char* name;
        int spr, first, last, rpm;
    };
    const Case cases[] = {
        {"no resolution", 0, 44, 725, 600},
        {"first after last", 1024, 800, 725, 600},
        {"negative first", 1024, -5, 725, 600},
        {"last beyond a turn", 1024, 0, 1024, 600},
        {"stopped motor", 1024, 44, 725, 0},
        {"negative everything", -1, -9, -3, -600},
        {"the largest last step", 1024, 0, std::numeric_limits<std::int32_t>::max(), 600},
    };
    for (const Case& c : cases) {
        vlo::ScanGeometry g = typicalGeometry();
        g.steps_per_revolution = c.spr;
        g.first_step = c.first;
        g.last_step = c.last;
        g.scan_rpm = c.rpm;
        SCOPED_TRACE(c.name);
        for (double a : {0.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
            // Converting NaN, an infinity or 1e300 to int is undefined behaviour in C++, so
            // radianToStep() has to catch them before it converts.
            const int step = g.radianToStep(a);
            EXPECT_GE(step, 0);
            // With a negative last step both bounds together leave just step 0.
            EXPECT_LE(step, std::max(0, c.last));
        }
        EXPECT_GE(g.stepCount(), 0);
        // At 0 rpm the period would be a division by zero; at least 1 ms comes back.
        EXPECT_GE(g.scanPeriodMsec(), 1);
        EXPECT_GE(g.stepTimeSec(), 0.0);
        EXPECT_GE(g.angleIncrement(), 0.0);
        if (c.spr == 1024 && c.first == 44 && c.last == 725) {
            continue;  // the stopped motor alone keeps a usable layout
        }
        EXPECT_FALSE(g.usable());
        EXPECT_EQ(g.blindSectorStart(), 0.0);
    }
}

TEST(ScanGeometry, OnlyRangesBetweenTheLimitsMeasure) {
    const vlo::ScanGeometry g = typicalGeometry();
    EXPECT_FALSE(g.measures(0));
    // Both range limits are excluded, so 20 and 5600 don't measure while 21 and 5599 do. The first
    // data step, in contrast, is included.
    EXPECT_FALSE(g.measures(20));
    EXPECT_TRUE(g.measures(21));
    EXPECT_TRUE(g.measures(5599));
    EXPECT_FALSE(g.measures(5600));
    EXPECT_TRUE(g.carriesData(44));
    EXPECT_FALSE(g.carriesData(43));
    EXPECT_FALSE(g.carriesData(726));
}

// A source driven by the test: it publishes on whatever thread calls it.
class TestSource : public vlo::ScanSource {
public:
    bool start() override { return true; }
    void stop() override {}
    using ScanSource::publish;
    using ScanSource::publishDiscontinuity;
    using ScanSource::publishEnd;
};

class CountingSink : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        // Calls into one sink never overlap: a second thread inside trips this.
        EXPECT_FALSE(inside_.exchange(true));
        last = scan->sequence;
        ++scans;
        inside_ = false;
    }
    void onDiscontinuity(const std::string&) override { ++discontinuities; }
    void onEnd(const vlo::ScanFailure& f) override { end = f; }

    // Atomic because the removal test polls it while another thread delivers. The plain members
    // rely on calls into a sink not overlapping, and are read after delivery on the same thread.
    std::atomic<int> scans{0};
    std::uint64_t last = 0;
    int discontinuities = 0;
    vlo::ScanFailure end;

private:
    std::atomic<bool> inside_{false};
};

vlo::ScanPtr scanNumber(std::uint64_t n) {
    auto s = std::make_shared<vlo::Scan>();
    s->sequence = n;
    s->ranges.assign(1081, static_cast<long>(n));
    return s;
}

TEST(ScanSource, EverySinkGetsTheSameScanWithoutACopy) {
    TestSource source;
    CountingSink a;
    CountingSink b;
    source.addSink(&a);
    source.addSink(&b);
    source.addSink(&a);  // twice is once
    source.addSink(nullptr);
    const vlo::ScanPtr scan = scanNumber(7);
    source.publish(scan);
    source.publish(nullptr);
    // The double registration of a brings one call, and the null scan and null sink bring none.
    EXPECT_EQ(a.scans, 1);
    EXPECT_EQ(b.scans, 1);
    EXPECT_EQ(a.last, 7u);
    // Just the test's own pointer is left, so neither the source nor a sink still holds the scan
    // once publish() has returned.
    EXPECT_EQ(scan.use_count(), 1) << "a sink kept a copy it did not ask for";

    source.publishDiscontinuity("pyx_1");
    source.publishEnd({vlo::ScanFailure::SensorSilent, "no good scan within 2000 ms"});
    EXPECT_EQ(b.discontinuities, 1);
    EXPECT_EQ(b.end.reason, vlo::ScanFailure::SensorSilent);
    // The source keeps the failure it published, so it can be asked for later without a sink.
    EXPECT_EQ(source.failure().what, "no good scan within 2000 ms");
}

TEST(ScanSource, ARemovedSinkIsNeverCalledAgainEvenWhileTheSourceDelivers) {
    TestSource source;
    CountingSink stays;
    source.addSink(&stays);
    std::atomic<bool> go{true};
    std::thread deliver([&] {
        for (std::uint64_t n = 1; go; ++n) {
            source.publish(scanNumber(n));
        }
    });
    // Until sinks came and went while scans were flowing.
    for (int round = 0; round < 200 || stays.scans < 100; ++round) {
        // At least 200 rounds are run, and more until 100 scans have arrived, so a publishing
        // thread that starts late still overlaps with the adding and removing.
        auto passing = std::make_unique<CountingSink>();
        source.addSink(passing.get());
        // removeSink() must not return while a delivery into this sink is still running, because
        // the sink is destroyed on the next line.
        source.removeSink(passing.get());
        passing.reset();  // ASan catches a call into it after removal
    }
    go = false;
    // The thread uses source and stays by reference, so it has to be finished before they go out
    // of scope.
    deliver.join();
}

TEST(ScanQueue, ASlowConsumerLosesTheOldestAndTheCountSaysHowMany) {
    vlo::ScanQueue queue(4);
    for (std::uint64_t n = 1; n <= 10; ++n) {
        queue.onScan(scanNumber(n));
    }
    EXPECT_EQ(queue.size(), 4u);
    // Ten scans into four places: 1 to 6 are pushed out, 7 to 10 remain.
    EXPECT_EQ(queue.droppedScans(), 6u);
    vlo::ScanPtr s;
    ASSERT_TRUE(queue.take(s, 0));
    EXPECT_EQ(s->sequence, 7u);
    // The end doesn't empty the queue. The scans 8, 9 and 10 can still be taken, and only then
    // does take() return false.
    queue.onEnd({vlo::ScanFailure::LinkLost, "device disconnected."});
    std::vector<std::uint64_t> rest;
    while (queue.take(s, 0)) {
        rest.push_back(s->sequence);
    }
    EXPECT_EQ(rest, (std::vector<std::uint64_t>{8, 9, 10}));
    EXPECT_TRUE(queue.ended());
    EXPECT_EQ(queue.endFailure().reason, vlo::ScanFailure::LinkLost);
    queue.onScan(scanNumber(11));
    EXPECT_FALSE(queue.take(s, 0)) << "a scan after the end was queued";
}

TEST(ScanQueue, AWaitingConsumerWakesForAScanAndForTheEnd) {
    vlo::ScanQueue queue(2);
    vlo::ScanPtr got;
    // The -1 waits without a time limit, and got is read after the join. The scan may come before
    // or after the consumer starts to wait; both orders have to work.
    std::thread consumer([&] { EXPECT_TRUE(queue.take(got, -1)); });
    queue.onScan(scanNumber(3));
    consumer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sequence, 3u);

    // With 60 s allowed, a prompt return has to come from close(), which counts as an end even
    // without onEnd().
    std::thread waiter([&] { EXPECT_FALSE(queue.take(got, 60000)); });
    queue.close();
    waiter.join();  // a lost wake-up hangs here until the test's own timeout
    EXPECT_TRUE(queue.ended());
    EXPECT_FALSE(queue.take(got, 0));
}

}  // namespace
