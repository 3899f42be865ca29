#ifndef PYX_TESTS_PTY_SENSOR_LOOP_H
#define PYX_TESTS_PTY_SENSOR_LOOP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pyxemu {
class EmulatedSensor;
}

namespace pyxtest {

// The emulator's protocol engine serving a pseudo-terminal from a thread of
// this process, for tests and benchmarks that act at an exact point of the
// exchange: the line can be closed when the n-th command arrives, after a
// given part of its reply, and the moment each stream scan's last byte went
// out is kept. (The emulator program serves the same engine from a process
// of its own, without these handles.)
//
// Threads: construction and destruction on one thread; the accessors from
// any thread while the loop runs.
class PtySensorLoop {
public:
    struct Options {
        std::string model = "PYX-K7QB";  // as the emulator's models
        // Hold the device open from here as well, so the line stays up
        // between the host's opens (a real USB port does).
        bool keep_line_open = false;
        // 0: never. n: when the n-th command arrives, write the first
        // keep_of_reply bytes of its reply, then close the line (the host
        // sees a hang-up) and serve nothing more.
        int hang_up_at_command = 0;
        std::size_t keep_of_reply = 0;
    };

    // Opens the pseudo-terminal and starts serving; failed() says whether
    // that worked (what(): why not).
    explicit PtySensorLoop(const Options& options);
    // Stops the loop and closes the line.
    ~PtySensorLoop();
    PtySensorLoop(const PtySensorLoop&) = delete;
    PtySensorLoop& operator=(const PtySensorLoop&) = delete;

    bool failed() const { return !error_.empty(); }
    const std::string& what() const { return error_; }
    // The device the host opens ("/dev/pts/N").
    const std::string& device() const { return device_; }
    // The line was closed at the command of Options::hang_up_at_command.
    bool hungUp() const { return hung_up_.load(); }
    // Every command received so far, without its CR, in order.
    std::vector<std::string> commands();
    // CLOCK_MONOTONIC [ns] at which each stream scan's last byte was written.
    std::vector<std::int64_t> scanWrittenNs();

private:
    void run();
    bool serveCommands(pyxemu::EmulatedSensor& sensor, std::string& pending, long elapsed_ms,
                       int& count);
    void writeAll(const std::string& bytes);

    const Options options_;
    int master_ = -1;  // the loop thread's while it runs; -1 after a hang-up
    int keep_ = -1;
    std::string device_;
    std::string error_;  // set by the constructor only
    std::atomic<bool> stop_{false};
    std::atomic<bool> hung_up_{false};
    std::thread thread_;
    std::mutex mutex_;  // guards commands_ and written_ns_
    std::vector<std::string> commands_;
    std::vector<std::int64_t> written_ns_;
};

}  // namespace pyxtest

#endif
