// What metering the link costs: a scan reply of 1081 steps with
// intensities (about 6.7 kB in 100 lines) read line by line from memory,
// straight and through a MeteredConnection, plus the per-second snapshot:
// the controller's reading of its meter, the history and the JSON line.
//
// Run: bench_link [--benchmark_repetitions=N]
// Prints, after the table, the meter's extra time per reply and what it
// comes to at 40 scans a second as a share of one core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "connections/MeteredConnection.h"
#include "scan/LinkHistory.h"
#include "scan/LinkStatsJson.h"

namespace {

// A reply of the size an intensity stream sends: an echo, a status, a time
// stamp, then 64-character data lines, and the empty line.
std::string intensityReply() {
    std::string r = "ME0000108001000\n99b\n0000\n";
    const std::size_t data = 1081 * 6;
    for (std::size_t done = 0; done < data; done += 64) {
        r.append(std::min<std::size_t>(64, data - done), '0');
        r += "0\n";
    }
    r += "\n";
    return r;
}

// Hands the reply out a line at a time, endlessly, from memory.
class MemoryLine : public vlo::Connection {
public:
    explicit MemoryLine(std::string reply) : reply_(std::move(reply)) {}
    const char* what() const override { return "no error."; }
    bool connect(const char*, long) override { return true; }
    void disconnect() override {}
    bool setBaudrate(long) override { return true; }
    long baudrate() const override { return 115200; }
    bool isConnected() const override { return true; }
    int send(const char*, std::size_t count) override { return static_cast<int>(count); }
    int receive(char* data, std::size_t count, int timeout) override {
        return receiveLine(data, count, timeout);
    }
    int receiveLine(char* data, std::size_t count, int) override {
        if (position_ == reply_.size()) {
            position_ = 0;
        }
        const char* from = reply_.data() + position_;
        std::size_t take = std::min(count, reply_.size() - position_);
        if (const char* end = vlo::findLineEnd(from, take)) {
            take = static_cast<std::size_t>(end - from) + 1;
        }
        std::memcpy(data, from, take);
        position_ += take;
        return static_cast<int>(take);
    }
    std::size_t size() const override { return reply_.size() - position_; }
    void flush() override {}
    void clear() override {}
    void ungetc(char) override {}
    std::size_t lines() const {
        return static_cast<std::size_t>(std::count(reply_.begin(), reply_.end(), '\n'));
    }

private:
    std::string reply_;
    std::size_t position_ = 0;
};

void readReplies(benchmark::State& state, bool metered) {
    MemoryLine line(intensityReply());
    vlo::MeteredConnection meter(&line);
    vlo::Connection& con = metered ? static_cast<vlo::Connection&>(meter) : line;
    const std::size_t lines = line.lines();
    char buf[128];
    for (auto _ : state) {
        con.send("ME0000108001000\n", 16);
        for (std::size_t i = 0; i < lines; ++i) {
            benchmark::DoNotOptimize(con.receiveLine(buf, sizeof buf, 0));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReplyStraight(benchmark::State& state) {
    readReplies(state, false);
}
void BM_ReplyMetered(benchmark::State& state) {
    readReplies(state, true);
}
BENCHMARK(BM_ReplyStraight);
BENCHMARK(BM_ReplyMetered);

void BM_SnapshotPerSecond(benchmark::State& state) {
    vlo::LinkHistory history(600);
    vlo::LinkStats s;
    for (auto _ : state) {
        s.host_time_ns += 1'000'000'000;
        s.scans += 40;
        s.bytes_in += 40 * 6717;
        history.add(s);
        benchmark::DoNotOptimize(vlo::linkStatsJson(s, 1.0));
    }
}
BENCHMARK(BM_SnapshotPerSecond);

// The controller's part of the snapshot (PyxCtrl::linkStats()): the meter's
// reading, copied under its lock, and its four percentiles.
void BM_MeterReadingPerSecond(benchmark::State& state) {
    MemoryLine line(intensityReply());
    vlo::MeteredConnection meter(&line);
    char buf[128];
    for (int reply = 0; reply < 1000; ++reply) {
        meter.send("ME0000108001000\n", 16);
        for (std::size_t i = 0; i < line.lines(); ++i) {
            meter.receiveLine(buf, sizeof buf, 0);
        }
    }
    for (auto _ : state) {
        const vlo::MeteredConnection::Reading r = meter.reading();
        benchmark::DoNotOptimize(r.first_byte.percentileMs(0.5) + r.reply.percentileMs(0.5) +
                                 r.reply.percentileMs(0.99) + r.reply.maxMs());
    }
}
BENCHMARK(BM_MeterReadingPerSecond);

// Keeps each case's fastest time per iteration [ns].
class Keep : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            const double ns = run.GetAdjustedRealTime();
            const std::string name = run.benchmark_name();
            double& best = name.find("Metered") != std::string::npos    ? metered
                           : name.find("Snapshot") != std::string::npos ? snapshot
                           : name.find("Reading") != std::string::npos  ? reading
                                                                        : straight;
            if (best == 0 || ns < best) {
                best = ns;
            }
        }
    }
    double straight = 0;
    double metered = 0;
    double snapshot = 0;
    double reading = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Keep keep;
    benchmark::RunSpecifiedBenchmarks(&keep);
    const double extra_ns = keep.metered - keep.straight;
    // 40 replies and one snapshot a second (the controller's reading of
    // its meter, the history and the JSON line).
    const double share = (40 * std::max(0.0, extra_ns) + keep.snapshot + keep.reading) / 1e9 * 100;
    std::printf(
        "meter: %.0f ns extra per reply (%.2fx the straight read); controller snapshot "
        "%.0f ns; at 40 Hz with a snapshot a second: %.4f %% of a core\n",
        extra_ns, keep.metered / keep.straight, keep.reading, share);
    return 0;
}
