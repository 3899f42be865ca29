#include "session/DdsThread.h"

DdsThread::DdsThread() : thread_(&DdsThread::run, this) {}

DdsThread::~DdsThread() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DdsThread::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

// The tasks posted before the end still run: they leave the domains.
void DdsThread::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return ending_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        task();
        task = nullptr;  // what it holds goes on this thread too
        guard.lock();
    }
}
