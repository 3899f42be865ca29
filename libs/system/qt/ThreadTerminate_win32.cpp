#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "system/qt/ThreadTerminate.h"

namespace vlo {

struct ThreadTerminate::pImpl {
    HANDLE thread = nullptr;

    void release() {
        if (thread != nullptr) {
            CloseHandle(thread);
            thread = nullptr;
        }
    }
};

ThreadTerminate::ThreadTerminate() : pimpl(std::make_unique<pImpl>()) {}

ThreadTerminate::~ThreadTerminate() {
    pimpl->release();
}

void ThreadTerminate::markCurrentThread() {
    pimpl->release();
    // A real handle of its own: GetCurrentThread() is only a pseudo-handle
    // that means "the caller" to whoever uses it.
    pimpl->thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
}

void ThreadTerminate::terminate() {
    if (pimpl->thread != nullptr) {
        TerminateThread(pimpl->thread, 0);
    }
}

}  // namespace vlo
