#ifndef VLO_LOCK_PRIVATE_H
#define VLO_LOCK_PRIVATE_H

// Shared by Lock and ConditionVariable only; not part of the interface.

#include <atomic>
#include <mutex>

#include "system/qt/Lock.h"

namespace vlo {

// std::mutex rather than QMutex: the distribution's Qt is not built with
// ThreadSanitizer annotations, so the contended path of QMutex would be
// invisible to TSan and every lock would look like a race.
struct Lock::pImpl {
    std::mutex mutex;
    // Whether the mutex is held, so the destructor can release it. Written
    // only by the holder.
    std::atomic<bool> held{false};
};

}  // namespace vlo

#endif
