// Replay timing: record a run against the emulator, replay it, and compare
// the moment each capture call is released in the replay with the tick it
// was recorded at. And what recording and replay cost.
//
// Usage: bench_replay [SECONDS]        (default 30)
//        bench_replay cost [SECONDS]   (default 20)
//        bench_replay release [SECONDS] (default 30; see ReplayRelease.h)
// The first runs itself twice in a scratch folder: "record SECONDS" (the
// emulator, paced, streams ZOL-M2RC; a capture call every 25 ms, as the
// viewer's timer does) and then "play". The monitor mode is process-wide,
// hence the two processes. Reported: median, p99 and max of (release -
// recorded tick).
// "cost" runs three processes, one after the other, each making a
// captureWithIntensity() call every 25 ms (ZOL-M2RC, ME with intensity, the
// emulator paced at 40 Hz): "live" without a monitor mode, "record" with
// -r, and "play", the replay of that recording. Reported: each one's CPU
// time (the whole process, not the emulator) per second of wall time, the
// ratios record / live and play / live, the connection log's bytes per
// byte received, and whether the replay handed out the recorded values.
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ReplayRelease.h"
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

// Connects and asks for the whole-range stream that both runs read; false,
// with the reason on standard error after `failure`, when the connect fails.
bool connectStream(vlo::mPyxCtrl& ctrl, const char* device, const char* failure) {
    if (!ctrl.connect(device, 115200)) {
        std::fprintf(stderr, "bench_replay: %s: %s\n", failure, ctrl.what());
        return false;
    }
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureRange(0, 1080);
    return true;
}

int record(int argc, char** argv, double seconds) {
    const FineTicks fine;
    QCoreApplication app(argc, argv);
    pyxbench::EmulatorProcess emulator({"--model", "ZOL-M2RC"});
    const char* args[] = {"bench_replay", "-r"};
    vlo::mPyxCtrl ctrl(2, args);
    if (!connectStream(ctrl, emulator.device().c_str(), "connect")) {
        return 1;
    }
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
    if (!connectStream(ctrl, "replayed", "replayed connect failed")) {
        return 1;
    }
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

// FNV-1a over the values, in order: equal for equal scans.
std::uint64_t hashValues(std::uint64_t hash, const std::vector<long>& values) {
    for (long v : values) {
        hash = (hash ^ static_cast<std::uint64_t>(v)) * 1099511628211ULL;
    }
    return hash;
}

// One process of the cost run: "live", "record" or "play".
int costRun(int argc, char** argv, const std::string& mode, double seconds) {
    const FineTicks fine;
    QCoreApplication app(argc, argv);
    std::unique_ptr<pyxbench::EmulatorProcess> emulator;
    std::string device = "replayed";
    if (mode != "play") {
        emulator = std::make_unique<pyxbench::EmulatorProcess>(
            std::vector<std::string>{"--model", "ZOL-M2RC"});
        device = emulator->device();
    }
    const char* args[] = {"bench_replay", mode == "record" ? "-r" : mode == "play" ? "-p" : "-"};
    vlo::mPyxCtrl ctrl(2, args);
    if (!ctrl.connect(device.c_str(), 115200)) {
        std::fprintf(stderr, "bench_replay: %s connect: %s\n", mode.c_str(), ctrl.what());
        return 1;
    }
    ctrl.setCaptureMode(vlo::IntensityCapture);
    ctrl.setCaptureRange(0, 1080);
    std::vector<long> data, intensity;
    const int calls = static_cast<int>(seconds * 40);
    std::uint64_t hash = 14695981039346656037ULL;
    int scans = 0;
    const std::int64_t start = nowNs();
    const std::int64_t cpu_start = pyxbench::processCpuNs();
    for (int i = 0; i < calls; ++i) {
        if (mode != "play") {
            sleepUntilNs(start + 25000000LL * i);
        }
        if (ctrl.captureWithIntensity(data, intensity) > 0) {
            ++scans;
            hash = hashValues(hashValues(hash, data), intensity);
        }
    }
    const double cpu = static_cast<double>(pyxbench::processCpuNs() - cpu_start) /
                       static_cast<double>(nowNs() - start);
    ctrl.disconnect();
    std::ofstream out(mode + "_cost.txt");
    out << cpu << " " << scans << " " << hash << "\n";
    return 0;
}

// The bytes of the recv() records of a connection log, and whether the file
// is a clean sequence of records.
bool receivedBytes(const std::string& path, long long& received) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    received = 0;
    while (std::getline(in, header)) {
        const std::size_t comma = header.find(',');
        if (comma == std::string::npos) {
            return false;
        }
        const long long size = std::atoll(header.c_str() + comma + 1);
        if (header.find(" # ") == std::string::npos) {
            std::string value;
            std::getline(in, value);  // a value line
            continue;
        }
        if (size < 0) {
            continue;
        }
        if (header.find("recv()") != std::string::npos) {
            received += size;
        }
        in.ignore(size + 1);
    }
    return true;
}

struct CostFigures {
    double cpu = 0;
    int scans = 0;
    std::uint64_t hash = 0;
};

bool readCost(const std::string& mode, CostFigures& figures) {
    std::ifstream in(mode + "_cost.txt");
    return static_cast<bool>(in >> figures.cpu >> figures.scans >> figures.hash);
}

int runChild(const char* self, const std::vector<std::string>& args);

int cost(const char* self, double seconds) {
    std::printf(
        "== replay cost: ZOL-M2RC ME with intensity at 40 Hz, a captureWithIntensity() every "
        "25 ms, %.0f s each: live, record, play\n",
        seconds);
    const std::string s = std::to_string(seconds);
    if (runChild(self, {"cost-run", "live", s}) != 0 ||
        runChild(self, {"cost-run", "record", s}) != 0 ||
        runChild(self, {"cost-run", "play", s}) != 0) {
        std::printf("cost run failed\n");
        return 1;
    }
    CostFigures live, record, play;
    if (!readCost("live", live) || !readCost("record", record) || !readCost("play", play)) {
        std::printf("cost run left no figures\n");
        return 1;
    }
    struct stat st {};
    long long received = 0;
    if (::stat("mConnection_0.log", &st) != 0 || !receivedBytes("mConnection_0.log", received) ||
        received == 0) {
        std::printf("no connection log to measure\n");
        return 1;
    }
    std::printf("CPU of one core: live %.2f %%, record %.2f %%, play %.2f %%\n", 100 * live.cpu,
                100 * record.cpu, 100 * play.cpu);
    std::printf("record / live %.2f (goal <= 1.5), play / live %.2f (goal <= 2)\n",
                record.cpu / live.cpu, play.cpu / live.cpu);
    std::printf(
        "connection log %lld bytes for %lld bytes received: %.3f bytes per byte (goal <= 1.2), "
        "%.2f MB per hour\n",
        static_cast<long long>(st.st_size), received,
        static_cast<double>(st.st_size) / static_cast<double>(received),
        static_cast<double>(st.st_size) / seconds * 3600 / 1e6);
    std::printf("scans: live %d, record %d, play %d; replayed value for value: %s\n", live.scans,
                record.scans, play.scans,
                play.scans == record.scans && play.hash == record.hash ? "yes" : "NO");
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
    if (what == "release") {
        return pyxbench::replayReleaseFigures(argc > 2 ? std::atof(argv[2]) : 30);
    }
    if (what == "cost-run" && argc > 3) {
        return costRun(argc, argv, argv[2], std::atof(argv[3]));
    }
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
    if (what == "cost") {
        return cost(self, argc > 2 ? std::atof(argv[2]) : 20);
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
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
