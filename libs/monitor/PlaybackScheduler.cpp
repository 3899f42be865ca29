#include "monitor/PlaybackScheduler.h"

#include <algorithm>
#include <climits>
#include <list>
#include <vector>

#include "system/qt/LockGuard.h"
#include "system/qt/Thread.h"
#include "system/qt/delay.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

struct Entry {
    long tick;
    PlaybackScheduler::Waiter* waiter;  // not owned
};

// Marks a waiter abandoned and wakes it if it sleeps. Takes its lock.
void abandonWaiter(PlaybackScheduler::Waiter& w) {
    LockGuard guard(w.lock);
    w.abandoned = true;
    if (w.condition.isWaiting()) {
        w.condition.wakeOne();
    }
}

// How long the worker waits at most [ns]: a registration in front of the
// first entry wakes it anyway; this only bounds a wake-up that went astray.
constexpr long long kLongestSleepNsec = 200LL * 1000 * 1000;
// How soon the worker looks again at a due reader that is not asleep yet
// [ns]: it is on its way there, between its registration and its wait.
constexpr long long kNotAsleepNsec = 50LL * 1000;
// How often waitForOtherLogs() looks again at a log that is behind [us]: its
// reader is at work on records due now.
constexpr int kPollUsec = 100;

// The moment [ns of ticksNsec()] at which tick [ms] is reached; saturates.
long long tickNsec(long tick) {
    constexpr long long kPerMsec = 1000000;
    if (tick > LLONG_MAX / kPerMsec) {
        return LLONG_MAX;
    }
    if (tick < LLONG_MIN / kPerMsec) {
        return LLONG_MIN;
    }
    return static_cast<long long>(tick) * kPerMsec;
}

}  // namespace

struct PlaybackScheduler::pImpl {
    Lock lock;                 // guards pending, quit, released_count, latest, astray and the pause
    std::list<Entry> pending;  // sorted by tick; equal ticks in registration order
    ConditionVariable wake;    // the worker sleeps on it (with lock) while idle
    bool quit = false;
    unsigned long released_count = 0;
    struct Log {
        const std::atomic<long>* progress;  // not owned
        bool stalled = false;               // passed over while at stalled_at
        long stalled_at = 0;
    };
    Lock logs_lock;         // guards logs
    std::vector<Log> logs;  // every open log of the replay
    long (*clock)();        // null: ticks(), read as ticksNsec()
    // Under lock rather than atomic: the threads that note records end
    // without a join that the thread sanitizer can see (QThread), and the
    // lock is what orders their writes before the scheduler's destruction.
    long latest = -1;
    bool astray = false;  // leaveRecording() was called
    bool cut = false;     // noteCut() was called
    bool paused = false;
    long long paused_at = 0;  // the clock [ns] at pause()
    long long shift = 0;      // the time spent paused before [ns]
    Thread worker;

    explicit pImpl(long (*c)()) : clock(c), worker(&pImpl::workerMain, this) {}

    // The clock itself [ns].
    long long clockNsec() const { return clock ? tickNsec(clock()) : ticksNsec(); }
    // The scheduler's time in nanoseconds, with lock held: the worker
    // releases a tick at the first moment it is reached, not at the next
    // whole millisecond after it.
    long long nowNsec() const { return (paused ? paused_at : clockNsec()) - shift; }
    // The scheduler's time [ms], with lock held.
    long now() const {
        if (!paused && shift == 0) {
            return clock ? clock() : ticks();
        }
        return static_cast<long>(nowNsec() / 1000000);
    }

    static int workerMain(void* self) {
        pImpl* p = static_cast<pImpl*>(self);
        while (p->pass()) {
        }
        return 0;
    }

    // One scheduling pass; false once the quit mark is set.
    bool pass() {
        lock.lock();
        if (quit) {
            lock.unlock();
            return false;
        }
        if (paused) {
            wake.sleep(lock);  // resume() and terminate() wake it
            lock.unlock();
            return true;
        }
        const long long now = nowNsec();
        while (!pending.empty() && tickNsec(pending.front().tick) <= now) {
            Waiter& w = *pending.front().waiter;
            w.lock.lock();
            if (!w.condition.isWaiting()) {
                // Its reader has registered but is not asleep yet: hold it and
                // everything behind it, and look again shortly.
                w.lock.unlock();
                wake.sleep(lock, kNotAsleepNsec);
                lock.unlock();
                return true;
            }
            w.released = true;
            w.release_number = ++released_count;
            w.condition.wakeOne();
            w.lock.unlock();
            pending.pop_front();
        }
        if (!pending.empty()) {
            const long long wait =
                std::clamp(tickNsec(pending.front().tick) - now, 1LL, kLongestSleepNsec);
            wake.sleep(lock, wait);
        } else {
            wake.sleep(lock);
        }
        lock.unlock();
        return true;
    }
};

PlaybackScheduler& PlaybackScheduler::object() {
    static PlaybackScheduler scheduler;
    return scheduler;
}

PlaybackScheduler::PlaybackScheduler(long (*clock)()) : pimpl(std::make_unique<pImpl>(clock)) {
    pimpl->worker.run(1);
}

PlaybackScheduler::~PlaybackScheduler() {
    terminate();
}

