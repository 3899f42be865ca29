// The ROS 2 sink's cost per scan, at the 40 scans a second of a ZOL-M2RC
// (1081 steps with intensities):
//   map+encode  the scan made into a LaserScan and its CDR form, alone
//   onScan      what the source's thread pays per scan (the hand-over)
//   sink CPU    the process's CPU time per scan while the sink publishes
//               to a subscriber in another process, less the same run
//               without the sink (the scans are prepared beforehand)
// DDS stays on the loopback interface unless CYCLONEDDS_URI says otherwise.
//
//   bench_ros2 [SECONDS]      (default 5 per run)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ros2/Ros2ScanSink.h"
#include "ros2/Ros2ScanSource.h"
#include "rosmsg/LaserScanCdr.h"
#include "rosmsg/LaserScanMapping.h"
#include "scan/ScanSink.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLoopbackConfig =
    "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>"
    "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
    "<ParticipantIndex>auto</ParticipantIndex><MaxAutoParticipantIndex>20"
    "</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery>"
    "</Domain></CycloneDDS>";

vlo::ScanPtr zolScan() {
    auto s = std::make_shared<vlo::Scan>();
    s->host_time_ns = 1700000000000000000;
    s->geometry = {"ZOL-M2RC", 100, 30000, 1440, 0, 1080, 540, 2400};
    s->settings.mode = vlo::ScanSettings::Intensity;
    s->settings.first_step = 0;
    s->settings.last_step = 1080;
    for (int i = 0; i <= 1080; ++i) {
        s->ranges.push_back(i % 50 == 0 ? 1 : 1500 + (i * 37) % 4000);
        s->intensities.push_back(800 + i);
    }
    return s;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Counter : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr&) override { ++count; }
    std::atomic<long> count{0};
};

// The subscriber process: counts until killed, prints the count.
int subscribe(int seconds) {
    vlo::Ros2ScanSource source;
    Counter counter;
    source.addSink(&counter);
    if (!source.start()) {
        std::fprintf(stderr, "bench_ros2: %s\n", source.failure().what.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2 * seconds + 10));
    return 0;
}

// Scans at 40 Hz for seconds, to sink (null: none); the process CPU spent
// and the hand-over times [ns].
double run(vlo::Ros2ScanSink* sink, int seconds, std::vector<double>& handover_ns) {
    const vlo::ScanPtr scan = zolScan();
    const int scans = 40 * seconds;
    const double cpu0 = cpuSeconds();
    auto next = Clock::now();
    for (int i = 0; i < scans; ++i) {
        next += std::chrono::microseconds(25000);
        std::this_thread::sleep_until(next);
        if (sink) {
            const auto t0 = Clock::now();
            sink->onScan(scan);
            handover_ns.push_back(
                std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
    }
    return cpuSeconds() - cpu0;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("CYCLONEDDS_URI", kLoopbackConfig, 0);
    setenv("ROS_DOMAIN_ID", std::to_string(100 + getpid() % 100).c_str(), 1);

    // Mapping and encoding alone.
    {
        const vlo::ScanPtr scan = zolScan();
        vlo::LaserScanMessage m;
        std::string cdr;
        const int n = 4000;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            vlo::LaserScanMapping::toMessage(*scan, "laser", m);
            vlo::LaserScanCdr::encode(m, cdr);
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
        std::printf("map+encode: %.2f us per scan (%zu bytes of CDR)\n", us, cdr.size());
    }

    const pid_t child = fork();
    if (child == 0) {
        _exit(subscribe(seconds));
    }
    vlo::Ros2ScanSink sink;
    if (!sink.open()) {
        std::fprintf(stderr, "bench_ros2: %s\n", sink.what().c_str());
        kill(child, SIGKILL);
        return 1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (sink.subscribers() < 1 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<double> handover;
    std::vector<double> none;
    const double idle = run(nullptr, seconds, none);
    const double busy = run(&sink, seconds, handover);
    const int subscribers = sink.subscribers();
    sink.close();
    const std::uint64_t published = sink.published();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    const int scans = 40 * seconds;
    std::printf("onScan: p50 %.0f ns, p99 %.0f ns, max %.0f ns\n", percentile(handover, 0.5),
                percentile(handover, 0.99), percentile(handover, 1.0));
    std::printf(
        "sink CPU at 40 Hz: %.1f us per scan, %.2f %% of one core (%d scans, %llu "
        "published, %d subscriber)\n",
        (busy - idle) / scans * 1e6, (busy - idle) / seconds * 100, scans,
        static_cast<unsigned long long>(published), subscribers);
    return 0;
}
