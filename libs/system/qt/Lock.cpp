/*
 * Wraps a std::mutex with a flag that tells the destructor whether to unlock.
 */
#include "system/qt/Lock.h"

#include <atomic>
#include <mutex>

#include "system/qt/LockPrivate.h"

namespace vlo {

Lock::Lock() : pimpl(std::make_unique<pImpl>()) {}

Lock::~Lock() {
    if (pimpl->held.load(std::memory_order_relaxed)) {
        pimpl->mutex.unlock();
    }
}

void Lock::lock() {
    pimpl->mutex.lock();
    pimpl->held.store(true, std::memory_order_relaxed);
}

void Lock::unlock() {
    // Cleared while still holding the mutex; later, it could overwrite the next holder's true.
    pimpl->held.store(false, std::memory_order_relaxed);
    pimpl->mutex.unlock();
}

}  // namespace vlo