bool PlaybackScheduler::registerWait(Waiter& waiter, long tick) {
    {
        LockGuard guard(waiter.lock);
        if (waiter.abandoned) {
            return false;
        }
        waiter.released = false;
    }
    LockGuard guard(pimpl->lock);
    if (pimpl->quit) {
        abandonWaiter(waiter);
        return false;
    }
    auto it = std::find_if(pimpl->pending.begin(), pimpl->pending.end(),
                           [tick](const Entry& e) { return e.tick > tick; });
    pimpl->pending.insert(it, Entry{tick, &waiter});
    // Woken under the lock on which the worker waits: the wake cannot fall
    // before its sleep.
    if (pimpl->wake.isWaiting()) {
        pimpl->wake.wakeOne();
    }
    return true;
}

bool PlaybackScheduler::waitReleased(Waiter& waiter) {
    LockGuard guard(waiter.lock);
    while (!waiter.released && !waiter.abandoned) {
        waiter.condition.sleep(waiter.lock);
    }
    return !waiter.abandoned;
}

bool PlaybackScheduler::sleepUntil(Waiter& waiter, long tick) {
    return registerWait(waiter, tick) && waitReleased(waiter);
}

void PlaybackScheduler::cancel(Waiter& waiter) {
    LockGuard guard(pimpl->lock);
    pimpl->pending.remove_if([&waiter](const Entry& e) { return e.waiter == &waiter; });
    abandonWaiter(waiter);
}

void PlaybackScheduler::terminate() {
    {
        LockGuard guard(pimpl->lock);
        pimpl->quit = true;
        while (!pimpl->pending.empty()) {
            abandonWaiter(*pimpl->pending.front().waiter);
            pimpl->pending.pop_front();
        }
        if (pimpl->wake.isWaiting()) {
            pimpl->wake.wakeOne();
        }
    }
    // The worker sees the quit mark at the start of its next pass and returns;
    // nothing is killed, so no lock is left held.
    pimpl->worker.wait();
}

void PlaybackScheduler::addLog(const std::atomic<long>* progress) {
    LockGuard guard(pimpl->logs_lock);
    pimpl->logs.push_back(pImpl::Log{progress});
}

void PlaybackScheduler::removeLog(const std::atomic<long>* progress) {
    LockGuard guard(pimpl->logs_lock);
    pimpl->logs.erase(
        std::remove_if(pimpl->logs.begin(), pimpl->logs.end(),
                       [progress](const pImpl::Log& l) { return l.progress == progress; }),
        pimpl->logs.end());
}

void PlaybackScheduler::waitForOtherLogs(const std::atomic<long>* own, long tick, int msec) {
    long end = -1;
    for (;;) {
        const std::atomic<long>* behind = nullptr;
        long behind_at = 0;
        {
            LockGuard guard(pimpl->logs_lock);
            for (const pImpl::Log& log : pimpl->logs) {
                const long at = log.progress->load();
                // A log that kept somebody waiting for the whole bound is
                // passed over until it moves again: its reader has stopped
                // asking (the replay has left the recording), and waiting
                // for it on every record would stall the others.
                if (log.progress != own && at < tick && !(log.stalled && log.stalled_at == at)) {
                    behind = log.progress;
                    behind_at = at;
                    break;
                }
            }
        }
        if (!behind || isTerminated() || hasLeftRecording()) {
            return;
        }
        const long now = ticks();
        if (end < 0) {
            end = now + msec;
        } else if (now >= end) {
            LockGuard guard(pimpl->logs_lock);
            for (pImpl::Log& log : pimpl->logs) {
                if (log.progress == behind) {
                    log.stalled = true;
                    log.stalled_at = behind_at;
                }
            }
            continue;
        }
        delayUsec(kPollUsec);
    }
}

long PlaybackScheduler::now() const {
    LockGuard guard(pimpl->lock);
    return pimpl->now();
}

void PlaybackScheduler::pause() {
    LockGuard guard(pimpl->lock);
    if (!pimpl->paused) {
        pimpl->paused_at = pimpl->clockNsec();
        pimpl->paused = true;
    }
}

void PlaybackScheduler::resume() {
    LockGuard guard(pimpl->lock);
    if (pimpl->paused) {
        pimpl->shift += pimpl->clockNsec() - pimpl->paused_at;
        pimpl->paused = false;
        if (pimpl->wake.isWaiting()) {
            pimpl->wake.wakeOne();
        }
    }
}

bool PlaybackScheduler::isPaused() const {
    LockGuard guard(pimpl->lock);
    return pimpl->paused;
}

void PlaybackScheduler::noteRecord(long tick) {
    LockGuard guard(pimpl->lock);
    pimpl->latest = std::max(pimpl->latest, tick);
}

long PlaybackScheduler::latestRecord() const {
    LockGuard guard(pimpl->lock);
    return pimpl->latest;
}

void PlaybackScheduler::leaveRecording() {
    LockGuard guard(pimpl->lock);
    pimpl->astray = true;
}

bool PlaybackScheduler::hasLeftRecording() const {
    LockGuard guard(pimpl->lock);
    return pimpl->astray;
}

bool PlaybackScheduler::noteCut() {
    LockGuard guard(pimpl->lock);
    pimpl->astray = true;
    const bool first = !pimpl->cut;
    pimpl->cut = true;
    return first;
}

bool PlaybackScheduler::wasCut() const {
    LockGuard guard(pimpl->lock);
    return pimpl->cut;
}

bool PlaybackScheduler::isTerminated() const {
    LockGuard guard(pimpl->lock);
    return pimpl->quit;
}

}  // namespace vlo
