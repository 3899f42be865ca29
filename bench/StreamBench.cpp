// The streaming path against the link: throughput, system calls and
// allocations per scan, latency and CPU, side by side in one run.
//
// Usage: bench_stream [throughput|latency|cpu|all] [seconds]   (default: all 10)
//
// throughput  The emulator, unpaced, streams ZOL-M2RC (1081 steps) over a
//             pseudo-terminal. (a) a plain read() loop drains the stream and
//             counts bytes and scans; (b) PyxCtrl decodes the same stream,
//             MD in AutoCapture and ME in IntensityCapture, counting the
//             scans it stores. Reported: bytes per second of each and their
//             ratio, read calls (read + readv) and allocations per scan of (b).
// latency     A sensor loop in this process (the emulator's protocol engine
//             on a pseudo-terminal, 40 Hz) notes when each scan's last byte is
//             written; PyxCtrl notes when the scan is queued (its store hook).
//             Reported: median, p99 and max of the difference.
// cpu         The emulator paced at 40 Hz (ZOL-M2RC, ME with intensity); the
//             library's CPU time (this whole process) per second of wall time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PtySensorLoop.h"
#include "SensorEmulator.h"
#include "sensor/PyxCtrl.h"

namespace {

using pyxbench::nowNs;

const char* const Model = "ZOL-M2RC";

// A controller that counts (and times) the scans it stores.
class CountingCtrl : public vlo::PyxCtrl {
public:
    void scanStoredHook() override {
        if (keep_times_) {
            stored_ns_.push_back(nowNs());
        }
        stored_.fetch_add(1, std::memory_order_relaxed);
    }
    int stored() const { return stored_.load(); }
    // Read only after the stream has stopped.
    std::vector<std::int64_t> stored_ns_;
    bool keep_times_ = false;

private:
    std::atomic<int> stored_{0};
};

struct RawResult {
    double bytes_per_s = 0;
    double bytes_per_scan = 0;
    long scans = 0;
};

// (a): the request by hand, then read() as fast as the stream comes.
RawResult rawRead(const char* request, double seconds) {
    RawResult r;
    pyxbench::EmulatorProcess emulator({"--model", Model, "--unpaced"});
    const int fd = pyxbench::openRaw(emulator.device().c_str());
    if (fd < 0) {
        std::fprintf(stderr, "bench_stream: cannot open the emulator's pty\n");
        std::exit(1);
    }
    if (::write(fd, request, std::strlen(request)) < 0) {
        std::exit(1);
    }
    std::vector<char> buffer(1 << 16);
    // Skip the first second: the stream starts.
    long long bytes = 0;
    long scans = 0;
    char previous = 0;
    const std::int64_t warm = nowNs() + 500000000LL;
    std::int64_t start = 0;
    const std::int64_t end = warm + static_cast<std::int64_t>(seconds * 1e9);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        const std::int64_t now = nowNs();
        if (now >= end) {
            break;
        }
        if (now < warm) {
            previous = buffer[static_cast<std::size_t>(n) - 1];
            continue;
        }
        if (start == 0) {
            start = now;
        }
        bytes += n;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[static_cast<std::size_t>(i)] == '\n' && previous == '\n') {
                ++scans;
            }
            previous = buffer[static_cast<std::size_t>(i)];
        }
    }
    const double elapsed = static_cast<double>(nowNs() - start) / 1e9;
    ::write(fd, "QT\r", 3);
    ::close(fd);
    r.bytes_per_s = static_cast<double>(bytes) / elapsed;
    r.scans = scans;
    r.bytes_per_scan = scans > 0 ? static_cast<double>(bytes) / static_cast<double>(scans) : 0;
    return r;
}

struct CtrlResult {
    double scans_per_s = 0;
    long scans = 0;
    double reads_per_scan = 0;
    double polls_per_scan = 0;
    double ioctls_per_scan = 0;
    double allocations_per_scan = 0;
    double cpu_fraction = 0;  // CPU s per wall s
};

