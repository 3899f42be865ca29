#ifndef VLO_PLAYBACK_SCHEDULER_H
#define VLO_PLAYBACK_SCHEDULER_H

#include <atomic>
#include <memory>

#include "system/qt/ConditionVariable.h"
#include "system/qt/Lock.h"

namespace vlo {

// Releases the threads of a replay in the order of their recorded ticks.
//
// A reader whose record lies in the future registers its Waiter with the
// record's tick and then sleeps in waitReleased(); the scheduler's worker
// wakes the sleepers in tick order (equal ticks in order of registration) as
// ticks() reaches them: at the first moment it does, timed on the same clock
// read in nanoseconds (ticksNsec()), so that a release comes the wake-up's
// latency after its tick, not up to a millisecond later. On that clock a
// reader also sleeps to its own tick and releases itself when it is next in
// order, so that a release costs the one wake-up of the reader rather than
// the worker's and then the reader's; the worker releases whoever could not. (With a clock of
// one's own, see the constructor, it is read in whole milliseconds.) A due entry is released only
// once its reader is asleep, and the entries behind it wait until then, so the threads go on in the
// recorded order.
//
// All calls are safe from any thread. Lock order: the scheduler's own lock
// before any Waiter's lock; a Waiter's lock is never held while calling in.
class PlaybackScheduler {
public:
    // One reader's side of a wait; owned by the reader, not by the scheduler.
    //
    // `lock` guards the two marks and the waiting flag of `condition`. The
    // reader holds it while it tests the marks and goes to sleep on
    // `condition`; the worker holds it while it tests isWaiting() and wakes.
    // So a wake-up can never fall between the reader's marking itself as
    // waiting and its actual sleep.
    struct Waiter {
        Lock lock;
        ConditionVariable condition;
        bool released = false;   // the worker reached the tick
        bool abandoned = false;  // terminate() or cancel(): the replay is over
        // 1, 2, 3, ... in the order in which this scheduler released its
        // readers; 0 until the first release. Written under `lock`.
        unsigned long release_number = 0;
        // The moment its tick is reached [ns of the scheduler's time], set
        // by registerWait() under `lock`.
        long long due_nsec = 0;
    };

    // The process-wide scheduler, created (and its worker started) by the
    // first call and terminated at process exit.
    static PlaybackScheduler& object();

    // A scheduler of its own, with its worker running. clock: the time [ms]
    // that the scheduler and its logs go by, safe to call from any thread;
    // null means ticks(). A clock of one's own lets tests and the fuzz
    // harness put every record in the past (no waiting) or step through
    // time.
    explicit PlaybackScheduler(long (*clock)() = nullptr);
    // terminate(), then releases everything.
    ~PlaybackScheduler();
    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;

    // Enters waiter for tick [ms of ticks()]; a tick already past is served
    // in the next pass. The caller must then call waitReleased(waiter) and
    // must not destroy the waiter while it is entered (cancel() removes it).
    // False, with nothing entered and the waiter marked abandoned, after
    // terminate() or once the waiter was cancelled.
    bool registerWait(Waiter& waiter, long tick);

    // Sleeps until waiter is released (by the worker, by itself at its tick,
    // or by a reader released before it). True when its tick has come;
    // false when the replay was abandoned (terminate() or cancel()).
    bool waitReleased(Waiter& waiter);

    // registerWait() then waitReleased().
    bool sleepUntil(Waiter& waiter, long tick);

    // Removes every entry of waiter, marks it abandoned and wakes its
    // sleeper. Later registrations of it are refused.
    void cancel(Waiter& waiter);

    // The logs of one replay advance together. Each log publishes how far
    // its replay has come (the tick of its record in progress or next;
    // LONG_MAX once nothing follows). Before a reader takes a record with
    // tick t, waitForOtherLogs() holds it until every other log has come to
    // t, so a thread that runs behind the recording (a late timer, a busy
    // machine) is not overtaken by the others. The wait is bounded by msec
    // [ms], so a log whose reader has stopped asking holds nobody for long.
    // A source must stay valid until removed.
    void addLog(const std::atomic<long>* progress);
    void removeLog(const std::atomic<long>* progress);
    void waitForOtherLogs(const std::atomic<long>* own, long tick, int msec);

    // The scheduler's time [ms]: clock() or ticks(), less the time spent
    // paused.
    long now() const;

    // A replay held by the user (the viewer's Freeze): from pause() on the
    // scheduler's time stands still, so no reader is released and the
    // recording's clock does not run on; resume() lets it run on from where
    // it stood, every later tick shifted by the pause. Repeated calls of
    // either change nothing. terminate() releases readers whether paused or
    // not.
    void pause();
    void resume();
    bool isPaused() const;

    // The timeline of the run: every log notes the tick of each record it
    // hands out, so that a log can tell a record whose tick cannot belong to
    // this run (far beyond everything handed out so far) from a late one.
    // latestRecord() is the greatest tick noted, -1 before the first.
    void noteRecord(long tick);
    long latestRecord() const;

    // A log that no longer fits the calls (a mismatch) takes the whole run
    // off the recording: the order between the logs is lost, and a reader
    // may have stopped for good (a capture thread that ended). From then on
    // no log waits for another: waitForOtherLogs() returns at once, and so
    // must the callers' own waits for other logs. Each record still waits
    // for its own tick.
    void leaveRecording();
    bool hasLeftRecording() const;

    // A log of the run ended before the run did (a recording cut short by a
    // killed viewer or a power cut, or one replayed longer than it lasted):
    // the replay ends there as at a recording's end. noteCut() takes the
    // run off the recording as leaveRecording() does; true the first time.
    bool noteCut();
    bool wasCut() const;

    // Wakes every pending reader as abandoned, whatever its tick, and ends
    // the worker; later registrations are refused. Safe to call repeatedly.
    // The replay is then over: its logs hand out no more records.
    void terminate();
    bool isTerminated() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
