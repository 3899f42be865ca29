#include <pthread.h>

#include "system/qt/ThreadTerminate.h"

namespace vlo {

struct ThreadTerminate::pImpl {
    pthread_t thread{};
    bool marked = false;
};

ThreadTerminate::ThreadTerminate() : pimpl(std::make_unique<pImpl>()) {}

ThreadTerminate::~ThreadTerminate() = default;

void ThreadTerminate::markCurrentThread() {
    pimpl->thread = pthread_self();
    pimpl->marked = true;
}

void ThreadTerminate::terminate() {
    if (pimpl->marked) {
        // A worker that has returned but is not joined yet still has its
        // id: cancelling it then does nothing.
        pthread_cancel(pimpl->thread);
    }
}

}  // namespace vlo
