// Cost of decoding one scan reply with TavoHandler::receiveCaptureData.
//
// Run: bench_tavo [--benchmark_repetitions=N]
// Reports the time per decoded scan and the reply bytes read per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TavoWire.h"
#include "connections/Connection.h"
#include "sensor/TavoHandler.h"

namespace {

// Plays one reply again and again, without locks or clocks, so that the
// figure is the handler's own cost.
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

void decodeReply(benchmark::State& state, const std::string& reply, vlo::CaptureType type,
                 std::size_t values) {
    ReplayConnection con(reply);
    vlo::TavoHandler tavo;
    tavo.setConnection(&con);
    std::vector<long> data;
    long timestamp = 0;
    int remain = 0;
    for (auto _ : state) {
        const vlo::CaptureType got = tavo.receiveCaptureData(data, &timestamp, &remain, nullptr);
        if (got != type || data.size() != values) {
            state.SkipWithError("reply did not decode");
            break;
        }
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

// 682 steps (44..725), three characters per value.
void BM_MdReply682(benchmark::State& state) {
    const std::string reply = tavowire::scanReply("MD0044072501000", "99", 123456,
                                                  tavowire::encodeAll(distances(682), 3));
    decodeReply(state, reply, vlo::TypeMD, 44 + 682);
}

// 1081 steps (0..1080), distance and intensity per step.
void BM_MeReply1081(benchmark::State& state) {
    std::vector<long> values;
    for (long d : distances(1081)) {
        values.push_back(d);
        values.push_back(d % 3000 + 100);
    }
    const std::string reply =
        tavowire::scanReply("ME0000108001000", "99", 123456, tavowire::encodeAll(values, 3));
    decodeReply(state, reply, vlo::TypeME, 2 * 1081);
}

}  // namespace

BENCHMARK(BM_MdReply682);
BENCHMARK(BM_MeReply1081);
