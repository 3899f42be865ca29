#ifndef VLO_THREAD_H
#define VLO_THREAD_H

#include <memory>

namespace vlo {

// A worker thread that calls function(argument) a given number of times.
//
// Created, run and waited for by one owning thread. A Thread can be run again
// once it has ended.
class Thread {
public:
    Thread(int (*function)(void*), void* argument);
    // Waits for the worker to end: the owner must make the function return
    // first.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the worker, which calls the function times times (-1: until
    // stopped) and sleeps 1 us after each call. Does nothing while running.
    void run(int times = 1);

    // Forced termination of the worker. A thread killed this way may die
    // holding a lock or in the middle of any call; nothing in this program
    // relies on stop() to end a thread, and nothing should: make the function
    // return instead.
    void stop();

    // Blocks until the worker has ended; returns the function's last result,
    // -1 if it never ran.
    int wait();

    bool isRunning() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
