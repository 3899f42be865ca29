/*
 * Serves an emulated sensor on the master side of a pseudo-terminal from a background thread. The
 * constructor checks the model, opens the terminal and starts run(), which reads bytes into a
 * pending buffer, has serveCommands() answer the complete commands and then writes a stream scan
 * if one is due. The loop ends on the stop flag or at the scripted hang-up. The command list and
 * the scan times are shared with the callers under mutex_.
 */
#include "PtySensorLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "EmulatedSensor.h"
#include "SensorEmulator.h"
#include "SensorModel.h"

namespace pyxtest {

namespace {

std::int64_t monotonicNs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The longest the loop waits for a command when no scan is due [ms]: how
// soon it sees the stop.
constexpr long kIdleMsec = 20;

}  // namespace

PtySensorLoop::PtySensorLoop(const Options& options) : options_(options) {
    // run() dereferences the result of the same lookup, so an unknown model must end here, before
    // the thread starts.
    if (!pyxemu::SensorModel::find(options_.model)) {
        error_ = "no such model: " + options_.model;
        return;
    }
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
        return;
    }
    device_ = ::ptsname(master_);
    if (options_.keep_line_open) {
        keep_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    }
    thread_ = std::thread([this] { run(); });
}

PtySensorLoop::~PtySensorLoop() {
    // The order matters: the loop thread uses and may close master_, so it is joined before the
    // descriptors are touched.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (keep_ >= 0) {
        ::close(keep_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

std::vector<std::string> PtySensorLoop::commands() {
    std::lock_guard<std::mutex> guard(mutex_);
    return commands_;
}

std::vector<std::int64_t> PtySensorLoop::scanWrittenNs() {
    std::lock_guard<std::mutex> guard(mutex_);
    return written_ns_;
}

// Repeats after short writes; an error drops the rest of the bytes without a report.
void PtySensorLoop::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void PtySensorLoop::run() {
    pyxemu::EmulatorOptions options;
    options.model = options_.model;
    pyxemu::EmulatedSensor sensor(options, *pyxemu::SensorModel::find(options_.model));
    const std::int64_t t0 = monotonicNs();
    const auto elapsed = [t0] { return static_cast<long>((monotonicNs() - t0) / 1000000); };
    std::string pending;
    int count = 0;
    while (!stop_) {
        long wait = kIdleMsec;
        if (sensor.streaming()) {
            // With a scan due at 125 ms and 118 ms elapsed the wait is 7 ms; an overdue scan gives
            // 0, and one far off is capped at kIdleMsec so that the stop flag is still seen.
            wait = std::clamp(sensor.nextScanDue() - elapsed(), 0L, kIdleMsec);
        }
        struct pollfd p {};
        p.fd = master_;
        p.events = POLLIN;
        if (::poll(&p, 1, static_cast<int>(wait)) > 0 && (p.revents & POLLIN)) {
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                pending.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (!serveCommands(sensor, pending, elapsed(), count)) {
            return;  // hung up
        }
        const long now = elapsed();
        // Both the streaming state and the time are asked anew, because the commands just served
        // may have changed the one and taken some of the other.
        if (sensor.streaming() && now >= sensor.nextScanDue()) {
            writeAll(sensor.nextStreamScan(now));
            // Taken before the lock, so that waiting for a reader of the list does not shift the
            // time.
            const std::int64_t written = monotonicNs();
            std::lock_guard<std::mutex> guard(mutex_);
            written_ns_.push_back(written);
        }
    }
}

// Answers every whole command in pending; false once the line was closed.
bool PtySensorLoop::serveCommands(pyxemu::EmulatedSensor& sensor, std::string& pending,
                                  long elapsed_ms, int& count) {
    std::size_t cr;
    // "A\rB" yields the command "A" and leaves "B" in pending until its CR arrives in a later
    // read.
    while ((cr = pending.find('\r')) != std::string::npos) {
        const std::string command = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        {
            // Recorded before the reply is written, so a host that has the reply finds its command
            // in the list.
            std::lock_guard<std::mutex> guard(mutex_);
            commands_.push_back(command);
        }
        const std::string reply = sensor.handleCommand(command, elapsed_ms);
        // With hang_up_at_command 2 and keep_of_reply 5, the first command is answered in full and
        // the second with at most 5 bytes. The count is at least 1 here, so 0 never matches.
        if (++count == options_.hang_up_at_command) {
            writeAll(reply.substr(0, options_.keep_of_reply));
            // Set before the close, so a host that sees the hang-up already finds hungUp() true.
            // With master_ at -1 the destructor does not close the descriptor again.
            hung_up_ = true;
            ::close(master_);
            master_ = -1;
            return false;
        }
        writeAll(reply);
    }
    return true;
}

}  // namespace pyxtest
