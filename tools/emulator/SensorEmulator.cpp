#include "SensorEmulator.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "EmulatedSensor.h"
#include "HostLine.h"
#include "PtyLine.h"
#include "SensorModel.h"
#include "SystemError.h"
#include "TcpLine.h"

namespace pyxemu {

namespace {
// Bytes waiting for the line beyond which no further scan is produced.
constexpr std::size_t paced_backlog = 64 * 1024;
constexpr std::size_t unpaced_backlog = 16 * 1024;
// How long a hang-up waits at most for the host to read its last scans (a
// pseudo-terminal's hang-up throws away what the host has not read). It
// closes as soon as they are read; a host slowed by a loaded machine may take
// a while to get to them.
constexpr long hangup_flush_ms = 5000;
// Bytes written to a pty master reach the slave's queue a moment later.
constexpr long settle_ms = 30;
constexpr std::size_t longest_command = 256;
// The longest wait while a hang-up is due [ms].
constexpr long hangup_recheck_ms = 10;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The shorter of two waits [ms], where a negative one has no end.
int shorterWait(int wait, long limit) {
    return (wait < 0 || wait > limit) ? static_cast<int>(limit) : wait;
}

// Bytes of a reply and the sensor rate they leave at.
struct Chunk {
    std::string bytes;
    long rate;
    long hold_ms = 0;      // silence on the line once the chunk has gone out
    bool checked = false;  // line speed compared (and bytes garbled if it differs)
};

// What the worker keeps from one turn of its loop to the next; fresh at every
// start.
struct WorkerState {
    std::deque<Chunk> out;        // replies not yet written, oldest first
    std::size_t out_offset = 0;   // bytes of out.front() already written
    std::size_t pending = 0;      // bytes in out not yet written
    long hold_until = 0;          // no output before this (elapsed ms)
    long pause_until = 0;         // no stream scan before this (elapsed ms)
    std::string partial;          // the command being received, without its end
    long close_at = -1;           // a hang-up closes the line by then (elapsed ms); -1: none
    long last_write = 0;          // (elapsed ms)
    bool just_connected = false;  // a host arrived and has not met a stream scan yet
};

// Time stamps of sent scans kept for sentTimestamps().
constexpr std::size_t kKeptTimestamps = 4096;
}  // namespace

struct SensorEmulator::pImpl {
    EmulatorOptions options;
    const SensorModel* model = nullptr;

    // Written by the worker as bytes go out, read from any thread.
    std::atomic<std::uint64_t> bytes_written{0};

    // Guards everything below it up to the worker's own fields.
    mutable std::mutex mutex;
    mutable std::condition_variable scans_changed;
    std::unique_ptr<EmulatedSensor> sensor;
    DamageCounts damage_before;  // of the sensors of earlier starts
    std::vector<std::string> commands;
    int scans = 0;
    std::deque<long> sent_timestamps;  // of the last kKeptTimestamps scans sent
    int stall_at = -1;                 // scans count at which answering stops; -1: never
    int hangup_at = -1;                // scans count at which the line closes; -1: never
    int pause_at = -1;                 // scans count at which a stream pauses; -1: never
    int pause_ms = 0;
    bool fixed = false;
    std::vector<long> fixed_ranges, fixed_intensities;
    std::string device;
    int port = 0;
    bool hung_up = false;

    // Written by start and stop only (not concurrently with what()).
    std::string error = "no error.";

    // Owned by the worker while it runs; set up by start, released by stop.
    std::thread worker;
    std::atomic<bool> stop_requested{false};
    int wake_fd = -1;
    std::unique_ptr<HostLine> line;
    std::chrono::steady_clock::time_point epoch;
    std::mt19937 noise{7};
    WorkerState w;