// (b) and the CPU figure: PyxCtrl on the emulator, the reader taking every
// scan as it comes.
CtrlResult ctrlStream(vlo::CaptureMode mode, bool unpaced, double seconds) {
    std::vector<std::string> args = {"--model", Model};
    if (unpaced) {
        args.push_back("--unpaced");
    }
    pyxbench::EmulatorProcess emulator(args);
    CountingCtrl ctrl;
    if (!ctrl.connect(emulator.device().c_str(), 115200)) {
        std::fprintf(stderr, "bench_stream: connect: %s\n", ctrl.what());
        std::exit(1);
    }
    ctrl.setCaptureMode(mode);
    ctrl.setCaptureRange(0, 1080);
    std::vector<long> data, intensity;
    data.reserve(4096);
    intensity.reserve(4096);
    const auto take = [&] {
        if (mode == vlo::IntensityCapture) {
            return ctrl.captureWithIntensity(data, intensity);
        }
        return ctrl.capture(data);
    };
    take();  // starts the stream
    const std::int64_t warm = nowNs() + 1000000000LL;
    while (nowNs() < warm) {
        if (ctrl.waitForScan(1000) < 0) {
            take();
        } else {
            take();
        }
    }
    const int scans0 = ctrl.stored();
    const pyxbench::SyscallCounts sys0 = pyxbench::syscallCounts();
    const std::uint64_t new0 = pyxbench::allocationCount();
    const std::int64_t cpu0 = pyxbench::processCpuNs();
    const std::int64_t t0 = nowNs();
    const std::int64_t end = t0 + static_cast<std::int64_t>(seconds * 1e9);
    while (nowNs() < end) {
        if (ctrl.waitForScan(1000) != 0) {
            take();
        }
    }
    const std::int64_t t1 = nowNs();
    const std::int64_t cpu1 = pyxbench::processCpuNs();
    const std::uint64_t new1 = pyxbench::allocationCount();
    const pyxbench::SyscallCounts sys1 = pyxbench::syscallCounts();
    const int scans1 = ctrl.stored();
    ctrl.stopCapture();
    ctrl.disconnect();

    CtrlResult r;
    r.scans = scans1 - scans0;
    const double elapsed = static_cast<double>(t1 - t0) / 1e9;
    r.scans_per_s = static_cast<double>(r.scans) / elapsed;
    const double n = r.scans > 0 ? static_cast<double>(r.scans) : 1;
    r.reads_per_scan = static_cast<double>(sys1.reads() - sys0.reads()) / n;
    r.polls_per_scan = static_cast<double>(sys1.poll - sys0.poll) / n;
    r.ioctls_per_scan = static_cast<double>(sys1.ioctl - sys0.ioctl) / n;
    r.allocations_per_scan = static_cast<double>(new1 - new0) / n;
    r.cpu_fraction = static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
    return r;
}

void throughput(double seconds) {
    // Rounds of (a) then (b), each run seconds / 2 long, so that drift of
    // the machine's load shows as spread between rounds, not as a bias.
    const int rounds = 3;
    const double run = seconds / 2;
    std::printf(
        "== throughput: ZOL-M2RC, unpaced emulator, pseudo-terminal, %d rounds of "
        "(a) and (b), %.1f s each\n",
        rounds, run);
    struct Case {
        const char* name;
        const char* request;
        vlo::CaptureMode mode;
    };
    const Case cases[] = {
        {"MD", "MD0000108001000\r", vlo::AutoCapture},
        {"ME", "ME0000108001000\r", vlo::IntensityCapture},
    };
    for (const Case& c : cases) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const RawResult raw = rawRead(c.request, run);
            const CtrlResult ctrl = ctrlStream(c.mode, true, run);
            const double ctrl_bytes = ctrl.scans_per_s * raw.bytes_per_scan;
            ratios.push_back(ctrl_bytes / raw.bytes_per_s);
            std::printf(
                "%s round %d: (a) read() %9.0f B/s %7.1f scans/s (%.0f B per scan) | "
                "(b) PyxCtrl %9.0f B/s %7.1f scans/s, CPU %.0f %% | ratio %.3f\n",
                c.name, round + 1, raw.bytes_per_s, raw.bytes_per_s / raw.bytes_per_scan,
                raw.bytes_per_scan, ctrl_bytes, ctrl.scans_per_s, 100.0 * ctrl.cpu_fraction,
                ratios.back());
            std::printf(
                "%s round %d: per scan %.2f read calls (goal <= 3), %.2f poll, %.2f ioctl,"
                " %.2f allocations (goal <= 2)\n",
                c.name, round + 1, ctrl.reads_per_scan, ctrl.polls_per_scan, ctrl.ioctls_per_scan,
                ctrl.allocations_per_scan);
        }
        std::printf("%s ratio (b)/(a): median %.3f (goal >= 0.9)\n", c.name,
                    pyxbench::percentile(ratios, 50));
    }
}

