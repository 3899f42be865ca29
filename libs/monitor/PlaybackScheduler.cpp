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
// How long after the front entry's tick the worker wakes when that entry's
// reader releases itself [ns]: the worker stays out of the way at the
// moment of the release and takes over only for a reader that could not
// (one behind a reader that was not asleep yet).
constexpr long long kSelfReleaseGraceNsec = 2LL * 1000 * 1000;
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
    Lock lock;  // guards pending, quit, released_count, latest, astray; orders the pause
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
    // The pause: written under lock, read without it by now(), which every
    // reader calls for every record (a pause is rare; a reading that races
    // with one is off by at most that moment).
    std::atomic<bool> paused{false};
    std::atomic<long long> paused_at{0};  // the clock [ns] at pause()
    std::atomic<long long> shift{0};      // the time spent paused before [ns]
    bool cut = false;                     // noteCut() was called
    Thread worker;

    explicit pImpl(long (*c)()) : clock(c), worker(&pImpl::workerMain, this) {}

    // The clock itself [ns].
    long long clockNsec() const { return clock ? tickNsec(clock()) : ticksNsec(); }
    // The scheduler's time in nanoseconds: the worker releases a tick at the
    // first moment it is reached, not at the next whole millisecond after it.
    long long nowNsec() const {
        return (paused.load() ? paused_at.load() : clockNsec()) - shift.load();
    }
    // The scheduler's time [ms].
    long now() const {
        if (!paused.load() && shift.load() == 0) {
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

    // Readers sleep to their own ticks only on the real clock: a clock of
    // one's own moves when its owner says, not as time passes.
    bool readersSelfRelease() const { return clock == nullptr; }

    // Releases the due entries in order, up to the first whose reader is
    // not asleep; self (may be null) is the calling reader, awake but
    // waiting all the same. False when such a reader holds the rest back.
    // Takes lock's place: the caller holds lock.
    bool releaseDue(long long now, const Waiter* self) {
        while (!pending.empty() && tickNsec(pending.front().tick) <= now) {
            Waiter& w = *pending.front().waiter;
            w.lock.lock();
            if (&w != self && !w.condition.isWaiting()) {
                // Its reader has registered but is not asleep yet: it and
                // everything behind it wait for it.
                w.lock.unlock();
                return false;
            }
            w.released = true;
            w.release_number = ++released_count;
            if (&w != self) {
                w.condition.wakeOne();
            }
            w.lock.unlock();
            pending.pop_front();
        }
        return true;
    }

    // A reader at its tick: releases itself and those behind it when it is
    // next in order. The worker is woken only when a reader that is not
    // asleep holds the rest back (it looks again shortly); otherwise its
    // next wake-up, at the old front's tick and the grace, just finds the
    // new front.
    void releaseFrom(const Waiter& self) {
        LockGuard guard(lock);
        if (quit || paused) {
            return;
        }
        if (!releaseDue(nowNsec(), &self) && wake.isWaiting()) {
            wake.wakeOne();
        }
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
        if (!releaseDue(now, nullptr)) {
            // A reader between its registration and its wait: look again
            // shortly.
            wake.sleep(lock, kNotAsleepNsec);
            lock.unlock();
            return true;
        }
        if (!pending.empty()) {
            const long long grace = readersSelfRelease() ? kSelfReleaseGraceNsec : 0;
            const long long wait =
                std::clamp(tickNsec(pending.front().tick) - now + grace, 1LL, kLongestSleepNsec);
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
        waiter.due_nsec = tickNsec(tick);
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
    // Tried once to release itself at its tick; from then on only another
    // thread releases it (the entry in front was not released yet).
    bool tried = !pimpl->readersSelfRelease();
    LockGuard guard(waiter.lock);
    while (!waiter.released && !waiter.abandoned) {
        if (tried) {
            waiter.condition.sleep(waiter.lock);
            continue;
        }
        if (pimpl->paused.load()) {
            // The replay's clock stands: resume() wakes it to sleep anew.
            waiter.condition.sleep(waiter.lock);
            continue;
        }
        const long long left = waiter.due_nsec - pimpl->nowNsec();
        if (left > 0) {
            waiter.condition.sleep(waiter.lock, left);
            continue;
        }
        tried = true;
        // The scheduler's lock comes before a waiter's.
        waiter.lock.unlock();
        pimpl->releaseFrom(waiter);
        waiter.lock.lock();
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
    return pimpl->now();
}

void PlaybackScheduler::pause() {
    LockGuard guard(pimpl->lock);
    if (!pimpl->paused) {
        pimpl->paused_at.store(pimpl->clockNsec());
        pimpl->paused.store(true);
    }
}

void PlaybackScheduler::resume() {
    LockGuard guard(pimpl->lock);
    if (pimpl->paused) {
        pimpl->shift.store(pimpl->shift.load() + pimpl->clockNsec() - pimpl->paused_at.load());
        pimpl->paused.store(false);
        if (pimpl->wake.isWaiting()) {
            pimpl->wake.wakeOne();
        }
        // Readers that sleep to their own ticks slept through the pause
        // without a deadline; each takes up its own again.
        for (const Entry& e : pimpl->pending) {
            LockGuard waiter_guard(e.waiter->lock);
            if (e.waiter->condition.isWaiting()) {
                e.waiter->condition.wakeOne();
            }
        }
    }
}

bool PlaybackScheduler::isPaused() const {
    return pimpl->paused.load();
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
