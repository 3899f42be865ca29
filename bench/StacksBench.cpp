// Lines per second of three serial stacks reading the same line stream from
// a pseudo-terminal, in one run: SerialCtrl with readline(), Qt's QSerialPort
// with readLine(), libserialport's sp_blocking_read_next() (its call for
// "whatever has arrived") with a memchr() line split.
//
// Usage: bench_stacks [seconds per run] [rounds]   (default: 3 s, 3 rounds)
//
// A writer thread fills the pseudo-terminal with 64-character lines (the
// length of a scan's data lines) as fast as the reader takes them, so the
// reader sets the pace. Each round runs every stack once, on a fresh
// pseudo-terminal; the best round of each stack is reported: lines per
// second, and the reader thread's CPU time per line (the lowest round), with
// the ratio of SerialCtrl's CPU per line to the best of the other two.
#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "connections/ConnectionUtils.h"
#include "connections/SerialCtrl.h"

// libserialport looks every port up in sysfs, where a pseudo-terminal has no
// entry; these two stand-ins present one (a virtual tty device) for
// "/sys/class/tty/pts/N" and pass every other path on to the C library.
namespace {
bool isPtsSysfs(const char* path) {
    return std::strncmp(path, "/sys/class/tty/pts/", 19) == 0;
}
}  // namespace

extern "C" int __lxstat(int, const char* path, struct stat* buf) {
    if (isPtsSysfs(path)) {
        std::memset(buf, 0, sizeof *buf);
        buf->st_mode = S_IFLNK | 0777;
        return 0;
    }
    return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, buf, AT_SYMLINK_NOFOLLOW));
}

extern "C" ssize_t readlink(const char* path, char* buf, size_t size) {
    if (isPtsSysfs(path)) {
        const char target[] = "../../devices/virtual/tty/pts";
        const std::size_t n = std::min(size, sizeof target - 1);
        std::memcpy(buf, target, n);
        return static_cast<ssize_t>(n);
    }
    return ::syscall(SYS_readlinkat, AT_FDCWD, path, buf, size);
}

