#include "SensorEmulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "EmulatedSensor.h"
#include "LineSpeed.h"
#include "SensorModel.h"

namespace pyxemu {

namespace {
// Bytes waiting for the line beyond which no further scan is produced.
constexpr std::size_t paced_backlog = 64 * 1024;
constexpr std::size_t unpaced_backlog = 16 * 1024;
// How often a pty whose host has closed it is checked for a new opener.
constexpr int hup_recheck_ms = 20;
// How long a hang-up waits for the last scans to leave.
constexpr long hangup_flush_ms = 500;
// Bytes written to a pty master reach the slave's queue a moment later.
constexpr long settle_ms = 30;
constexpr std::size_t longest_command = 256;

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Closes a descriptor on scope exit unless released.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Bytes of a reply and the sensor rate they leave at.
struct Chunk {
    std::string bytes;
    long rate;
    long hold_ms = 0;      // silence on the line once the chunk has gone out
    bool checked = false;  // line speed compared (and bytes garbled if it differs)
};

// Time stamps of sent scans kept for sentTimestamps().
constexpr std::size_t kKeptTimestamps = 4096;
}  // namespace

struct SensorEmulator::pImpl {
    EmulatorOptions options;
    const SensorModel* model = nullptr;

    // Guards everything below it up to the worker's own fields.
    mutable std::mutex mutex;
    mutable std::condition_variable scans_changed;
    std::unique_ptr<EmulatedSensor> sensor;
    std::vector<std::string> commands;
    int scans = 0;
    std::deque<long> sent_timestamps;  // of the last kKeptTimestamps scans sent
    int stall_at = -1;                 // scans count at which answering stops; -1: never
    int hangup_at = -1;                // scans count at which the line closes; -1: never
    int pause_at = -1;                 // scans count at which a stream pauses; -1: never
    int pause_ms = 0;
    bool fixed = false;
    std::vector<long> fixed_ranges, fixed_intensities;
    std::string device, link;
    int port = 0;
    bool hung_up = false;

    // Written by start and stop only (not concurrently with what()).
    std::string error = "no error.";

