// An hour of scans in an MCAP file: how long it takes to open, to seek, and
// whether it plays at ten times its pace without dropping a scan, with the
// process's memory along the way.
//
// Usage: bench_mcap [MINUTES] [FILE]   (default 60 minutes, in /tmp)
// The file is written first (40 Hz, 1081 steps with intensity, as
// pyx-capture writes it: foxglove.LaserScan in JSON, one-second chunks) and
// removed at the end. Reported: the open time of the whole file (its pages dropped from
// the page cache first) and of the same file cut short (no summary: read record by record), the
// seek time (seek() until the scan at the new position reached the sink, 50 scans of history before
// it) over 200 random seeks, the read of the file's link statistics (a snapshot a second on
// /diagnostics, as a live capture writes them, read as the viewer does at open), the delivery of 20
// s played at 10x (scans delivered against scans due, the latest one), the decode rate as fast as
// possible, and the resident memory (VmRSS, VmHWM).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foxglove/LaserScanEncoder.h"
#include "mcap/McapFileSource.h"
#include "mcap/McapLinkStats.h"
#include "mcap/McapWriter.h"
#include "scan/LinkStatsJson.h"
#include "scan/ScanSink.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// "VmRSS" or "VmHWM" of this process [MiB].
double memoryMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::atof(line.c_str() + std::string(field).size() + 1) / 1024.0;
        }
    }
    return 0;
}

constexpr int kRate = 40;
constexpr int kSteps = 1081;

bool writeFile(const std::string& path, int minutes) {
    vlo::ScanGeometry p;
    p.min_distance = 20;
    p.max_distance = 30000;
    p.steps_per_revolution = 1440;
    p.first_step = 0;
    p.last_step = kSteps - 1;
    p.front_step = 540;
    p.scan_rpm = 60 * kRate;
    const vlo::LaserScanEncoder encoder(p);
    vlo::McapWriter writer;
    vlo::McapWriter::Options options;
    options.sync = false;
    if (!writer.open(path, options)) {
        std::fprintf(stderr, "bench_mcap: %s\n", writer.what());
        return false;
    }
    const auto schema =
        writer.addSchema(vlo::LaserScanEncoder::SchemaName, vlo::LaserScanEncoder::SchemaEncoding,
                         vlo::LaserScanEncoder::schema());
    const auto channel = writer.addChannel(schema, "/scan", vlo::LaserScanEncoder::MessageEncoding);
    const auto link_schema =
        writer.addSchema("pyx.LinkStats", "jsonschema", vlo::linkStatsJsonSchema());
    const auto link = writer.addChannel(link_schema, "/diagnostics", "json");
    std::mt19937 random(7);
    std::vector<long> ranges(kSteps);
    std::vector<long> levels(kSteps);
    std::string message;
    const std::uint64_t t0 = 1700000000000000000ull;
    const long scans = static_cast<long>(minutes) * 60 * kRate;
    for (long k = 0; k < scans; ++k) {
        for (int s = 0; s < kSteps; ++s) {
            ranges[s] = 500 + static_cast<long>((s * 37 + k * 11 + random() % 50) % 9500);
            levels[s] = static_cast<long>(random() % 4000);
        }
        const std::uint64_t t = t0 + static_cast<std::uint64_t>(k) * (1000000000ull / kRate);
        encoder.encode(message, t, ranges, 0, kSteps - 1, &levels);
        if (!writer.write(channel, static_cast<std::uint32_t>(k + 1), t, t, message)) {
            std::fprintf(stderr, "bench_mcap: %s\n", writer.what());
            return false;
        }
        if (k % kRate == kRate - 1) {
            vlo::LinkStats stats;
            stats.scans = static_cast<std::uint64_t>(k + 1);
            stats.replies = stats.scans + 1;
            stats.bytes_in = stats.scans * 6700;
            const std::string json = vlo::linkStatsJson(stats, static_cast<double>(k + 1) / kRate);
            if (!writer.write(link, static_cast<std::uint32_t>(k / kRate + 1), t, t, json)) {
                std::fprintf(stderr, "bench_mcap: %s\n", writer.what());
                return false;
            }
        }
    }
    return writer.close();
}

// Counts what arrives; tells a waiter when scan `want` came.
class Sink : public vlo::ScanSink {
public:
    void onScan(const vlo::ScanPtr& scan) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++scans_;
        if (scan->sequence == last_ + 1 || last_ == 0) {
            // in order
        } else if (!in_seek_) {
            ++gaps_;
        }
        last_ = scan->sequence;
        if (scan->sequence == want_) {
            arrived_ = true;
            changed_.notify_all();
        }
    }
    void onDiscontinuity(const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        in_seek_ = true;
        last_ = 0;
    }
    void expect(std::uint64_t sequence) {
        std::lock_guard<std::mutex> lock(mutex_);
        want_ = sequence;
        arrived_ = false;
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool ok = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_; });
        in_seek_ = false;
        return ok;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        scans_ = 0;
        gaps_ = 0;
        last_ = 0;
        in_seek_ = false;
    }
    std::uint64_t scans() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scans_;
    }
    std::uint64_t gaps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return gaps_;
    }

private:
    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::uint64_t want_ = 0;
    bool arrived_ = false;
    bool in_seek_ = false;
    std::uint64_t last_ = 0;
    std::uint64_t scans_ = 0;
    std::uint64_t gaps_ = 0;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * (v.size() - 1))];
}

