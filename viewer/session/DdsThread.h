#ifndef PYX_VIEWER_DDS_THREAD_H
#define PYX_VIEWER_DDS_THREAD_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread for the calls that join or leave a DDS domain (discovery,
// sockets, the threads of the DDS library), so that the GUI thread never
// waits on them: post() queues a task, the tasks run one after another in
// the order posted. A task reports back to the GUI thread with a queued
// call (QMetaObject::invokeMethod with a receiver there).
//
// The destructor runs what was posted before it, then ends the thread: it
// waits for that (leaving a domain takes a moment), so a window destroys its
// DdsThread at close, not while it is shown.
//
// Threads: post() from any thread but the DDS thread's own tasks;
// construction and destruction on the owner's thread.
class DdsThread {
public:
    DdsThread();
    ~DdsThread();
    DdsThread(const DdsThread&) = delete;
    DdsThread& operator=(const DdsThread&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    // Guards tasks_ and ending_.
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;  // the destructor wants the thread to end
    std::thread thread_;
};

#endif