    // Owned by the worker while it runs; set up by start, released by stop.
    std::thread worker;
    std::atomic<bool> stop_requested{false};
    int wake_fd = -1;
    int line_fd = -1;    // pty master or TCP client
    int listen_fd = -1;  // TCP only
    bool is_pty = false;
    std::chrono::steady_clock::time_point epoch;
    std::mt19937 noise{7};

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
    void run();
};

void SensorEmulator::pImpl::run() {
    std::deque<Chunk> out;
    std::size_t out_offset = 0;  // bytes of out.front() already written
    std::size_t pending = 0;     // bytes in out not yet written
    long hold_until = 0;         // no output before this (elapsed ms)
    long pause_until = 0;        // no stream scan before this (elapsed ms)
    std::string partial;
    bool hup = false;  // pty: the host has closed its side
    long close_at = -1;
    long last_write = 0;
    // Set when a host appears; a pty may have its host before the first poll.
    bool just_connected = is_pty;

    // Call with mutex held: a reply cut off asks for silence after it.
    auto push = [&](std::string bytes, long rate) {
        const long hold = sensor->takeHoldMsec();
        if (!bytes.empty()) {
            pending += bytes.size();
            out.push_back(Chunk{std::move(bytes), rate, hold});
        }
    };
    auto dropOutput = [&]() {
        out.clear();
        out_offset = 0;
        pending = 0;
        partial.clear();
        hold_until = 0;
        std::lock_guard<std::mutex> lock(mutex);
        sensor->endFlood();  // a flood lasts until the host goes away
    };
    auto connected = [&]() { return is_pty ? (!hup && line_fd >= 0) : line_fd >= 0; };
    // Closing a master discards what the host has not read yet; a hang-up
    // lets the last scans arrive first. The slave's input queue tells.
    int slave_probe = -1;
    auto hostHasUnread = [&]() {
        if (!is_pty) {
            return false;
        }
        if (slave_probe < 0) {
            std::lock_guard<std::mutex> lock(mutex);
            slave_probe = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
        int unread = 0;
        return slave_probe >= 0 && ::ioctl(slave_probe, FIONREAD, &unread) == 0 && unread > 0;
    };
    auto closeClient = [&]() {
        closeFd(line_fd);
        dropOutput();
    };

    auto handleInput = [&](const char* data, ssize_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        // A UART at another rate than the host's receives noise only.
        if (is_pty && LineSpeed::get(line_fd) != sensor->rate()) {
            partial.clear();
            return;
        }
        for (ssize_t i = 0; i < size; ++i) {
            const char ch = data[i];
            if (ch != '\r' && ch != '\n') {
                if (partial.size() < longest_command) {
                    partial += ch;
                }
                continue;
            }
            if (partial.empty()) {
                continue;
            }
            const std::string command = partial;
            partial.clear();
            commands.push_back(command);
            if (options.verbose) {
                std::fprintf(stderr, "%s\n", command.c_str());
            }
            if (stalled()) {
                continue;
            }
            const long rate = sensor->rate();
            const int before = sensor->scansSent();
            push(sensor->handleCommand(command, elapsed()), rate);
            if (sensor->scansSent() != before) {
                scanSent();
            }
        }
    };

    auto writeOut = [&]() {
        while (!out.empty() && elapsed() >= hold_until) {
            Chunk& chunk = out.front();
            if (!chunk.checked && is_pty) {
                chunk.checked = true;
                std::lock_guard<std::mutex> lock(mutex);
                if (LineSpeed::get(line_fd) != chunk.rate) {
                    for (std::size_t i = out_offset; i < chunk.bytes.size(); ++i) {
                        chunk.bytes[i] = static_cast<char>(noise() & 0xff);
                    }
                }
            }
            const char* data = chunk.bytes.data() + out_offset;
            const std::size_t size = chunk.bytes.size() - out_offset;
            const ssize_t n =
                is_pty ? ::write(line_fd, data, size) : ::send(line_fd, data, size, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    return;
                }
                if (is_pty) {
                    hup = true;
                    dropOutput();
                } else {
                    closeClient();
                }
                return;
            }
            pending -= static_cast<std::size_t>(n);
            last_write = elapsed();
            out_offset += static_cast<std::size_t>(n);
            if (out_offset == chunk.bytes.size()) {
                if (chunk.hold_ms > 0) {
                    hold_until = elapsed() + chunk.hold_ms;
                }
                out.pop_front();
                out_offset = 0;
            }
        }
    };

    while (!stop_requested.load()) {
        const long now = elapsed();
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const std::size_t backlog = options.unpaced ? unpaced_backlog : paced_backlog;
            if (sensor->streaming() && !stalled() && connected() && close_at < 0 &&
                pending < backlog) {
                const long due = std::max(sensor->nextScanDue(), pause_until);
                timeout = options.unpaced && now >= pause_until
                              ? 0
                              : static_cast<int>(std::max(0L, due - now));
            }
            if (sensor->flooding() && connected() && pending < unpaced_backlog) {
                timeout = 0;
            }
        }
        const bool holding = now < hold_until;
        if (holding && pending) {
            const int hold = static_cast<int>(hold_until - now);
            timeout = (timeout < 0 || timeout > hold) ? hold : timeout;
        }
        if (hup) {
            timeout = (timeout < 0 || timeout > hup_recheck_ms) ? hup_recheck_ms : timeout;
        }
        if (close_at >= 0) {
            timeout = static_cast<int>(std::max(0L, std::min(10L, close_at - now)));
        }

        pollfd fds[3];
        int count = 0;
        fds[count++] = pollfd{wake_fd, POLLIN, 0};
        const int line_index = (line_fd >= 0 && !hup) ? count++ : -1;
        if (line_index >= 0) {
            fds[line_index] = pollfd{
                line_fd, static_cast<short>(POLLIN | (pending && !holding ? POLLOUT : 0)), 0};
        }
        const int listen_index = listen_fd >= 0 ? count++ : -1;
        if (listen_index >= 0) {
            fds[listen_index] = pollfd{listen_fd, POLLIN, 0};
        }
        if (::poll(fds, static_cast<nfds_t>(count), timeout) < 0 && errno != EINTR) {
            break;
        }

        if (fds[0].revents & POLLIN) {
            uint64_t value;
            const ssize_t ignored = ::read(wake_fd, &value, sizeof value);
            (void)ignored;
        }

        if (hup && line_fd >= 0) {
            // POLLHUP stays raised while nobody has the slave open.
            pollfd probe{line_fd, POLLIN, 0};
            if (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
                hup = false;
                just_connected = true;
                dropOutput();
            }
        } else if (line_index >= 0 && fds[line_index].revents) {
            const short events = fds[line_index].revents;
            bool lost = false;
            if (events & POLLIN) {
                char buffer[4096];
                const ssize_t n = ::read(line_fd, buffer, sizeof buffer);
                if (n > 0) {
                    if (just_connected) {
                        // The host's first bytes meet a running stream's scan.
                        just_connected = false;
                        std::lock_guard<std::mutex> lock(mutex);
                        if (sensor->streaming() && !stalled() && close_at < 0) {
                            push(sensor->nextStreamScan(elapsed()), sensor->rate());
                            scanSent();
                        }
                    }
                    handleInput(buffer, n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    lost = true;
                }
            } else if (events & (POLLHUP | POLLERR)) {
                lost = true;
            }
            if (lost) {
                if (is_pty) {
                    hup = true;
                    dropOutput();
                } else {
                    closeClient();
                }
            } else if (pending && (events & POLLOUT)) {
                writeOut();
            }
        }

        if (listen_index >= 0 && (fds[listen_index].revents & POLLIN)) {
            const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                if (line_fd >= 0) {
                    ::close(client);  // one client at a time
                } else {
                    const int on = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    line_fd = client;
                    just_connected = true;
                    dropOutput();
                }
            }
        }

        // The next scan of a running stream.
        {
            std::lock_guard<std::mutex> lock(mutex);
            const long t = elapsed();
            const std::size_t backlog = options.unpaced ? unpaced_backlog : paced_backlog;
            // A host that connects to a running stream meets a scan first,
            // whatever it sends.
            if (pause_at >= 0 && scans >= pause_at) {
                pause_at = -1;
                pause_until = t + pause_ms;
            }
            if (sensor->streaming() && !stalled() && connected() && close_at < 0 &&
                pending < backlog && t >= pause_until &&
                (options.unpaced || just_connected || t >= sensor->nextScanDue())) {
                push(sensor->nextStreamScan(t), sensor->rate());
                scanSent();
            }
            if (sensor->flooding() && connected() && pending < unpaced_backlog) {
                push(sensor->floodChunk(), sensor->rate());
            }
            just_connected = false;
            if (hangup_at >= 0 && scans >= hangup_at && close_at < 0) {
                hangup_at = -1;
                close_at = t + hangup_flush_ms;
            }
        }
        if (pending && connected()) {
            writeOut();
        }

        if (close_at >= 0 &&
            (!connected() || elapsed() >= close_at ||
             (pending == 0 && elapsed() - last_write >= settle_ms && !hostHasUnread()))) {
            close_at = -1;
            closeFd(slave_probe);
            if (is_pty) {
                std::lock_guard<std::mutex> lock(mutex);
                closeFd(line_fd);
                hung_up = true;
                scans_changed.notify_all();
                return;
            }
            closeClient();
        }
    }
    closeFd(slave_probe);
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
    if (!d.model) {
        d.error =
            "unknown model: " + d.options.model + " (known: " + SensorModel::knownNames() + ")";
        return false;
    }
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.fd < 0) {
        d.error = systemError("posix_openpt");
        return false;
    }
    if (::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
        d.error = systemError("unlockpt");
        return false;
    }
    char name[128];
    if (::ptsname_r(master.fd, name, sizeof name) != 0) {
        d.error = systemError("ptsname");
        return false;
    }
    const int flags = ::fcntl(master.fd, F_GETFL);
    if (flags < 0 || ::fcntl(master.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        d.error = systemError("fcntl");
        return false;
    }
    // The terminal settings of a pty are the slave's: raw, at the sensor's
    // rate, so that a host that sets nothing still talks to the sensor.
    termios tio;
    if (::tcgetattr(master.fd, &tio) != 0) {
        d.error = systemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(master.fd, TCSANOW, &tio) != 0) {
        d.error = systemError("tcsetattr");
        return false;
    }
    if (!LineSpeed::set(master.fd, d.options.baud)) {
        d.error = systemError("set line speed");
        return false;
    }
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.fd < 0) {
        d.error = systemError("eventfd");
        return false;
    }
    if (!link_path.empty()) {
        struct stat st;
        if (::lstat(link_path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                d.error = link_path + " exists and is not a symbolic link";
                return false;
            }
            if (::unlink(link_path.c_str()) != 0) {
                d.error = systemError(("unlink " + link_path).c_str());
                return false;
            }
        }
        if (::symlink(name, link_path.c_str()) != 0) {
            d.error = systemError(("symlink " + link_path).c_str());
            return false;
        }
    }

    std::lock_guard<std::mutex> lock(d.mutex);
    d.powerUp();
    d.is_pty = true;
    d.line_fd = master.release();
    d.wake_fd = wake.release();
    d.device = name;
    d.link = link_path;
    d.port = 0;
    d.hung_up = false;
    d.stop_requested = false;
    d.worker = std::thread([&d] { d.run(); });
    return true;
}

