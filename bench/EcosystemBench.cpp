// The cost of a scan on its way out: the foxglove.LaserScan message of a
// full scan, and that message into an MCAP file (with and without the disk
// flush of each chunk).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TypicalParameter.h"
#include "foxglove/LaserScanEncoder.h"
#include "mcap/McapWriter.h"
#include "sensor/scanGeometryOf.h"

namespace {

// A room-like scan: distances of every length, some error codes.
std::vector<long> scan(std::size_t steps) {
    std::vector<long> r(steps);
    for (std::size_t i = 0; i < steps; ++i) {
        r[i] = i % 53 == 0 ? 7 : static_cast<long>(300 + (i * 7919) % 5200);
    }
    return r;
}

void BM_EncodeLaserScan(benchmark::State& state) {
    const vlo::LaserScanEncoder encoder(vlo::scanGeometryOf(pyxtest::typicalParameter()));
    const std::vector<long> ranges = scan(726);
    const std::vector<long> levels = scan(726);
    const bool with_intensity = state.range(0) != 0;
    std::string out;
    for (auto _ : state) {
        encoder.encode(out, 1700000000000000000ull, ranges, 44, 725,
                       with_intensity ? &levels : nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_EncodeLaserScan)->Arg(0)->Arg(1);

// One scan per 100 ms of log time, so a chunk closes every ten scans.
void BM_McapWriteScan(benchmark::State& state) {
    const vlo::LaserScanEncoder encoder(vlo::scanGeometryOf(pyxtest::typicalParameter()));
    const std::string message = encoder.encode(0, scan(726), 44, 725);
    char name[] = "/tmp/pyx-bench-XXXXXX.mcap";
    const int fd = ::mkstemps(name, 5);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    vlo::McapWriter::Options options;
    options.sync = state.range(0) != 0;
    vlo::McapWriter writer;
    writer.open(name, options);
    const std::uint16_t schema = writer.addSchema("foxglove.LaserScan", "jsonschema", "{}");
    const std::uint16_t channel = writer.addChannel(schema, "/scan", "json");
    std::uint64_t t = 1700000000000000000ull;
    std::uint32_t n = 0;
    for (auto _ : state) {
        if (!writer.write(channel, ++n, t, t, message)) {
            state.SkipWithError(writer.what());
            break;
        }
        t += 100000000;
    }
    writer.close();
    state.SetBytesProcessed(static_cast<std::int64_t>(n) *
                            static_cast<std::int64_t>(message.size()));
    ::unlink(name);
}
BENCHMARK(BM_McapWriteScan)->Arg(0)->Arg(1);

}  // namespace
