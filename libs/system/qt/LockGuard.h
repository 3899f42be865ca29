#ifndef VLO_LOCK_GUARD_H
#define VLO_LOCK_GUARD_H

#include "system/qt/Lock.h"

namespace vlo {

// Holds a Lock for the lifetime of the guard.
class LockGuard {
public:
    explicit LockGuard(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~LockGuard() { lock_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

}  // namespace vlo

#endif
