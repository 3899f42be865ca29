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
#include "mcap/Crc32.h"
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
// Arguments: sync to the disk (0/1), the chunk compression (none, zstd,
// lz4); "bytes_per_scan" is what a scan costs in the file.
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
    options.compression = static_cast<vlo::ChunkCompression::Method>(state.range(1));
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
    state.counters["bytes_per_scan"] = n > 0 ? static_cast<double>(writer.bytesWritten()) / n : 0.0;
    ::unlink(name);
}
BENCHMARK(BM_McapWriteScan)
    ->ArgsProduct({{0, 1},
                   {vlo::ChunkCompression::None, vlo::ChunkCompression::Zstd,
                    vlo::ChunkCompression::Lz4}});

// The checksum of a chunk of scans (64 KiB).
void BM_Crc32(benchmark::State& state) {
    const std::string data(64 * 1024, 'x');
    std::uint32_t crc = 0;
    for (auto _ : state) {
        crc ^= vlo::Crc32::of(data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Crc32);

}  // namespace