bool SensorEmulator::startTcp(int port) {
    stop();
    pImpl& d = *pimpl;
    if (!d.model) {
        d.error =
            "unknown model: " + d.options.model + " (known: " + SensorModel::knownNames() + ")";
        return false;
    }
    if (port < 0 || port > 65535) {
        d.error = "invalid port: " + std::to_string(port);
        return false;
    }
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) {
        d.error = systemError("socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        d.error = systemError("bind");
        return false;
    }
    if (::listen(listener.fd, 4) != 0) {
        d.error = systemError("listen");
        return false;
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        d.error = systemError("getsockname");
        return false;
    }
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.fd < 0) {
        d.error = systemError("eventfd");
        return false;
    }

    std::lock_guard<std::mutex> lock(d.mutex);
    d.powerUp();
    d.is_pty = false;
    d.listen_fd = listener.release();
    d.wake_fd = wake.release();
    d.device.clear();
    d.link.clear();
    d.port = ntohs(address.sin_port);
    d.hung_up = false;
    d.stop_requested = false;
    d.worker = std::thread([&d] { d.run(); });
    return true;
}

void SensorEmulator::stop() {
    pImpl& d = *pimpl;
    if (d.worker.joinable()) {
        d.stop_requested = true;
        d.wake();
        d.worker.join();
    }
    std::lock_guard<std::mutex> lock(d.mutex);
    closeFd(d.line_fd);
    closeFd(d.listen_fd);
    closeFd(d.wake_fd);
    if (!d.link.empty()) {
        // Only our own link: another emulator may have taken the name since.
        char target[256] = {};
        if (::readlink(d.link.c_str(), target, sizeof target - 1) > 0 && d.device == target) {
            ::unlink(d.link.c_str());
        }
        d.link.clear();
    }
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

bool SensorEmulator::hungUp() const {
    std::lock_guard<std::mutex> lock(pimpl->mutex);
    return pimpl->hung_up;
}

}  // namespace pyxemu
