#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "monitor/PlaybackScheduler.h"
#include "system/qt/LockGuard.h"
#include "system/qt/ticks.h"

namespace {

using vlo::PlaybackScheduler;
using Waiter = PlaybackScheduler::Waiter;

// Bounds a wait that would otherwise hang; a passing wait ends as soon as its event comes.
constexpr auto kDeadline = std::chrono::seconds(20);

// A registered waiter may have no thread in waitReleased yet, so cases poll this to know that the
// reader really sleeps.
bool isAsleep(Waiter& w) {
    vlo::LockGuard guard(w.lock);
    return w.condition.isWaiting();
}

// Stays 0 until the entry is released. A fresh scheduler numbers its releases from 1, so the
// values give the order without comparing the wake-up times of threads.
unsigned long releaseNumber(Waiter& w) {
    vlo::LockGuard guard(w.lock);
    return w.release_number;
}

// Polls until condition holds or the deadline passes.
template <typename Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(PlaybackScheduler, ReleasesInTickOrderAndEqualTicksInRegistrationOrder) {
    PlaybackScheduler scheduler;
    Waiter late, first300, second300;
    const long now = vlo::ticks();
    // All three are registered from this thread before a reader starts, which fixes the
    // registration order. The latest tick goes first, so a plain first-in, first-out queue would
    // fail.
    ASSERT_TRUE(scheduler.registerWait(late, now + 500));
    ASSERT_TRUE(scheduler.registerWait(first300, now + 300));
    ASSERT_TRUE(scheduler.registerWait(second300, now + 300));

    std::vector<std::future<long>> woken;
    for (Waiter* w : {&late, &first300, &second300}) {
        woken.push_back(std::async(std::launch::async, [&scheduler, w] {
            EXPECT_TRUE(scheduler.waitReleased(*w));
            return vlo::ticks();
        }));
    }
    for (auto& f : woken) {
        ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    }
    EXPECT_GE(woken[0].get(), now + 500);
    EXPECT_GE(woken[1].get(), now + 300);
    EXPECT_GE(woken[2].get(), now + 300);
    // Registered as late, first300, second300, but numbered 3, 1, 2: the tick decides, then the
    // registration order.
    EXPECT_EQ(releaseNumber(first300), 1u);
    EXPECT_EQ(releaseNumber(second300), 2u);
    EXPECT_EQ(releaseNumber(late), 3u);
}

// Released at the first moment the tick is reached, timed on the nanosecond
// reading of the clock: never before it.
TEST(PlaybackScheduler, NoReaderIsReleasedBeforeItsTickOnTheNanosecondClock) {
    PlaybackScheduler scheduler;
    std::vector<std::future<bool>> woken;
    std::vector<Waiter> waiters(12);
    const long now = vlo::ticks();
    for (std::size_t i = 0; i < waiters.size(); ++i) {
        // Ticks run from now + 2 to now + 35 in steps of 3, since the last index is 11.
        const long tick = now + 2 + static_cast<long>(i) * 3;
        woken.push_back(std::async(std::launch::async, [&scheduler, &waiters, i, tick] {
            const bool released = scheduler.sleepUntil(waiters[i], tick);
            // A tick is a millisecond: tick 40 needs a reading of at least 40,000,000 ns, so a
            // release even a fraction of a tick early fails.
            return released && vlo::ticksNsec() >= static_cast<long long>(tick) * 1000000;
        }));
    }
    for (std::size_t i = 0; i < woken.size(); ++i) {
        ASSERT_EQ(woken[i].wait_for(kDeadline), std::future_status::ready);
        EXPECT_TRUE(woken[i].get()) << "reader " << i;
    }
}

std::atomic<long> g_clock{0};
long testClock() {
    return g_clock.load();
}

// A paused replay's clock stands: a reader whose tick the clock passes
// meanwhile stays asleep, and after resume() the ticks come the pause later.
TEST(PlaybackScheduler, PauseHoldsTheClockAndResumeRunsOnFromWhereItStood) {
    g_clock = 1000;
    PlaybackScheduler scheduler(&testClock);
    Waiter w;
    auto f = std::async(std::launch::async, [&] { return scheduler.sleepUntil(w, 1100); });
    ASSERT_TRUE(eventually([&] { return isAsleep(w); }));
    scheduler.pause();
    scheduler.pause();
    EXPECT_TRUE(scheduler.isPaused());
    g_clock = 5000;
    EXPECT_EQ(scheduler.now(), 1000);
    // The worker has had its chances: several passes' worth of registrations.
    for (int i = 0; i < 3; ++i) {
        Waiter other;
        ASSERT_TRUE(scheduler.registerWait(other, 1050));
        scheduler.cancel(other);
    }
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(releaseNumber(w), 0u);

    scheduler.resume();
    scheduler.resume();
    EXPECT_FALSE(scheduler.isPaused());
    EXPECT_EQ(scheduler.now(), 1000);
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    g_clock = 5100;  // 1100 on the replay's clock
    ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(f.get());
    EXPECT_EQ(scheduler.now(), 1100);
}

// On the real clock a reader sleeps to its own tick and releases itself:
// a pause holds it all the same, and the release comes the pause later.
TEST(PlaybackScheduler, PauseHoldsAReaderThatSleepsToItsOwnTick) {
    PlaybackScheduler scheduler;
    Waiter w;
    const long tick = vlo::ticks() + 40;
    auto f = std::async(std::launch::async, [&] {
        return scheduler.sleepUntil(w, tick) ? vlo::ticksNsec() : -1LL;  // the release
    });
    ASSERT_TRUE(eventually([&] { return isAsleep(w); }));
    scheduler.pause();
    const long long paused_at = vlo::ticksNsec();
    ASSERT_TRUE(eventually([&] { return vlo::ticks() >= tick + 60; }));
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(releaseNumber(w), 0u);
    const long long held = vlo::ticksNsec() - paused_at;  // no longer than the pause
    scheduler.resume();
    ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    EXPECT_GE(f.get(), tick * 1000000LL + held);
}

// Closing a paused replay releases its readers as abandoned.
TEST(PlaybackScheduler, TerminateReleasesAPausedReplay) {
    PlaybackScheduler scheduler;
    scheduler.pause();
    Waiter w;
    auto f = std::async(std::launch::async,
                        [&] { return scheduler.sleepUntil(w, vlo::ticks() - 1000); });
    ASSERT_TRUE(eventually([&] { return isAsleep(w); }));
    scheduler.terminate();
    ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(f.get());
}

TEST(PlaybackScheduler, PastTickIsReleasedOnceItsReaderSleeps) {
    PlaybackScheduler scheduler;
    Waiter w;
    auto f = std::async(std::launch::async,
                        [&] { return scheduler.sleepUntil(w, vlo::ticks() - 1000); });
    ASSERT_EQ(f.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(f.get());
}

TEST(PlaybackScheduler, ReaderNotYetAsleepHoldsBackTheEntriesBehindIt) {
    PlaybackScheduler scheduler;
    Waiter front, behind;
    const long now = vlo::ticks();
    // Both ticks have already passed, and front sorts first with no thread asleep on it, so what
    // holds behind back is the order alone.
    ASSERT_TRUE(scheduler.registerWait(front, now - 10));
    ASSERT_TRUE(scheduler.registerWait(behind, now - 5));
    auto behind_done =
        std::async(std::launch::async, [&] { return scheduler.waitReleased(behind); });
    ASSERT_TRUE(eventually([&] { return isAsleep(behind); }));
    // Both entries are due and the one behind sleeps; give the worker many
    // passes in which it must not release it.
    const long asleep_at = vlo::ticks();
    ASSERT_TRUE(eventually([&] { return vlo::ticks() >= asleep_at + 30; }));
    EXPECT_EQ(releaseNumber(behind), 0u);
    EXPECT_TRUE(isAsleep(behind));

    auto front_done = std::async(std::launch::async, [&] { return scheduler.waitReleased(front); });
    ASSERT_EQ(front_done.wait_for(kDeadline), std::future_status::ready);
    ASSERT_EQ(behind_done.wait_for(kDeadline), std::future_status::ready);
    EXPECT_TRUE(front_done.get());
    EXPECT_TRUE(behind_done.get());
    EXPECT_EQ(releaseNumber(front), 1u);
    EXPECT_EQ(releaseNumber(behind), 2u);
}

TEST(PlaybackScheduler, TerminateWakesEveryReaderAndRefusesLaterRegistrations) {
    PlaybackScheduler scheduler;
    Waiter asleep[3];
    Waiter not_yet_asleep;
    // An hour ahead, so that within the test's deadline the tick cannot be what ends a wait.
    const long far = vlo::ticks() + 3600 * 1000;
    std::vector<std::future<bool>> results;
    for (Waiter& w : asleep) {
        ASSERT_TRUE(scheduler.registerWait(w, far));
        results.push_back(
            std::async(std::launch::async, [&] { return scheduler.waitReleased(w); }));
    }
    ASSERT_TRUE(scheduler.registerWait(not_yet_asleep, far));
    for (Waiter& w : asleep) {
        ASSERT_TRUE(eventually([&] { return isAsleep(w); }));
    }
    scheduler.terminate();
    for (auto& r : results) {
        ASSERT_EQ(r.wait_for(kDeadline), std::future_status::ready);
        EXPECT_FALSE(r.get());
    }
    // Released before it slept: its wait must not block.
    EXPECT_FALSE(scheduler.waitReleased(not_yet_asleep));

    Waiter later;
    EXPECT_FALSE(scheduler.registerWait(later, vlo::ticks()));
    EXPECT_FALSE(scheduler.waitReleased(later));
    EXPECT_TRUE(scheduler.isTerminated());
    scheduler.terminate();  // a second time does nothing
}

TEST(PlaybackScheduler, CancelWakesOnlyThatReader) {
    PlaybackScheduler scheduler;
    Waiter cancelled, other;
    const long now = vlo::ticks();
    ASSERT_TRUE(scheduler.registerWait(cancelled, now + 3600 * 1000));
    auto c = std::async(std::launch::async, [&] { return scheduler.waitReleased(cancelled); });
    ASSERT_TRUE(eventually([&] { return isAsleep(cancelled); }));
    scheduler.cancel(cancelled);
    ASSERT_EQ(c.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(c.get());
    // Cancelling lasts: the same waiter is refused even for a tick that is due, while the
    // scheduler still serves another one.
    EXPECT_FALSE(scheduler.registerWait(cancelled, now));
    EXPECT_TRUE(scheduler.sleepUntil(other, now));
}

// Many readers going to sleep on ticks that are due at once or within a few
// milliseconds: a wake-up that fell between a reader's marking itself as
// waiting and its sleep would leave that reader asleep for good.
TEST(PlaybackScheduler, HandOverUnderStressLosesNoWakeUp) {
    PlaybackScheduler scheduler;
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> done{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            // One Waiter serves all rounds of its thread, so a release must leave it fit to be
            // registered again.
            Waiter w;
            for (int i = 0; i < kRounds; ++i) {
                // The offset cycles through -1, 0 and 1: thread 0 asks for the previous tick in
                // round 0, the current one in round 1 and the next in round 2.
                if (!scheduler.sleepUntil(w, vlo::ticks() + (i + t) % 3 - 1)) {
                    return;
                }
                done.fetch_add(1);
            }
        });
    }
    const bool finished = eventually([&] { return done.load() == kThreads * kRounds; });
    scheduler.terminate();  // frees any reader left behind, so the joins end
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_TRUE(finished) << done.load() << " of " << kThreads * kRounds << " waits ended";
}

}  // namespace
