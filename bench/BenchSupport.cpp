/*
 * Replaces the process's read, readv, poll, ioctl and operator new with versions that bump a
 * counter before doing the work, so a benchmark can compare two snapshots taken around the code it
 * measures. System calls are tallied both for the process and per thread, allocations for the
 * process alone. Beside the counters stand the helpers of a run: a forked emulator that reports
 * its device name through a pipe, raw terminal opening, clocks and a percentile.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#ifndef PYX_EMULATOR_PATH
#error "PYX_EMULATOR_PATH must name the pyx-emulator program"
#endif

namespace {

// Each counter is an independent tally that orders no other memory, so relaxed increments are
// enough.
std::atomic<std::uint64_t> g_read{0}, g_readv{0}, g_poll{0}, g_ioctl{0}, g_new{0};
std::atomic<bool> g_modem_lines{false};
// The same counts for the calling thread alone.
thread_local pyxbench::SyscallCounts t_counts;

}  // namespace

// The counting wrappers: the program's own definitions come before the C
// library's, so the libraries linked into it call these. They forward to the
// kernel directly.
extern "C" ssize_t read(int fd, void* buf, size_t count) {
    g_read.fetch_add(1, std::memory_order_relaxed);
    ++t_counts.read;
    // syscall() returns -1 and sets errno just as the library function does, so callers notice no
    // difference.
    return syscall(SYS_read, fd, buf, count);
}

extern "C" ssize_t readv(int fd, const struct iovec* iov, int iovcnt) {
    g_readv.fetch_add(1, std::memory_order_relaxed);
    ++t_counts.readv;
    return syscall(SYS_readv, fd, iov, iovcnt);
}

extern "C" int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
    g_poll.fetch_add(1, std::memory_order_relaxed);
    ++t_counts.poll;
    return static_cast<int>(syscall(SYS_poll, fds, nfds, timeout));
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
    g_ioctl.fetch_add(1, std::memory_order_relaxed);
    ++t_counts.ioctl;
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = static_cast<int>(syscall(SYS_ioctl, fd, request, arg));
    // Only a refusal with ENOTTY is covered up: a device that has modem lines keeps its own
    // answer, and other errors still reach the caller.
    if (result < 0 && errno == ENOTTY && g_modem_lines.load() &&
        (request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
         request == TIOCMBIC)) {
        if (request == TIOCMGET) {
            *static_cast<int*>(arg) = 0;
        }
        return 0;
    }
    return result;
}

// The replacements pair malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    g_new.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    g_new.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace pyxbench {

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) {
        return;
    }
    std::vector<std::string> argv_text = {PYX_EMULATOR_PATH, "--pty"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_text, which must stay alive and unchanged until
    // the child has called execv.
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        return;
    }
    // The first line is the device.
    std::string line;
    char c = 0;
    // Ends at the newline, or at end of file when the child exits without printing one; that
    // leaves device_ empty if nothing was printed. Each byte is one call of the counting read
    // above, so take a baseline after construction.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    ::close(out[0]);
    device_ = line;
}

EmulatorProcess::~EmulatorProcess() {
    // The check matters: kill() with -1 would signal every process the user may signal. Waiting
    // afterwards reaps the child.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

int openRaw(const char* device) {
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct termios t {};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

std::int64_t nowNs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication, so that the product is computed in 64 bits.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t processCpuNs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

SyscallCounts syscallCounts() {
    // Four separate loads, so calls made by other threads meanwhile may show in one figure and not
    // in another.
    SyscallCounts c;
    c.read = g_read.load();
    c.readv = g_readv.load();
    c.poll = g_poll.load();
    c.ioctl = g_ioctl.load();
    return c;
}

SyscallCounts threadSyscallCounts() {
    return t_counts;
}

void pretendModemLines(bool on) {
    g_modem_lines.store(on);
}

std::uint64_t allocationCount() {
    return g_new.load();
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Interpolates between neighbours: for 10, 20, 30, 40 and p = 50 the rank is 1.5, giving 20 +
    // 10 * 0.5 = 25. At p = 100 hi is clamped to the last element.
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(std::floor(rank));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

}  // namespace pyxbench