namespace {

using pyxbench::nowNs;

// User and system CPU time of the calling thread [ns].
void threadUserSystemNs(std::int64_t& user, std::int64_t& system) {
    struct rusage r {};
    ::getrusage(RUSAGE_THREAD, &r);
    user = static_cast<std::int64_t>(r.ru_utime.tv_sec) * 1000000000 + r.ru_utime.tv_usec * 1000;
    system = static_cast<std::int64_t>(r.ru_stime.tv_sec) * 1000000000 + r.ru_stime.tv_usec * 1000;
}

std::int64_t threadCpuNs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr int LineLength = 64;

// The far end: writes lines until stopped.
class LineSource {
public:
    LineSource() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::fprintf(stderr, "bench_stacks: no pseudo-terminal\n");
            std::exit(1);
        }
        device_ = ::ptsname(master_);
        // Never blocked in write() once the reader has closed its end.
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        for (int i = 0; i < 1024; ++i) {
            std::string line(LineLength, static_cast<char>('0' + i % 64));
            block_ += line + '\n';
        }
    }
    ~LineSource() {
        stop();
        ::close(master_);
    }
    const std::string& device() const { return device_; }
    void start() {
        thread_ = std::thread([this] {
            std::size_t at = 0;
            while (!stop_) {
                struct pollfd p {};
                p.fd = master_;
                p.events = POLLOUT;
                if (::poll(&p, 1, 50) <= 0) {
                    continue;
                }
                if (p.revents & POLLHUP) {
                    break;  // the reader closed its end
                }
                const ssize_t n = ::write(master_, block_.data() + at, block_.size() - at);
                if (n > 0) {
                    at = (at + static_cast<std::size_t>(n)) % block_.size();
                }
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    int master_ = -1;
    std::string device_;
    std::string block_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each reader opens the device, then calls started(), then counts whole
// lines until the deadline.
using Reader = std::function<long(const char* device, const std::function<void()>& started,
                                  std::int64_t deadline_ns)>;

long readSerialCtrl(const char* device, const std::function<void()>& started,
                    std::int64_t deadline) {
    vlo::SerialCtrl port;
    if (!port.connect(device, 115200) || !port.setBaudrate(115200)) {
        std::fprintf(stderr, "SerialCtrl: %s\n", port.what());
        return -1;
    }
    started();
    long lines = 0;
    char buffer[81];
    while (nowNs() < deadline) {
        for (int i = 0; i < 256; ++i) {
            if (vlo::readline(&port, buffer, sizeof buffer, 100) == LineLength) {
                ++lines;
            }
        }
    }
    return lines;
}

long readQSerialPort(const char* device, const std::function<void()>& started,
                     std::int64_t deadline) {
    QSerialPort port;
    port.setPortName(QString::fromLocal8Bit(device));
    if (!port.open(QIODevice::ReadWrite) || !port.setBaudRate(115200)) {
        std::fprintf(stderr, "QSerialPort: %s\n", port.errorString().toLocal8Bit().constData());
        return -1;
    }
    started();
    long lines = 0;
    char buffer[82];
    while (nowNs() < deadline) {
        if (!port.canReadLine()) {
            port.waitForReadyRead(100);
        }
        while (port.canReadLine()) {
            if (port.readLine(buffer, sizeof buffer) == LineLength + 1) {
                ++lines;
            }
        }
    }
    port.close();
    return lines;
}

long readLibserialport(const char* device, const std::function<void()>& started,
                       std::int64_t deadline) {
    pyxbench::pretendModemLines(true);
    struct sp_port* port = nullptr;
    if (sp_get_port_by_name(device, &port) != SP_OK || sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        std::fprintf(stderr, "libserialport: %s\n", sp_last_error_message());
        if (port != nullptr) {
            sp_free_port(port);
        }
        return -1;
    }
    sp_set_baudrate(port, 115200);
    sp_set_bits(port, 8);
    sp_set_parity(port, SP_PARITY_NONE);
    sp_set_stopbits(port, 1);
    sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE);
    started();
    long lines = 0;
    std::vector<char> buffer(4096);
    std::size_t partial = 0;  // characters of the line begun in the last read
    while (nowNs() < deadline) {
        const int n = sp_blocking_read_next(port, buffer.data(), buffer.size(), 100);
        if (n <= 0) {
            continue;
        }
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (lf == nullptr) {
                partial += static_cast<std::size_t>(end - p);
                break;
            }
            if (partial + static_cast<std::size_t>(lf - p) == LineLength) {
                ++lines;
            }
            partial = 0;
            p = lf + 1;
        }
    }
    sp_close(port);
    sp_free_port(port);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    struct Stack {
        const char* name;
        Reader reader;
        double best = 0;
        double best_cpu_ns = 0;  // reader's CPU time per line, lowest round
    };
    Stack stacks[] = {
        {"SerialCtrl + readline", readSerialCtrl},
        {"QSerialPort readLine", readQSerialPort},
        {"libserialport read_next", readLibserialport},
    };
    std::printf("== stacks: %d-character lines from a pseudo-terminal, %.1f s per run, %d rounds\n",
                LineLength, seconds, rounds);
    for (int round = 0; round < rounds; ++round) {
        for (Stack& stack : stacks) {
            LineSource source;
            std::int64_t start = 0;
            std::int64_t cpu_start = 0;
            pyxbench::SyscallCounts calls_start;
            std::int64_t user_start = 0, system_start = 0;
            const std::int64_t deadline_after = static_cast<std::int64_t>(seconds * 1e9);
            std::int64_t deadline = 0;
            const long lines = stack.reader(
                source.device().c_str(),
                [&] {
                    source.start();
                    start = nowNs();
                    cpu_start = threadCpuNs();
                    calls_start = pyxbench::threadSyscallCounts();
                    threadUserSystemNs(user_start, system_start);
                    deadline = start + deadline_after;
                },
                nowNs() + deadline_after + 200000000LL);
            const double elapsed = static_cast<double>(nowNs() - start) / 1e9;
            const double cpu_ns = lines > 0 ? static_cast<double>(threadCpuNs() - cpu_start) /
                                                  static_cast<double>(lines)
                                            : 0;
            const pyxbench::SyscallCounts calls = pyxbench::threadSyscallCounts();
            std::int64_t user_end = 0, system_end = 0;
            threadUserSystemNs(user_end, system_end);
            const double per_line = lines > 0 ? 1.0 / static_cast<double>(lines) : 0;
            source.stop();
            (void)deadline;
            const double rate = lines > 0 ? static_cast<double>(lines) / elapsed : 0;
            stack.best = std::max(stack.best, rate);
            if (cpu_ns > 0 && (stack.best_cpu_ns == 0 || cpu_ns < stack.best_cpu_ns)) {
                stack.best_cpu_ns = cpu_ns;
            }
            std::printf(
                "round %d  %-24s %10.0f lines/s  %6.0f ns CPU per line  "
                "(user %.0f, system %.0f; per line: %.3f read, %.3f poll, %.3f ioctl)\n",
                round + 1, stack.name, rate, cpu_ns,
                static_cast<double>(user_end - user_start) * per_line,
                static_cast<double>(system_end - system_start) * per_line,
                static_cast<double>(calls.reads() - calls_start.reads()) * per_line,
                static_cast<double>(calls.poll - calls_start.poll) * per_line,
                static_cast<double>(calls.ioctl - calls_start.ioctl) * per_line);
        }
    }
    double others = 0;
    double others_cpu = 0;  // the lowest CPU per line of the other stacks
    for (std::size_t i = 1; i < sizeof stacks / sizeof stacks[0]; ++i) {
        others = std::max(others, stacks[i].best);
        if (stacks[i].best_cpu_ns > 0 && (others_cpu == 0 || stacks[i].best_cpu_ns < others_cpu)) {
            others_cpu = stacks[i].best_cpu_ns;
        }
    }
    for (const Stack& stack : stacks) {
        std::printf("best     %-24s %10.0f lines/s  %6.0f ns CPU per line\n", stack.name,
                    stack.best, stack.best_cpu_ns);
    }
    std::printf("SerialCtrl / best other: %.3f lines/s\n", stacks[0].best / others);
    std::printf("SerialCtrl CPU per line / best other: %.3f (goal <= 1)\n",
                others_cpu > 0 ? stacks[0].best_cpu_ns / others_cpu : 0.0);
    return 0;
}
