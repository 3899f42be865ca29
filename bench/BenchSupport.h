// Shared pieces of the streaming benchmarks: the emulator as a child process,
// a raw pseudo-terminal reader, system-call and allocation counters, clocks.
#ifndef PYX_BENCH_SUPPORT_H
#define PYX_BENCH_SUPPORT_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pyxbench {

// pyx-emulator on a pseudo-terminal, in a process of its own, so that its
// CPU time, system calls and allocations stay out of the figures.
class EmulatorProcess {
public:
    // args: the program's options besides --pty (for example --unpaced).
    explicit EmulatorProcess(const std::vector<std::string>& args);
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;
    // The pseudo-terminal's device, empty when the start failed.
    const std::string& device() const { return device_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string device_;
};

// Opens a terminal device raw (no echo, no line editing, no translation).
int openRaw(const char* device);

// Monotonic time in nanoseconds.
std::int64_t nowNs();
// CPU time of the whole process (user + system) in nanoseconds.
std::int64_t processCpuNs();

// Calls of read, readv, poll and ioctl made by this process, counted by
// wrappers that this program puts in front of the C library's.
struct SyscallCounts {
    std::uint64_t read = 0, readv = 0, poll = 0, ioctl = 0;
    std::uint64_t reads() const { return read + readv; }
};
SyscallCounts syscallCounts();
// The same, made by the calling thread.
SyscallCounts threadSyscallCounts();

// A pseudo-terminal has no modem lines; with this on, their ioctls succeed
// (reading all lines low) where the device refuses them, for stacks that
// insist on them.
void pretendModemLines(bool on);

// operator new calls of this process since start.
std::uint64_t allocationCount();

// Percentile p (0..100) of values (sorted in place).
double percentile(std::vector<double>& values, double p);

}  // namespace pyxbench

#endif
