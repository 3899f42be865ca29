#include "InterruptWatch.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <utility>

namespace pyxcapture {

namespace {

sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The terminal closed, an ssh session dropped: the run ends as on Ctrl-C.
    sigaddset(&signals, SIGHUP);
    return signals;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt)
    : on_interrupt_(std::move(on_interrupt)) {
    const sigset_t signals = watchedSignals();
    // Must precede the thread: it inherits this mask, and an unblocked signal would take its
    // default action and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    done_.store(true);
    thread_.join();
}

void InterruptWatch::watch() {
    const sigset_t signals = watchedSignals();
    // Woken every 100 ms to see whether the program is done.
    const timespec tick{0, 100 * 1000 * 1000};
    while (!done_.load()) {
        if (sigtimedwait(&signals, nullptr, &tick) < 0) {
            continue;
        }
        // exchange() returns the old flag, so later signals are consumed without a second call.
        if (!interrupted_.exchange(true) && on_interrupt_) {
            on_interrupt_();
        }
    }
}

}  // namespace pyxcapture
