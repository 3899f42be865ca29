#include "ReplayRelease.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "monitor/PlaybackScheduler.h"
#include "system/qt/ticks.h"

namespace pyxbench {

namespace {

constexpr long kPeriodMs = 25;

struct Errors {
    std::vector<double> scheduler;  // [ms]
    std::vector<double> plain;      // [ms]
};

// A reader of the replay: each record due at the next 25 ms tick, released
// by the scheduler; the error is read on the scheduler's own clock.
void schedulerReader(vlo::PlaybackScheduler& scheduler, long first_tick, int count,
                     std::vector<double>& errors) {
    vlo::PlaybackScheduler::Waiter waiter;
    for (int i = 0; i < count; ++i) {
        const long tick = first_tick + i * kPeriodMs;
        if (!scheduler.sleepUntil(waiter, tick)) {
            return;
        }
        const long long late = vlo::ticksNsec() - static_cast<long long>(tick) * 1000000;
        errors.push_back(static_cast<double>(late) / 1e6);
    }
}

// The anchor: what the kernel gives a thread that sleeps to an absolute
// deadline, nothing in between.
void plainSleeper(std::int64_t first_ns, int count, std::vector<double>& errors) {
    for (int i = 0; i < count; ++i) {
        const std::int64_t due = first_ns + static_cast<std::int64_t>(i) * kPeriodMs * 1000000;
        struct timespec ts {};
        ts.tv_sec = due / 1000000000;
        ts.tv_nsec = due % 1000000000;
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        errors.push_back(static_cast<double>(nowNs() - due) / 1e6);
    }
}

// Both at once, the plain loop's deadlines halfway between the scheduler's.
Errors measure(double seconds) {
    const int count = std::max(1, static_cast<int>(seconds * 1000 / kPeriodMs));
    vlo::PlaybackScheduler scheduler;
    Errors e;
    e.scheduler.reserve(static_cast<std::size_t>(count));
    e.plain.reserve(static_cast<std::size_t>(count));
    // nowNs() and ticksNsec() are both CLOCK_MONOTONIC (QElapsedTimer's
    // clock on Linux) but from different origins: each loop is timed on
    // its own clock.
    const long first_tick = vlo::ticks() + 100;
    const std::int64_t first_ns = nowNs() + 100 * 1000000 + kPeriodMs * 1000000 / 2;
    std::thread reader(schedulerReader, std::ref(scheduler), first_tick, count,
                       std::ref(e.scheduler));
    std::thread plain(plainSleeper, first_ns, count, std::ref(e.plain));
    reader.join();
    plain.join();
    return e;
}

// A thread spinning on each core of the process's affinity mask.
class BusyLoad {
public:
    BusyLoad() {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        for (int i = 0; i < n; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    x = x * 6364136223846793005ull + 1;
                }
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
        }
    }
    ~BusyLoad() {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    std::size_t threads() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

struct Stats {
    double p50, p99, max;
};

Stats stats(std::vector<double> v) {
    Stats s{percentile(v, 50), percentile(v, 99), 0};
    s.max = v.back();
    return s;
}

void report(const char* label, const Errors& e) {
    const Stats s = stats(e.scheduler);
    const Stats p = stats(e.plain);
    std::printf(
        "%-8s scheduler p50 %.3f p99 %.3f max %.3f ms | plain p50 %.3f p99 %.3f max %.3f ms"
        " | p99 ratio %.2f (goal <= 1.5), %zu releases each\n",
        label, s.p50, s.p99, s.max, p.p50, p.p99, p.max, s.p99 / p.p99, e.scheduler.size());
}

}  // namespace

int replayReleaseFigures(double seconds) {
    std::printf("== replay release - due time, a release every %ld ms, for %.0f s each\n",
                kPeriodMs, seconds);
    const Errors idle = measure(seconds);
    report("idle", idle);
    Errors loaded;
    std::size_t spinners = 0;
    {
        BusyLoad load;
        spinners = load.threads();
        loaded = measure(seconds);
    }
    char label[32];
    std::snprintf(label, sizeof label, "loaded%zu", spinners);
    report(label, loaded);
    return idle.scheduler.empty() || loaded.scheduler.empty() ? 1 : 0;
}

}  // namespace pyxbench