    long elapsed() const {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - epoch)
                                     .count());
    }
    bool stalled() const { return stall_at >= 0 && scans >= stall_at; }

    // A scan has gone to the line (mutex held).
    void scanSent() {
        ++scans;
        sent_timestamps.push_back(sensor->lastTimestamp());
        if (sent_timestamps.size() > kKeptTimestamps) {
            sent_timestamps.pop_front();
        }
        scans_changed.notify_all();
    }

    void powerUp() {
        if (sensor) {
            damage_before.add(sensor->damageCounts());
        }
        sensor = std::make_unique<EmulatedSensor>(options, *model);
        if (fixed) {
            sensor->setFixedScan(fixed_ranges, fixed_intensities);
        }
        epoch = std::chrono::steady_clock::now();
    }
    void wake() {
        if (wake_fd >= 0) {
            const uint64_t one = 1;
            const ssize_t ignored = ::write(wake_fd, &one, sizeof one);
            (void)ignored;
        }
    }

    // Starting: false with the reason in error.
    bool modelKnown();
    bool start(std::unique_ptr<HostLine> host_line);

    // The worker thread, and the steps of one turn of its loop.
    void run();
    int waitTimeout(long now, int line_limit);
    void drainWake();
    void serviceHost(short events);
    void receive(const char* data, ssize_t size);
    void answer(const std::string& command);
    void writeOut();
    void garbleAtOtherSpeed(Chunk& chunk);
    void produce();
    bool hangUpDue();
    bool closeAfterHangUp();

    // The reply queue. push, sendStreamScan and streamGoesOn read the sensor:
    // mutex held. hostLost and dropOutput take it.
    void push(std::string bytes, long rate);
    void sendStreamScan(long at);
    void hostLost();
    void dropOutput();
    bool connected() const { return line->hostFd() >= 0; }
    bool roomFor(std::size_t backlog) const { return connected() && w.pending < backlog; }
    bool streamGoesOn() const { return sensor->streaming() && !stalled() && w.close_at < 0; }
};

bool SensorEmulator::pImpl::modelKnown() {
    if (!model) {
        error = "unknown model: " + options.model + " (known: " + SensorModel::knownNames() + ")";
    }
    return model != nullptr;
}

// The tail every start shares: host_line is the line just opened, null when
// that failed (error then says why).
bool SensorEmulator::pImpl::start(std::unique_ptr<HostLine> host_line) {
    if (!host_line) {
        return false;
    }
    const int wake_event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_event < 0) {
        error = systemError("eventfd");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    powerUp();
    line = std::move(host_line);
    wake_fd = wake_event;
    device = line->devicePath();
    port = line->tcpPort();
    hung_up = false;
    stop_requested = false;
    worker = std::thread([this] { run(); });
    return true;
}

void SensorEmulator::pImpl::run() {
    w = WorkerState();
    // A pty may have its host before the first wait.
    w.just_connected = connected();
    std::vector<pollfd> fds;
    while (!stop_requested.load()) {
        const long now = elapsed();
        fds.assign(1, pollfd{wake_fd, POLLIN, 0});
        const int host = line->hostFd();
        if (host >= 0) {
            const bool output = w.pending && now >= w.hold_until;
            fds.push_back(pollfd{host, static_cast<short>(POLLIN | (output ? POLLOUT : 0)), 0});
        }
        const int line_limit = line->watch(fds);
        const int timeout = waitTimeout(now, line_limit);
        if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            drainWake();
        }
        if (host >= 0 && fds[1].revents) {
            serviceHost(fds[1].revents);
        }
        if (line->arrived(fds)) {
            w.just_connected = true;
            dropOutput();
        }
        produce();
        if (w.pending && connected()) {
            writeOut();
        }
        if (hangUpDue() && closeAfterHangUp()) {
            return;
        }
    }
}

// How long [ms] the next wait may last: until the next stream scan or the end
// of a silence, at once while a flood has room; -1: until something happens.
int SensorEmulator::pImpl::waitTimeout(long now, int line_limit) {
    int timeout = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::size_t backlog = options.unpaced ? unpaced_backlog : paced_backlog;
        if (streamGoesOn() && roomFor(backlog)) {
            const long due = std::max(sensor->nextScanDue(), w.pause_until);
            timeout = options.unpaced && now >= w.pause_until
                          ? 0
                          : static_cast<int>(std::max(0L, due - now));
        }
        if (sensor->flooding() && roomFor(unpaced_backlog)) {
            timeout = 0;
        }
    }
    if (now < w.hold_until && w.pending) {
        timeout = shorterWait(timeout, w.hold_until - now);
    }
    if (line_limit >= 0) {
        timeout = shorterWait(timeout, line_limit);
    }
    if (w.close_at >= 0) {
        timeout = static_cast<int>(std::max(0L, std::min(hangup_recheck_ms, w.close_at - now)));
    }
    return timeout;
}