void cpu(double seconds) {
    std::printf("== cpu: ZOL-M2RC paced at 40 Hz, IntensityCapture (ME), %.0f s\n", seconds);
    const CtrlResult r = ctrlStream(vlo::IntensityCapture, false, seconds);
    std::printf(
        "library CPU %.2f %% of one core (goal < 2 %%), %.1f scans/s, "
        "%.2f read calls and %.2f allocations per scan\n",
        100.0 * r.cpu_fraction, r.scans_per_s, r.reads_per_scan, r.allocations_per_scan);
}

void latency(double seconds) {
    std::printf(
        "== latency: last byte written -> scan in the controller's queue, "
        "ZOL-M2RC MD at 40 Hz, %.0f s\n",
        seconds);
    pyxtest::PtySensorLoop::Options loop;
    loop.model = Model;
    loop.keep_line_open = true;
    pyxtest::PtySensorLoop sensor(loop);
    if (sensor.failed()) {
        std::fprintf(stderr, "bench_stream: %s\n", sensor.what().c_str());
        std::exit(1);
    }
    CountingCtrl ctrl;
    ctrl.keep_times_ = true;
    ctrl.stored_ns_.reserve(100000);
    if (!ctrl.connect(sensor.device().c_str(), 115200)) {
        std::fprintf(stderr, "bench_stream: connect: %s\n", ctrl.what());
        std::exit(1);
    }
    ctrl.setCaptureMode(vlo::AutoCapture);
    ctrl.setCaptureRange(0, 1080);
    std::vector<long> data;
    ctrl.capture(data);
    const std::int64_t end = nowNs() + static_cast<std::int64_t>(seconds * 1e9);
    while (nowNs() < end) {
        if (ctrl.waitForScan(1000) != 0) {
            ctrl.capture(data);
        }
    }
    ctrl.stopCapture();
    ctrl.disconnect();
    const std::vector<std::int64_t> written = sensor.scanWrittenNs();
    const std::size_t n = std::min(written.size(), ctrl.stored_ns_.size());
    std::vector<double> us;
    for (std::size_t i = 1; i < n; ++i) {  // the first scan meets the start-up
        us.push_back(static_cast<double>(ctrl.stored_ns_[i] - written[i]) / 1000.0);
    }
    std::vector<double> sorted = us;
    const double median = pyxbench::percentile(sorted, 50);
    const double p99 = pyxbench::percentile(sorted, 99);
    std::printf(
        "scans %zu (written %zu, stored %zu): median %.0f us, p99 %.0f us, max %.0f us "
        "(goal p99 < 1000 us)\n",
        us.size(), written.size(), ctrl.stored_ns_.size(), median, p99,
        sorted.empty() ? 0.0 : sorted.back());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "all";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (what == "throughput" || what == "all") {
        throughput(seconds);
    }
    if (what == "latency" || what == "all") {
        latency(seconds);
    }
    if (what == "cpu" || what == "all") {
        cpu(seconds);
    }
    return 0;
}
