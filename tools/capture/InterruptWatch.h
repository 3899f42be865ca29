#ifndef PYX_INTERRUPT_WATCH_H
#define PYX_INTERRUPT_WATCH_H

#include <atomic>
#include <functional>
#include <thread>

namespace pyxcapture {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP, taken on a thread of their own
// instead of in a signal handler: the thread may then call into the controller to end its
// waits at once, which a handler could not safely do.
//
// Construct it before any other thread starts: it blocks the three signals in the
// calling thread, and every thread started afterwards inherits that. Any
// thread may ask interrupted().
class InterruptWatch {
public:
    // on_interrupt runs on the watching thread at the first signal.
    explicit InterruptWatch(std::function<void()> on_interrupt);
    // Stops watching (within about 100 ms); the signals stay blocked.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return interrupted_.load(); }

private:
    void watch();

    std::function<void()> on_interrupt_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace pyxcapture

#endif