// Drops the file's pages from the page cache: the next open reads from the
// disk, as the first open of a file that was not just written does.
void dropCached(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void measureOpen(const std::string& file) {
    dropCached(file);
    const double rss_before = memoryMiB("VmRSS");
    const Clock::time_point t = Clock::now();
    vlo::McapFileSource source(file);
    if (!source.open()) {
        std::printf("open failed: %s\n", source.failure().what.c_str());
        return;
    }
    std::printf("open (summary, cold):    %.3f s for %zu scans, +%.1f MiB resident\n",
                secondsSince(t), source.scanCount(), memoryMiB("VmRSS") - rss_before);
}

void measureLinkStats(const std::string& file) {
    const Clock::time_point t = Clock::now();
    vlo::McapLinkStats link;
    if (!link.read(file)) {
        std::printf("link statistics: %s\n", link.status().what.c_str());
        return;
    }
    std::printf("link statistics (warm):  %.3f s for %zu snapshots\n", secondsSince(t),
                link.snapshots().size());
}

void measureCutOpen(const std::string& file) {
    // The same file without its last 100 bytes: no footer, no summary.
    const std::string cut = file + ".cut";
    if (std::system(("cp --reflink=auto '" + file + "' '" + cut + "'").c_str()) != 0 ||
        ::truncate(cut.c_str(), static_cast<off_t>(
                                    std::ifstream(file, std::ios::ate | std::ios::binary).tellg()) -
                                    100) != 0) {
        std::printf("open (cut): could not make the cut copy\n");
        return;
    }
    const Clock::time_point t = Clock::now();
    vlo::McapFileSource source(cut);
    const bool ok = source.open();
    std::printf("open (cut, no summary):  %.3f s for %zu scans%s\n", secondsSince(t),
                source.scanCount(), ok ? "" : " (failed)");
    ::unlink(cut.c_str());
}

void measureSeeks(const std::string& file) {
    vlo::McapFileSource::Options options;
    options.history = 50;
    vlo::McapFileSource source(file, options);
    Sink sink;
    source.addSink(&sink);
    if (!source.open()) {
        return;
    }
    source.setPaused(true);
    source.start();
    std::mt19937 random(3);
    std::vector<double> ms;
    const std::int64_t span = source.endTimeNs() - source.startTimeNs();
    for (int i = 0; i < 200; ++i) {
        const std::int64_t to =
            source.startTimeNs() + static_cast<std::int64_t>(random() % (span / 1000000)) * 1000000;
        const std::uint64_t want =
            static_cast<std::uint64_t>((to - source.startTimeNs()) / (1000000000 / kRate)) + 1;
        sink.expect(want);
        const Clock::time_point t = Clock::now();
        source.seek(to);
        if (!sink.wait()) {
            std::printf("seek: scan %llu never came\n", static_cast<unsigned long long>(want));
            break;
        }
        ms.push_back(secondsSince(t) * 1000);
    }
    source.stop();
    std::printf("seek (history 50):       median %.1f ms, p99 %.1f ms, max %.1f ms over %zu\n",
                percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), ms.size());
}

void measurePlay(const std::string& file, double seconds) {
    vlo::McapFileSource::Options options;
    options.rate = 10;
    vlo::McapFileSource source(file, options);
    Sink sink;
    source.addSink(&sink);
    if (!source.open()) {
        return;
    }
    source.seekIndex(source.scanCount() / 3);
    const Clock::time_point t = Clock::now();
    source.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::uint64_t got = sink.scans();
    const double wall = secondsSince(t);
    source.stop();
    const double due = wall * kRate * 10 + 51;  // and the history of the seek
    std::printf(
        "play at 10x for %.0f s:     %llu scans delivered of %.0f due, %llu gaps, "
        "VmRSS %.1f MiB\n",
        wall, static_cast<unsigned long long>(got), due,
        static_cast<unsigned long long>(sink.gaps()), memoryMiB("VmRSS"));
}

void measureFast(const std::string& file) {
    vlo::McapFileSource::Options options;
    options.as_fast_as_possible = true;
    vlo::McapFileSource source(file, options);
    Sink sink;
    source.addSink(&sink);
    if (!source.open()) {
        return;
    }
    const std::size_t count = std::min<std::size_t>(source.scanCount(), 20000);
    sink.expect(count);
    const Clock::time_point t = Clock::now();
    source.start();
    sink.wait();
    const double s = secondsSince(t);
    source.stop();
    std::printf("as fast as possible:     %.0f scans/s decoded and delivered (%zu scans)\n",
                static_cast<double>(count) / s, count);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::string file =
        argc > 2 ? argv[2] : "/tmp/bench_mcap." + std::to_string(::getpid()) + ".mcap";
    const Clock::time_point t = Clock::now();
    if (!writeFile(file, minutes)) {
        return 1;
    }
    const long bytes =
        static_cast<long>(std::ifstream(file, std::ios::ate | std::ios::binary).tellg());
    std::printf("file: %d min at %d Hz, %d steps with intensity, %.0f MiB, written in %.1f s\n",
                minutes, kRate, kSteps, bytes / 1048576.0, secondsSince(t));
    measureOpen(file);
    measureLinkStats(file);
    measureCutOpen(file);
    measureSeeks(file);
    measurePlay(file, 20);
    measureFast(file);
    std::printf("peak resident (VmHWM):   %.1f MiB\n", memoryMiB("VmHWM"));
    ::unlink(file.c_str());
    return 0;
}
