#include "system/qt/ConditionVariable.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "system/qt/LockPrivate.h"

namespace vlo {

struct ConditionVariable::pImpl {
    std::condition_variable condition;
    // Guarded by the Lock passed to wait(); wakeOne() and isWaiting() are
    // called with that lock held as well.
    bool waiting = false;
};

ConditionVariable::ConditionVariable() : pimpl(std::make_unique<pImpl>()) {}

ConditionVariable::~ConditionVariable() = default;

bool ConditionVariable::wait(Lock& lock, int msec) {
    if (msec < 0) {
        return waitFor(lock, -1);
    }
    return waitFor(lock, static_cast<long long>(msec) * 1000000);
}

bool ConditionVariable::waitNsec(Lock& lock, long long nsec) {
    return waitFor(lock, nsec < 0 ? 0 : nsec);
}

bool ConditionVariable::sleep(Lock& lock, long long nsec) {
    pimpl->waiting = false;
    const bool woken = waitFor(lock, nsec) && !pimpl->waiting;
    pimpl->waiting = false;
    return woken;
}

bool ConditionVariable::waitFor(Lock& lock, long long nsec) {
    if (pimpl->waiting) {
        return false;
    }
    pimpl->waiting = true;

    Lock::pImpl& l = *lock.pimpl;
    std::unique_lock<std::mutex> held(l.mutex, std::adopt_lock);
    l.held.store(false, std::memory_order_relaxed);
    bool woken = true;
    if (nsec < 0) {
        // Spurious wake-ups end the wait like a real one would, as with the
        // platform's wait conditions; callers re-check their state.
        pimpl->condition.wait(held);
    } else {
        woken = pimpl->condition.wait_for(held, std::chrono::nanoseconds(nsec)) ==
                std::cv_status::no_timeout;
    }
    l.held.store(true, std::memory_order_relaxed);
    held.release();
    return woken;
}

void ConditionVariable::wakeOne() {
    pimpl->waiting = false;
    pimpl->condition.notify_one();
}

bool ConditionVariable::isWaiting() const {
    return pimpl->waiting;
}

}  // namespace vlo
