#ifndef VLO_CONDITION_VARIABLE_H
#define VLO_CONDITION_VARIABLE_H

#include <memory>

namespace vlo {

class Lock;

// A condition variable that remembers whether somebody waits on it.
//
// The waiting flag is set by wait() and cleared only by wakeOne(), not by the
// end of a wait (a timeout leaves it set). Callers read it with isWaiting()
// to decide whether a wake is needed. All three calls are made with the
// owner's Lock held, which is what guards the flag.
class ConditionVariable {
public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // The caller holds lock. Returns false at once when the flag is already
    // set. Otherwise sets it and waits, releasing lock meanwhile; msec < 0
    // waits without limit. True when woken, false when the time ran out.
    bool wait(Lock& lock, int msec = -1);

    // The same with a limit of nsec nanoseconds (> 0), for waits that end
    // within the millisecond.
    bool waitNsec(Lock& lock, long long nsec);

    // For a condition that one thread at a time waits on, and that wakes it
    // only to have it look at its state again: waits as wait() does, but
    // sleeps even when an earlier wait that timed out (or woke spuriously)
    // left the flag set, and leaves the flag clear however it ends, so the
    // next call sleeps again and isWaiting() is true only while the caller
    // sleeps. nsec < 0 waits without limit. True when woken by wakeOne().
    bool sleep(Lock& lock, long long nsec = -1);

    // Wakes one waiter and clears the flag.
    void wakeOne();

    bool isWaiting() const;

private:
    // nsec < 0: without limit.
    bool waitFor(Lock& lock, long long nsec);

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
