#include "monitor/LogFlusher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vlo {

namespace {

class Flusher {
public:
    // Never destroyed: a log closed during the process's exit still finds
    // it, and its thread ends with the process.
    static Flusher& object() {
        static Flusher* flusher = new Flusher;
        return *flusher;
    }

    void add(std::FILE* file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.push_back({file, 0});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }

    void remove(std::FILE* file) {
        // Taken while no flush runs: the flushes are made under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        files_.erase(std::remove_if(files_.begin(), files_.end(),
                                    [file](const Entry& e) { return e.file == file; }),
                     files_.end());
    }

    int failureOf(std::FILE* file) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : files_) {
            if (e.file == file) {
                return e.failure;
            }
        }
        return 0;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, std::chrono::milliseconds(LogFlusher::kPeriodMsec));
            for (Entry& e : files_) {
                errno = 0;
                if (std::fflush(e.file) != 0 && e.failure == 0) {
                    e.failure = errno != 0 ? errno : EIO;
                }
            }
        }
    }

    struct Entry {
        std::FILE* file;
        int failure;  // errno of the first flush that failed; 0: none
    };

    std::mutex mutex_;  // guards files_ and thread_, and is held over each round of flushes
    std::condition_variable wake_;  // never notified: a timed wait that a spurious wake shortens
    std::vector<Entry> files_;
    std::thread thread_;
};

}  // namespace

void LogFlusher::add(std::FILE* file) {
    Flusher::object().add(file);
}

void LogFlusher::remove(std::FILE* file) {
    Flusher::object().remove(file);
}

int LogFlusher::failureOf(std::FILE* file) {
    return Flusher::object().failureOf(file);
}

}  // namespace vlo
