// Replay timing: record a run against the emulator, replay it, and compare
// the moment each capture call is released in the replay with the tick it
// was recorded at.
//
// Usage: bench_replay [SECONDS]   (default 30)
// Runs itself twice in a scratch folder: "record SECONDS" (the emulator,
// paced, streams ZOL-M2RC; a capture call every 25 ms, as the viewer's
// timer does) and then "play". The monitor mode is process-wide, hence the
// two processes. Reported: median, p99 and max of (release - recorded tick).
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "monitor/mPyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

using pyxbench::nowNs;

// The ticks() clock with sub-millisecond resolution: its origin is fixed by
// the first ticks() call, which this brackets.
struct FineTicks {
    std::int64_t origin_ns;
    FineTicks() {
        const std::int64_t before = nowNs();
        vlo::ticks();
        const std::int64_t after = nowNs();
        origin_ns = before + (after - before) / 2;
    }
    double now() const { return static_cast<double>(nowNs() - origin_ns) / 1e6; }
};

void sleepUntilNs(std::int64_t when) {
    const std::int64_t left = when - nowNs();
    if (left > 0) {
        struct timespec ts {};
        ts.tv_sec = left / 1000000000;
        ts.tv_nsec = left % 1000000000;
        ::nanosleep(&ts, nullptr);
    }
}

int record(int argc, char** argv, double seconds) {
    const FineTicks fine;
    QCoreApplication app(argc, argv);
    pyxbench::EmulatorProcess emulator({"--model", "ZOL-M2RC"});
    const char* args[] = {"bench_replay", "-r"};
    vlo::mPyxCtrl ctrl(2, args);
    if (!ctrl.connect(emulator.device().c_str(), 115200)) {
        std::fprintf(stderr, "bench_replay: connect: %s\n", ctrl.what());
        return 1;
    }
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureRange(0, 1080);
    std::ofstream out("record_times.txt");
    std::vector<long> data;
    const int calls = static_cast<int>(seconds * 40);
    const std::int64_t start = nowNs();
    int scans = 0;
    for (int i = 0; i < calls; ++i) {
        sleepUntilNs(start + 25000000LL * i);
        const double t = fine.now();
        scans += ctrl.capture(data) > 0 ? 1 : 0;
        out << t << "\n";
    }
    ctrl.disconnect();
    std::fprintf(stderr, "recorded %d capture calls, %d with a scan\n", calls, scans);
    return 0;
}

int play(int argc, char** argv) {
    const FineTicks fine;
    QCoreApplication app(argc, argv);
    std::vector<double> recorded;
    {
        std::ifstream in("record_times.txt");
        for (double t; in >> t;) {
            recorded.push_back(t);
        }
    }
    const char* args[] = {"bench_replay", "-p"};
    vlo::mPyxCtrl ctrl(2, args);
    if (!ctrl.connect("replayed", 115200)) {
        std::fprintf(stderr, "bench_replay: replayed connect failed: %s\n", ctrl.what());
        return 1;
    }
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureRange(0, 1080);
    std::ofstream out("play_times.txt");
    std::vector<long> data;
    int scans = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        scans += ctrl.capture(data) > 0 ? 1 : 0;
        out << fine.now() << "\n";
    }
    ctrl.disconnect();
    std::fprintf(stderr, "replayed %zu capture calls, %d with a scan\n", recorded.size(), scans);
    return 0;
}

int runChild(const char* self, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(self));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(self, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "record") {
        return record(argc, argv, argc > 2 ? std::atof(argv[2]) : 30);
    }
    if (what == "play") {
        return play(argc, argv);
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return 1;
    }
    self[n] = 0;
    char dir[] = "/tmp/bench_replay-XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        return 1;
    }
    std::printf(
        "== replay: record %.0f s against the emulator (ZOL-M2RC, MD, a capture every "
        "25 ms), then replay, in %s\n",
        seconds, dir);
    if (runChild(self, {"record", std::to_string(seconds)}) != 0 || runChild(self, {"play"}) != 0) {
        std::printf("replay run failed\n");
        return 1;
    }
    std::vector<double> rec, ply;
    {
        std::ifstream a("record_times.txt"), b("play_times.txt");
        for (double t; a >> t;) {
            rec.push_back(t);
        }
        for (double t; b >> t;) {
            ply.push_back(t);
        }
    }
    std::vector<double> error;
    for (std::size_t i = 0; i < std::min(rec.size(), ply.size()); ++i) {
        // The record carries the whole millisecond the call began in.
        error.push_back(ply[i] - std::floor(rec[i]));
    }
    if (error.empty()) {
        std::printf("no capture calls to compare\n");
        return 1;
    }
    double early = 0;
    for (double e : error) {
        early = std::min(early, e);
    }
    const double median = pyxbench::percentile(error, 50);
    const double p99 = pyxbench::percentile(error, 99);
    std::printf(
        "capture calls %zu: release - recorded tick: median %.2f ms, p99 %.2f ms, "
        "max %.2f ms, earliest %.2f ms (goal p99 <= 2 ms)\n",
        error.size(), median, p99, error.back(), early);
    return 0;
}
