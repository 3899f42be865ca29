#ifndef VLO_LOCK_H
#define VLO_LOCK_H

#include <memory>

namespace vlo {

class ConditionVariable;

// A non-recursive mutex. Locking it twice from one thread deadlocks.
class Lock {
public:
    Lock();
    // Releases the mutex if this object still holds it.
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    void unlock();

private:
    friend class ConditionVariable;
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