void SensorEmulator::pImpl::drainWake() {
    uint64_t value;
    const ssize_t ignored = ::read(wake_fd, &value, sizeof value);
    (void)ignored;
}

// What the wait found on the host's descriptor.
void SensorEmulator::pImpl::serviceHost(short events) {
    bool lost = false;
    if (events & POLLIN) {
        char buffer[4096];
        const ssize_t n = ::read(line->hostFd(), buffer, sizeof buffer);
        if (n > 0) {
            receive(buffer, n);
        } else {
            lost = n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    } else {
        lost = (events & (POLLHUP | POLLERR)) != 0;
    }
    if (lost) {
        hostLost();
    } else if (w.pending && (events & POLLOUT)) {
        writeOut();
    }
}

// Bytes from the host: commands, each ended by CR or LF.
void SensorEmulator::pImpl::receive(const char* data, ssize_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    if (w.just_connected) {
        // The host's first bytes meet a running stream's scan.
        w.just_connected = false;
        if (streamGoesOn()) {
            sendStreamScan(elapsed());
        }
    }
    // A UART at another rate than the host's receives noise only.
    if (!line->speedMatches(sensor->rate())) {
        w.partial.clear();
        return;
    }
    for (ssize_t i = 0; i < size; ++i) {
        const char ch = data[i];
        if (ch != '\r' && ch != '\n') {
            if (w.partial.size() < longest_command) {
                w.partial += ch;
            }
            continue;
        }
        if (!w.partial.empty()) {
            const std::string command = std::move(w.partial);
            w.partial.clear();
            answer(command);
        }
    }
}

// One command received (mutex held).
void SensorEmulator::pImpl::answer(const std::string& command) {
    commands.push_back(command);
    if (options.verbose) {
        std::fprintf(stderr, "%s\n", command.c_str());
    }
    if (stalled()) {
        return;
    }
    const long rate = sensor->rate();
    const int before = sensor->scansSent();
    push(sensor->handleCommand(command, elapsed()), rate);
    if (sensor->scansSent() != before) {
        scanSent();
    }
}

// As much of the queue as the host takes now, each reply's silence kept.
void SensorEmulator::pImpl::writeOut() {
    while (!w.out.empty() && elapsed() >= w.hold_until) {
        Chunk& chunk = w.out.front();
        garbleAtOtherSpeed(chunk);
        const ssize_t n =
            line->send(chunk.bytes.data() + w.out_offset, chunk.bytes.size() - w.out_offset);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                hostLost();
            }
            return;
        }
        w.pending -= static_cast<std::size_t>(n);
        bytes_written.fetch_add(static_cast<std::uint64_t>(n));
        w.last_write = elapsed();
        w.out_offset += static_cast<std::size_t>(n);
        if (w.out_offset == chunk.bytes.size()) {
            if (chunk.hold_ms > 0) {
                w.hold_until = elapsed() + chunk.hold_ms;
            }
            w.out.pop_front();
            w.out_offset = 0;
        }
    }
}

// A UART at another rate than the host's sends noise only: the rest of a
// reply that is not sent at the host's line speed.
void SensorEmulator::pImpl::garbleAtOtherSpeed(Chunk& chunk) {
    if (chunk.checked) {
        return;
    }
    chunk.checked = true;
    if (!line->speedMatches(chunk.rate)) {
        for (std::size_t i = w.out_offset; i < chunk.bytes.size(); ++i) {
            chunk.bytes[i] = static_cast<char>(noise() & 0xff);
        }
    }
}

