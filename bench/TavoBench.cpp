// Cost of decoding one scan reply with TavoHandler::receiveCaptureData, next
// to a minimal hand-written loop that decodes the same bytes in memory.
//
// Run: bench_tavo [--benchmark_repetitions=N]
// Reports the time per decoded scan and the reply bytes read per second, then
// the ratio of the handler's time to the hand-written loop's (lowest of the
// repetitions) for each reply.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TavoWire.h"
#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "sensor/TavoHandler.h"

namespace {

// Plays one reply again and again, without locks or clocks, so that the
// figure is the handler's own cost. Lines come from memory as SerialCtrl
// hands them out of its read-ahead: a line end search and one copy.
class ReplayConnection : public vlo::Connection {
public:
    explicit ReplayConnection(std::string reply) : reply_(std::move(reply)) {}

    const char* what() const override { return "no error."; }
    bool connect(const char*, long) override { return true; }
    void disconnect() override {}
    bool setBaudrate(long baudrate) override {
        baudrate_ = baudrate;
        return true;
    }
    long baudrate() const override { return baudrate_; }
    bool isConnected() const override { return true; }
    int send(const char*, std::size_t count) override { return static_cast<int>(count); }
    int receive(char* data, std::size_t count, int) override {
        std::size_t n = 0;
        if (count > 0 && has_pushed_back_) {
            data[n++] = pushed_back_;
            has_pushed_back_ = false;
        }
        while (n < count) {
            if (position_ == reply_.size()) {
                position_ = 0;
            }
            const std::size_t take = std::min(count - n, reply_.size() - position_);
            std::memcpy(data + n, reply_.data() + position_, take);
            position_ += take;
            n += take;
        }
        return static_cast<int>(n);
    }
    int receiveLine(char* data, std::size_t count, int) override {
        std::size_t n = 0;
        if (count > 0 && has_pushed_back_) {
            data[n++] = pushed_back_;
            has_pushed_back_ = false;
            if (vlo::isLF(pushed_back_)) {
                return 1;
            }
        }
        while (n < count) {
            if (position_ == reply_.size()) {
                position_ = 0;
            }
            const char* from = reply_.data() + position_;
            std::size_t take = std::min(count - n, reply_.size() - position_);
            if (const char* end = vlo::findLineEnd(from, take)) {
                take = static_cast<std::size_t>(end - from) + 1;
                std::memcpy(data + n, from, take);
                position_ += take;
                return static_cast<int>(n + take);
            }
            std::memcpy(data + n, from, take);
            position_ += take;
            n += take;
        }
        return static_cast<int>(n);
    }
    std::size_t size() const override { return reply_.size() - position_; }
    void flush() override {}
    void clear() override {}
    void ungetc(char ch) override {
        pushed_back_ = ch;
        has_pushed_back_ = true;
    }

private:
    std::string reply_;
    std::size_t position_ = 0;
    long baudrate_ = 115200;
    char pushed_back_ = 0;
    bool has_pushed_back_ = false;
};

std::vector<long> distances(std::size_t n) {
    std::vector<long> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<long>((i * 7919 + 20) % 5600);
    }
    return v;
}

// The timing loop of both decoders: `decode` takes the reply once and
// returns the values it decoded, or null when they did not decode.
template <typename Decode>
void timeDecoding(benchmark::State& state, std::size_t reply_bytes, Decode decode) {
    for (auto _ : state) {
        const long* values = decode();
        if (values == nullptr) {
            state.SkipWithError("reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply_bytes));
}

void decodeReply(benchmark::State& state, const std::string& reply, vlo::CaptureType type,
                 std::size_t values) {
    ReplayConnection con(reply);
    vlo::TavoHandler tavo;
    tavo.setConnection(&con);
    std::vector<long> data;
    long timestamp = 0;
    int remain = 0;
    timeDecoding(state, reply.size(), [&]() -> const long* {
        const vlo::CaptureType got = tavo.receiveCaptureData(data, &timestamp, &remain, nullptr);
        return got == type && data.size() == values ? data.data() : nullptr;
    });
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

// The least a decoder of the same reply must do, written out for this reply
// alone: find the lines with memchr(), check each data line's checksum, and
// decode its three-character values (which run on across lines) into an
// array sized beforehand. No connection, no bounds, no echo to check.
// Returns the values decoded, 0 on a bad checksum.
std::size_t handDecode(const std::string& reply, std::vector<long>& out) {
    const char* p = reply.data();
    const char* const end = p + reply.size();
    for (int line = 0; line < 3; ++line) {  // echo, status, time stamp
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
    }
    std::size_t n = 0;
    long value = 0;
    int chars = 0;
    while (p < end) {
        const char* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const std::size_t length = static_cast<std::size_t>(lf - p);
        if (length == 0) {
            break;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            sum += c;
            value = (value << 6) | static_cast<long>(c - 0x30);
            if (++chars == 3) {
                out[n++] = value;
                value = 0;
                chars = 0;
            }
        }
        if ((sum & 0x3Fu) + 0x30u != static_cast<unsigned char>(p[length - 1])) {
            return 0;
        }
        p = lf + 1;
    }
    return n;
}

void handLoop(benchmark::State& state, const std::string& reply, std::size_t values) {
    std::vector<long> out(values);
    timeDecoding(state, reply.size(), [&]() -> const long* {
        return handDecode(reply, out) == values ? out.data() : nullptr;
    });
}

// 682 steps (44..725), three characters per value.
std::string mdReply() {
    return tavowire::scanReply("MD0044072501000", "99", 123456,
                               tavowire::encodeAll(distances(682), 3));
}

// 1081 steps (0..1080), distance and intensity per step.
std::string meReply() {
    std::vector<long> values;
    for (long d : distances(1081)) {
        values.push_back(d);
        values.push_back(d % 3000 + 100);
    }
    return tavowire::scanReply("ME0000108001000", "99", 123456, tavowire::encodeAll(values, 3));
}

void BM_MdReply682(benchmark::State& state) {
    decodeReply(state, mdReply(), vlo::TypeMD, 44 + 682);
}

void BM_MeReply1081(benchmark::State& state) {
    decodeReply(state, meReply(), vlo::TypeME, 2 * 1081);
}

void BM_MdReply682HandLoop(benchmark::State& state) {
    handLoop(state, mdReply(), 682);
}

void BM_MeReply1081HandLoop(benchmark::State& state) {
    handLoop(state, meReply(), 2 * 1081);
}

// Keeps the lowest time per iteration of every benchmark, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const double ns = run.GetAdjustedRealTime();
            auto found = best_.find(run.run_name.function_name);
            if (found == best_.end() || ns < found->second) {
                best_[run.run_name.function_name] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* name, const char* handler, const char* hand) const {
        const auto a = best_.find(handler);
        const auto b = best_.find(hand);
        if (a != best_.end() && b != best_.end() && b->second > 0) {
            std::printf("%s: handler / hand-written loop %.2f (%.0f ns / %.0f ns)\n", name,
                        a->second / b->second, a->second, b->second);
        }
    }

private:
    std::map<std::string, double> best_;
};

}  // namespace

BENCHMARK(BM_MdReply682);
BENCHMARK(BM_MeReply1081);
BENCHMARK(BM_MdReply682HandLoop);
BENCHMARK(BM_MeReply1081HandLoop);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("MD 682 steps", "BM_MdReply682", "BM_MdReply682HandLoop");
    reporter.printRatio("ME 1081 steps", "BM_MeReply1081", "BM_MeReply1081HandLoop");
    std::printf("(goal: at most 1.5)\n");
    return 0;
}
