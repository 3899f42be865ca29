#include "system/qt/Thread.h"

#include <QThread>
#include <atomic>
#include <climits>

namespace vlo {

namespace {

// The platform thread that runs the function.
class ThreadWrapper : public QThread {
public:
    ThreadWrapper(int (*function)(void*), void* argument)
        : function_(function), argument_(argument) {}

    void setTimes(int times) { times_ = (times < 0) ? INT_MAX : times; }
    int lastResult() const { return last_result_.load(); }

protected:
    void run() override {
        for (int i = 0; i < times_; ++i) {
            last_result_.store(function_(argument_));
            QThread::usleep(1);
        }
    }

private:
    int (*function_)(void*);
    void* argument_;
    int times_ = 1;  // written by the owner before start(), read by the worker
    // Atomic because stop() may end the worker between two calls and the
    // owner reads it after a forced termination.
    std::atomic<int> last_result_{-1};
};

}  // namespace

struct Thread::pImpl {
    ThreadWrapper worker;
    pImpl(int (*function)(void*), void* argument) : worker(function, argument) {}
};

Thread::Thread(int (*function)(void*), void* argument)
    : pimpl(std::make_unique<pImpl>(function, argument)) {}

Thread::~Thread() {
    pimpl->worker.wait();
}

void Thread::run(int times) {
    if (pimpl->worker.isRunning()) {
        return;
    }
    pimpl->worker.setTimes(times);
    pimpl->worker.start(QThread::InheritPriority);
}

void Thread::stop() {
    pimpl->worker.terminate();
    pimpl->worker.wait();
}

int Thread::wait() {
    pimpl->worker.wait();
    return pimpl->worker.lastResult();
}

bool Thread::isRunning() const {
    return pimpl->worker.isRunning();
}

}  // namespace vlo