// The next scan of a running stream and of a flood, and the pause and the
// hang-up the fault settings ask for.
void SensorEmulator::pImpl::produce() {
    std::lock_guard<std::mutex> lock(mutex);
    const long t = elapsed();
    const std::size_t backlog = options.unpaced ? unpaced_backlog : paced_backlog;
    if (pause_at >= 0 && scans >= pause_at) {
        pause_at = -1;
        w.pause_until = t + pause_ms;
    }
    // A host that connects to a running stream meets a scan first, whatever
    // it sends.
    if (streamGoesOn() && roomFor(backlog) && t >= w.pause_until &&
        (options.unpaced || w.just_connected || t >= sensor->nextScanDue())) {
        sendStreamScan(t);
    }
    if (sensor->flooding() && roomFor(unpaced_backlog)) {
        push(sensor->floodChunk(), sensor->rate());
    }
    w.just_connected = false;
    if (hangup_at >= 0 && scans >= hangup_at && w.close_at < 0) {
        hangup_at = -1;
        w.close_at = t + hangup_flush_ms;
    }
}

// A hang-up waits until its last scans have reached the host, or its time is
// up.
bool SensorEmulator::pImpl::hangUpDue() {
    return w.close_at >= 0 &&
           (!connected() || elapsed() >= w.close_at ||
            (w.pending == 0 && elapsed() - w.last_write >= settle_ms && !line->hostHasUnread()));
}

// True when the worker ends with it.
bool SensorEmulator::pImpl::closeAfterHangUp() {
    w.close_at = -1;
    {
        // Closed and marked as one step: a host that sees the line closed
        // sees hungUp() too.
        std::lock_guard<std::mutex> lock(mutex);
        if (line->hangUp()) {
            hung_up = true;
            scans_changed.notify_all();
            return true;
        }
    }
    dropOutput();
    return false;
}

// A reply cut off asks for silence after it.
void SensorEmulator::pImpl::push(std::string bytes, long rate) {
    const long hold = sensor->takeHoldMsec();
    if (!bytes.empty()) {
        w.pending += bytes.size();
        w.out.push_back(Chunk{std::move(bytes), rate, hold});
    }
}

void SensorEmulator::pImpl::sendStreamScan(long at) {
    push(sensor->nextStreamScan(at), sensor->rate());
    scanSent();
}

void SensorEmulator::pImpl::hostLost() {
    line->lose();
    dropOutput();
}

void SensorEmulator::pImpl::dropOutput() {
    w.out.clear();
    w.out_offset = 0;
    w.pending = 0;
    w.partial.clear();
    w.hold_until = 0;
    std::lock_guard<std::mutex> lock(mutex);
    sensor->endFlood();  // a flood lasts until the host goes away
}

SensorEmulator::SensorEmulator(const EmulatorOptions& options) : pimpl(new pImpl) {
    pimpl->options = options;
    pimpl->model = SensorModel::find(options.model);
    pimpl->stall_at = options.stall_after;
    pimpl->hangup_at = options.hangup_after;
    pimpl->pause_at = options.pause_after;
    pimpl->pause_ms = std::max(options.pause_msec, 0);
}

SensorEmulator::~SensorEmulator() {
    stop();
}

bool SensorEmulator::startPty(const std::string& link_path) {
    stop();
    pImpl& d = *pimpl;
    return d.modelKnown() && d.start(PtyLine::open(link_path, d.options.baud, d.error));
}

bool SensorEmulator::startTcp(int port) {
    stop();
    pImpl& d = *pimpl;
    return d.modelKnown() && d.start(TcpLine::open(port, d.error));
}

void SensorEmulator::stop() {
    pImpl& d = *pimpl;
    if (d.worker.joinable()) {
        d.stop_requested = true;
        d.wake();
        d.worker.join();
    }
    std::lock_guard<std::mutex> lock(d.mutex);
    d.line.reset();  // closes it, and removes the pty's link
    closeFd(d.wake_fd);
    d.device.clear();
    d.port = 0;
}

std::string SensorEmulator::devicePath() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->device;
}

int SensorEmulator::tcpPort() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->port;
}

const char* SensorEmulator::what() const {
    return pimpl->error.c_str();
}

