#ifndef VLO_THREAD_TERMINATE_H
#define VLO_THREAD_TERMINATE_H

// Shared by Thread only; not part of the interface.

#include <memory>

namespace vlo {

// The platform's forced termination of one worker thread.
//
// The worker names itself (markCurrentThread()) as its first step, so that
// nothing depends on what std::thread::native_handle() is on a given
// compiler and threads library (a HANDLE with one, a pthread_t with
// another). Thread orders the mark before any terminate(); the class itself
// does no locking.
class ThreadTerminate {
public:
    ThreadTerminate();
    // Releases what the mark took (Windows: the thread's handle).
    ~ThreadTerminate();
    ThreadTerminate(const ThreadTerminate&) = delete;
    ThreadTerminate& operator=(const ThreadTerminate&) = delete;

    // Called on the worker itself: the thread that terminate() ends. A new
    // mark replaces the previous one.
    void markCurrentThread();

    // Ends the marked thread by force. The worker may die anywhere (POSIX:
    // at its next cancellation point, such as a sleep or a read; Windows: at
    // once). The caller joins it afterwards. Nothing happens when no thread
    // is marked.
    void terminate();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
