#include "system/qt/Thread.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "system/qt/ThreadTerminate.h"

namespace vlo {

// std::thread rather than QThread, for the same reason as Lock's std::mutex:
// QThread hands a finished worker over to wait() through the distribution's
// uninstrumented Qt, so ThreadSanitizer sees no order between the worker's
// last writes and the owner's next reads (or the destruction) and reports
// every run as a race. A join is an order it sees.
struct Thread::pImpl {
    int (*function)(void*);
    void* argument;
    std::thread worker;
    // From run() until the worker's last call has returned (or stop()).
    std::atomic<bool> running{false};
    // Atomic because stop() may end the worker between two calls.
    std::atomic<int> last_result{-1};
    int times = 1;  // written by the owner before the worker starts

    // Guards terminator and marked: the worker marks itself as its first
    // step, and stop() waits for that before it ends the worker.
    std::mutex mark_lock;
    std::condition_variable marked_cv;
    ThreadTerminate terminator;
    bool marked = false;

    void markWorker() {
        {
            std::lock_guard<std::mutex> guard(mark_lock);
            terminator.markCurrentThread();
            marked = true;
        }
        marked_cv.notify_all();
    }

    pImpl(int (*f)(void*), void* a) : function(f), argument(a) {}

    void join() {
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        }
    }
};

Thread::Thread(int (*function)(void*), void* argument)
    : pimpl(std::make_unique<pImpl>(function, argument)) {}

Thread::~Thread() {
    pimpl->join();
}

void Thread::run(int times) {
    if (pimpl->running.load()) {
        return;
    }
    pimpl->join();
    pimpl->times = (times < 0) ? INT_MAX : times;
    pimpl->running.store(true);
    {
        std::lock_guard<std::mutex> guard(pimpl->mark_lock);
        pimpl->marked = false;
    }
    pImpl* p = pimpl.get();
    try {
        // Created with the default attributes, which inherit the starting
        // thread's scheduling priority.
        pimpl->worker = std::thread([p] {
            p->markWorker();
            for (int i = 0; i < p->times; ++i) {
                p->last_result.store(p->function(p->argument));
                std::this_thread::sleep_for(std::chrono::microseconds(1));
            }
            p->running.store(false);
        });
    } catch (const std::system_error&) {
        // No thread could be made: nothing runs, as if it had ended at once.
        pimpl->running.store(false);
    }
}

void Thread::stop() {
    if (pimpl->worker.joinable() && pimpl->running.load()) {
        std::unique_lock<std::mutex> guard(pimpl->mark_lock);
        pimpl->marked_cv.wait(guard, [this] { return pimpl->marked; });
        pimpl->terminator.terminate();
    }
    pimpl->join();
    pimpl->running.store(false);
}

int Thread::wait() {
    pimpl->join();
    return pimpl->last_result.load();
}

bool Thread::isRunning() const {
    return pimpl->running.load();
}

}  // namespace vlo
