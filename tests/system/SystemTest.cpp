#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "system/qt/ConditionVariable.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"
#include "system/qt/Thread.h"
#include "system/qt/delay.h"
#include "system/qt/ticks.h"

namespace {

// ticks() keeps its origin for the whole process, so the first call is
// checked in a fresh process of its own: the result does not depend on which
// tests ran before (--gtest_shuffle, --gtest_repeat).
void checkFirstTicksAndExit() {
    int failures = 0;
    if (vlo::ticks() != 0) {
        ++failures;
    }
    QElapsedTimer timer;
    timer.start();
    vlo::delay(50);
    const long t = vlo::ticks();
    if (t < 50 || t > timer.elapsed() + 1) {
        failures += 2;
    }
    std::exit(failures);
}

TEST(Ticks, FirstCallIsZeroAndLaterCallsGrow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkFirstTicksAndExit(), ::testing::ExitedWithCode(0), "")
        << "exit 1: the first call was not 0; 2: a later call did not follow the clock";
}

TEST(Ticks, ConcurrentCallersAgreeAndNeverGoBack) {
    std::atomic<bool> went_back{false};
    auto reader = [&] {
        long last = vlo::ticks();
        for (int i = 0; i < 20000; ++i) {
            const long now = vlo::ticks();
            if (now < last) {
                went_back = true;
            }
            last = now;
        }
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_FALSE(went_back);
}

// The nanosecond reading is the same clock: a tick is reached exactly when
// ticksNsec() reaches its millisecond, never before or after.
TEST(Ticks, TheNanosecondReadingIsTheSameClock) {
    for (int i = 0; i < 20000; ++i) {
        const long long before = vlo::ticksNsec();
        const long t = vlo::ticks();
        const long long after = vlo::ticksNsec();
        ASSERT_LE(before / 1000000, t);
        ASSERT_LE(t, after / 1000000);
        ASSERT_LE(before, after);
    }
}

// How soon delay(0) returns is a figure of bench_timing; here a bound that
// only a delay taken as endless (a negative read as unsigned) reaches.
TEST(Delay, NonPositiveReturnsAtOncePositiveSleepsAtLeastThatLong) {
    struct Case {
        int msec;
        long at_least;
    };
    for (const Case c : {Case{0, 0}, Case{-5, 0}, Case{20, 20}}) {
        QElapsedTimer timer;
        timer.start();
        vlo::delay(c.msec);
        EXPECT_GE(timer.elapsed(), c.at_least) << c.msec;
        if (c.msec <= 0) {
            EXPECT_LT(timer.elapsed(), 5000) << c.msec;
        }
    }
}

struct Counter {
    std::atomic<int> calls{0};
    int result = 7;
};

int countCall(void* arg) {
    auto* c = static_cast<Counter*>(arg);
    ++c->calls;
    return c->result;
}

TEST(Thread, RunsTheFunctionTimesAndWaitReturnsTheLastResult) {
    Counter counter;
    vlo::Thread thread(countCall, &counter);
    EXPECT_EQ(thread.wait(), -1) << "never run";
    EXPECT_FALSE(thread.isRunning());

    thread.run(3);
    EXPECT_EQ(thread.wait(), 7);
    EXPECT_EQ(counter.calls.load(), 3);
    EXPECT_FALSE(thread.isRunning());

    // A thread can run again once it has ended.
    counter.result = 9;
    thread.run();
    EXPECT_EQ(thread.wait(), 9);
    EXPECT_EQ(counter.calls.load(), 4);
}

struct Gate {
    vlo::Lock lock;
    vlo::ConditionVariable cond;
    bool open = false;  // guarded by lock
    std::atomic<int> calls{0};
};

int waitForGate(void* arg) {
    auto* g = static_cast<Gate*>(arg);
    vlo::LockGuard guard(g->lock);
    ++g->calls;
    while (!g->open) {
        g->cond.wait(g->lock, 10);
        // A timed-out wait leaves the flag set; the waker clears it.
    }
    return 1;
}

TEST(Thread, StopEndsAnEndlessRun) {
    struct Stopper {
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
    } s;
    vlo::Thread thread(
        [](void* arg) {
            auto* st = static_cast<Stopper*>(arg);
            ++st->calls;
            return st->calls.load();
        },
        &s);
    thread.run(-1);
    while (s.calls.load() < 100) {
        std::this_thread::yield();
    }
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_GE(thread.wait(), 100);
}

TEST(ConditionVariable, WaitingFlagIsClearedOnlyByWakeOne) {
    vlo::Lock lock;
    vlo::ConditionVariable cond;
    vlo::LockGuard guard(lock);

    EXPECT_FALSE(cond.isWaiting());
    EXPECT_FALSE(cond.wait(lock, 5)) << "times out";
    EXPECT_TRUE(cond.isWaiting()) << "a timeout leaves the flag set";

    // The waits asked for are far longer than the bounds, so a wait that
    // did not return at once fails here however loaded the machine is (how
    // soon it returns: bench_timing).
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(cond.wait(lock, 120 * 1000)) << "flag set: returns false at once";
    EXPECT_LT(timer.elapsed(), 30 * 1000);

    cond.wakeOne();
    EXPECT_FALSE(cond.isWaiting());
    EXPECT_FALSE(cond.wait(lock, 0)) << "flag clear: waits again (and times out)";
    EXPECT_TRUE(cond.isWaiting());

    cond.wakeOne();
    timer.restart();
    EXPECT_FALSE(cond.waitNsec(lock, 200 * 1000)) << "a wait below the millisecond times out";
    EXPECT_TRUE(cond.isWaiting());
    EXPECT_FALSE(cond.waitNsec(lock, 120LL * 1000 * 1000 * 1000)) << "flag set: at once";
    EXPECT_LT(timer.elapsed(), 30 * 1000);
}

TEST(ConditionVariable, WakeOneReleasesAWaiterThatReacquiresTheLock) {
    Gate gate;
    vlo::Thread thread(waitForGate, &gate);
    thread.run();
    // Wait until the worker sleeps on the condition.
    for (;;) {
        vlo::LockGuard guard(gate.lock);
        if (gate.cond.isWaiting()) {
            gate.open = true;
            gate.cond.wakeOne();
            break;
        }
    }
    EXPECT_EQ(thread.wait(), 1);
    EXPECT_EQ(gate.calls.load(), 1);
}

// sleep(): a flag left set by a timed-out wait does not make it return at
// once, and however it ends the flag is clear afterwards.
TEST(ConditionVariable, SleepSleepsOverAStaleFlagAndLeavesItClear) {
    vlo::Lock lock;
    vlo::ConditionVariable cond;
    bool last_sleep = false;  // guarded by lock: the sleeper is in its last sleep
    std::atomic<int> woken{-1};
    std::thread sleeper([&] {
        vlo::LockGuard guard(lock);
        EXPECT_FALSE(cond.wait(lock, 0));
        EXPECT_TRUE(cond.isWaiting()) << "the stale flag";
        EXPECT_FALSE(cond.sleep(lock, 0)) << "times out";
        EXPECT_FALSE(cond.isWaiting()) << "a timed-out sleep leaves the flag clear";
        EXPECT_FALSE(cond.wait(lock, 0));
        // Without limit, over the stale flag: returns only when woken.
        last_sleep = true;
        woken.store(cond.sleep(lock) ? 1 : 0);
        EXPECT_FALSE(cond.isWaiting());
    });
    for (;;) {
        vlo::LockGuard guard(lock);
        if (woken.load() != -1) {
            break;  // it returned without a wake: the check below fails
        }
        if (last_sleep && cond.isWaiting()) {
            cond.wakeOne();
            break;
        }
    }
    sleeper.join();
    EXPECT_EQ(woken.load(), 1) << "sleep() returned before it was woken";
}

TEST(Lock, GuardsACounterAcrossThreads) {
    vlo::Lock lock;
    long counter = 0;  // guarded by lock
    auto work = [&] {
        for (int i = 0; i < 50000; ++i) {
            vlo::LockGuard guard(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 150000);
}

// The destructor releases a lock that is still held, and only then: an
// unlock of a mutex that is not held is undefined, and the TSan build
// reports it. The child's exit status carries that verdict (a report ends it
// with a non-zero status), so this case fails there when the destructor
// unlocks a released lock again.
TEST(Lock, DestructorReleasesOnlyAHeldLock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* held = new vlo::Lock;
            held->lock();
            delete held;
            auto* released = new vlo::Lock;
            released->lock();
            released->unlock();
            delete released;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