void SensorEmulator::setChecksumErrorRate(double rate) {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    pimpl->options.checksum_errors = rate;
    if (pimpl->sensor) {
        pimpl->sensor->setChecksumErrorRate(rate);
    }
}

void SensorEmulator::setDropByteRate(double rate) {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    pimpl->options.drop_bytes = rate;
    if (pimpl->sensor) {
        pimpl->sensor->setDropByteRate(rate);
    }
}

void SensorEmulator::setDamage(Damage kind, double rate) {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    bool found = false;
    for (auto& entry : pimpl->options.damage) {
        if (entry.first == kind) {
            entry.second = rate;
            found = true;
        }
    }
    if (!found) {
        pimpl->options.damage.emplace_back(kind, rate);
    }
    if (pimpl->sensor) {
        pimpl->sensor->setDamage(kind, rate);
    }
}

void SensorEmulator::damageNextScans(Damage kind, int count) {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    if (pimpl->sensor) {
        pimpl->sensor->damageNextScans(kind, count);
    }
}

void SensorEmulator::pauseAfter(int scans, int msec) {
    {
        std::lock_guard<std::mutex> lock(pimpl->mutex);
        pimpl->pause_at = scans < 0 ? -1 : pimpl->scans + scans;
        pimpl->pause_ms = std::max(msec, 0);
    }
    pimpl->wake();
}

void SensorEmulator::stallAfter(int scans) {
    {
        std::lock_guard<std::mutex> lock(pimpl->mutex);
        pimpl->stall_at = scans < 0 ? -1 : pimpl->scans + scans;
    }
    pimpl->wake();
}

void SensorEmulator::hangupAfter(int scans) {
    {
        std::lock_guard<std::mutex> lock(pimpl->mutex);
        pimpl->hangup_at = scans < 0 ? -1 : pimpl->scans + scans;
    }
    pimpl->wake();
}

void SensorEmulator::setFixedScan(const std::vector<long>& ranges,
                                  const std::vector<long>& intensities) {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    pimpl->fixed = true;
    pimpl->fixed_ranges = ranges;
    pimpl->fixed_intensities = intensities;
    if (pimpl->sensor) {
        pimpl->sensor->setFixedScan(ranges, intensities);
    }
}

void SensorEmulator::clearFixedScan() {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    pimpl->fixed = false;
    pimpl->fixed_ranges.clear();
    pimpl->fixed_intensities.clear();
    if (pimpl->sensor) {
        pimpl->sensor->clearFixedScan();
    }
}

std::vector<std::string> SensorEmulator::receivedCommands() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->commands;
}

std::vector<long> SensorEmulator::lastScanRanges() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor ? pimpl->sensor->lastRanges() : std::vector<long>();
}

std::vector<long> SensorEmulator::lastScanIntensities() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor ? pimpl->sensor->lastIntensities() : std::vector<long>();
}

long SensorEmulator::lastScanTimestamp() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor ? pimpl->sensor->lastTimestamp() : 0;
}

long SensorEmulator::sensorTime() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor ? pimpl->sensor->clock(pimpl->elapsed()) : 0;
}

long SensorEmulator::currentBaudrate() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor ? pimpl->sensor->rate() : pimpl->options.baud;
}

bool SensorEmulator::laserOn() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor && pimpl->sensor->laserOn();
}

bool SensorEmulator::streaming() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->sensor && pimpl->sensor->streaming();
}

int SensorEmulator::scansSent() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->scans;
}

std::vector<long> SensorEmulator::sentTimestamps() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return std::vector<long>(pimpl->sent_timestamps.begin(), pimpl->sent_timestamps.end());
}

bool SensorEmulator::waitForScans(int n, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(pimpl->mutex);
    return pimpl->scans_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                         [this, n] { return pimpl->scans >= n; });
}

DamageCounts SensorEmulator::damageCounts() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    DamageCounts counts = pimpl->damage_before;
    if (pimpl->sensor) {
        counts.add(pimpl->sensor->damageCounts());
    }
    return counts;
}

std::uint64_t SensorEmulator::bytesWritten() const {
    return pimpl->bytes_written.load();
}

bool SensorEmulator::hungUp() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->hung_up;
}

}  // namespace pyxemu
