#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "connections/SerialDevice.h"
#include "connections/SerialRate.h"

namespace vlo {

namespace {

using Clock = std::chrono::steady_clock;

// Rates with a speed constant everywhere this file is built; any other rate
// goes through setTerminalRate().
speed_t speedConstant(long rate) {
    switch (rate) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

// A descriptor that closes itself unless released.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The text of an errno value, whichever strerror_r the C library has.
std::string errorText(int error) {
    char buffer[128] = {};
    struct Pick {
        // GNU: the text may be a static string instead of the buffer.
        static const char* text(const char* result, const char*) { return result; }
        // XSI: 0 on success, the text is in the buffer.
        static const char* text(int result, const char* buffer) {
            return result == 0 ? buffer : "unknown error";
        }
    };
    const char* text = Pick::text(::strerror_r(error, buffer, sizeof(buffer)), buffer);
    return (text != nullptr && *text != '\0') ? text : "error " + std::to_string(error);
}

void setReason(std::string* reason, const std::string& text) {
    if (reason != nullptr) {
        *reason = text;
    }
}

void setFault(OpenFault* fault, OpenFault kind) {
    if (fault != nullptr) {
        *fault = kind;
    }
}

OpenFault faultOf(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenFault::NotFound;
        case EACCES:
        case EPERM:
            return OpenFault::Denied;
        case EBUSY:
            return OpenFault::Busy;
        default:
            return OpenFault::Other;
    }
}

// Milliseconds until deadline, rounded up so that a wait never ends early;
// 0 once it has passed.
int msecUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

struct SerialDevice::pImpl {
    int fd = -1;
    // Set by the reading or the writing thread when the port hung up.
    std::atomic<bool> gone{false};
    // The writing thread's own.
    bool timed_out = false;

    // The port's settings as open() found them, put back by close(). The
    // rate is kept apart: a rate without a speed constant does not survive
    // the termios record alone.
    bool saved = false;
    struct termios saved_settings {};
    long saved_rate = -1;

    // Any read error other than "try again" means the port can no longer
    // deliver: a hang-up shows as EIO (or ENXIO, ENODEV after removal).
    void readFailed(int error) {
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            gone.store(true);
        }
    }

    // Reads until count bytes are stored, within read()'s time rules;
    // readable: a read may come before any wait.
    ReadResult readLoop(char* data, std::size_t count, int timeout, char* extra,
                        std::size_t extra_size, bool readable);

    // Waits for input: until deadline, and once bytes flow (flowing) until
    // timeout [ms] after the last arrival; timeout < 0 without limit. False
    // when the time ran out or the port went away (gone is set then);
    // hung_up tells whether poll() saw the other end go.
    bool waitReadable(int timeout, Clock::time_point deadline, bool flowing,
                      Clock::time_point last_arrival, bool& hung_up);

    // How one read call ended.
    enum class Take {
        Got,        // bytes arrived
        ReadAgain,  // interrupted before anything arrived: read at once again
        WaitAgain,  // nothing to read yet: wait for input again
        Stop,       // the port hung up or failed (gone is set)
    };
    // One call takes the rest of the request into data (from result.got up
    // to wanted) and, behind it, whatever else has arrived into extra.
    Take takeChunk(char* data, std::size_t wanted, char* extra, std::size_t extra_size,
                   bool hung_up, ReadResult& result);
};

SerialDevice::SerialDevice() : pimpl(new pImpl) {}

SerialDevice::~SerialDevice() {
    close();
}

bool SerialDevice::open(const char* device, std::string* reason, OpenFault* fault) {
    close();
    setFault(fault, OpenFault::None);
    // O_NONBLOCK: a port without carrier must not hang the open; reads wait
    // in poll() instead.
    Descriptor fd(::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        setReason(reason, errorText(error));
        setFault(fault, faultOf(error));
        return false;
    }
    if (!::isatty(fd.get())) {
        setReason(reason, "not a terminal");
        setFault(fault, OpenFault::NotTerminal);
        return false;
    }
    // Exclusive: flock() keeps out other well-behaved programs (also those
    // running as root), TIOCEXCL every further open by anyone but root.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        setReason(reason, error == EWOULDBLOCK ? "held by another program" : errorText(error));
        setFault(fault, error == EWOULDBLOCK ? OpenFault::Busy : faultOf(error));
        return false;
    }
    if (::tcgetattr(fd.get(), &pimpl->saved_settings) != 0) {
        const int error = errno;
        setReason(reason, errorText(error));
        setFault(fault, error == ENOTTY ? OpenFault::NotTerminal : faultOf(error));
        return false;
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0) {
        const int error = errno;
        setReason(reason, errorText(error));
        setFault(fault, faultOf(error));
        return false;
    }
    pimpl->saved = true;
    pimpl->saved_rate = terminalRate(fd.get());
    pimpl->fd = fd.release();
    pimpl->gone.store(false);
    return true;
}

void SerialDevice::close() {
    if (pimpl->fd < 0) {
        return;
    }
    if (pimpl->saved && !pimpl->gone.load()) {
        // TCSANOW: output that the port holds back must not hold up the close.
        ::tcsetattr(pimpl->fd, TCSANOW, &pimpl->saved_settings);
        if (pimpl->saved_rate > 0 && terminalRate(pimpl->fd) != pimpl->saved_rate) {
            setTerminalRate(pimpl->fd, pimpl->saved_rate);
        }
    }
    pimpl->saved = false;
    // The exclusive flag lives on the terminal, not on this descriptor: drop
    // it, or a terminal kept open elsewhere stays closed to everyone.
    ::ioctl(pimpl->fd, TIOCNXCL);
    ::close(pimpl->fd);
    pimpl->fd = -1;
    pimpl->gone.store(false);
}

bool SerialDevice::isOpen() const {
    return pimpl->fd >= 0;
}

bool SerialDevice::isGone() const {
    return pimpl->gone.load();
}

bool SerialDevice::setLine(long baudrate) {
    if (pimpl->fd < 0 || baudrate <= 0) {
        return false;
    }
    struct termios settings {};
    if (::tcgetattr(pimpl->fd, &settings) != 0) {
        return false;
    }
    // 8N1 and raw: the default line discipline would echo the sensor's bytes
    // back to it and rewrite CR and LF. Hardware flow control and the modem
    // lines stay as the port had them.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;

    const speed_t speed = speedConstant(baudrate);
    if (speed != B0) {
        if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) {
            return false;
        }
    }
    if (::tcsetattr(pimpl->fd, TCSANOW, &settings) != 0) {
        return false;
    }
    return speed != B0 || setTerminalRate(pimpl->fd, baudrate);
}

SerialDevice::ReadResult SerialDevice::read(char* data, std::size_t count, int timeout, char* extra,
                                            std::size_t extra_size, ReadStart how) {
    ReadResult result;
    const int fd = pimpl->fd;
    if (fd < 0 || count == 0 || pimpl->gone.load()) {
        return result;
    }
    if (how == ReadStart::ReadFirst) {
        // The descriptor does not block: the read takes what has arrived, and
        // only a port with nothing waiting is then waited for.
        return pimpl->readLoop(data, count, timeout, extra, extra_size, true);
    }

    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) {
        pimpl->readFailed(errno);
        if (pimpl->gone.load()) {
            return result;
        }
        waiting = 0;
    }
    std::size_t wanted = count;
    const std::size_t ready = waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
    if (wanted > ready && timeout == 0) {
        wanted = ready;
    }
    if (wanted == 0) {
        return result;
    }
    return pimpl->readLoop(data, wanted, timeout, extra, extra_size, ready > 0);
}

SerialDevice::ReadResult SerialDevice::pImpl::readLoop(char* data, std::size_t count, int timeout,
                                                       char* extra, std::size_t extra_size,
                                                       bool readable) {
    ReadResult result;
    std::size_t wanted = count;
    if (wanted > static_cast<std::size_t>(SSIZE_MAX)) {
        wanted = static_cast<std::size_t>(SSIZE_MAX);
    }

    // 10 ms per missing byte plus timeout in all; the product is capped well
    // below overflow (a million seconds is no limit in practice).
    const Clock::time_point start = Clock::now();
    Clock::time_point deadline = start;
    if (timeout > 0) {
        const std::int64_t per_byte =
            static_cast<std::int64_t>(std::min<std::size_t>(wanted, 100000000));
        deadline += std::chrono::milliseconds(10 * per_byte + timeout);
    }
    Clock::time_point last_arrival{};

    bool hung_up = false;
    while (result.got < wanted) {
        if (!readable) {
            if (timeout == 0 ||
                !waitReadable(timeout, deadline, result.got > 0, last_arrival, hung_up)) {
                break;
            }
        }
        readable = false;
        const Take taken = takeChunk(data, wanted, extra, extra_size, hung_up, result);
        if (taken == Take::Stop) {
            break;
        }
        if (taken == Take::Got) {
            last_arrival = Clock::now();
        }
        readable = taken == Take::ReadAgain;
    }
    return result;
}

bool SerialDevice::pImpl::waitReadable(int timeout, Clock::time_point deadline, bool flowing,
                                       Clock::time_point last_arrival, bool& hung_up) {
    for (;;) {
        int wait = -1;
        if (timeout > 0) {
            wait = msecUntil(deadline);
            if (flowing) {
                // Once bytes flow, timeout between two arrivals.
                wait = std::min(wait, msecUntil(last_arrival + std::chrono::milliseconds(timeout)));
            }
            if (wait == 0) {
                return false;
            }
        }
        struct pollfd poll_fd {};
        poll_fd.fd = fd;
        poll_fd.events = POLLIN;
        const int polled = ::poll(&poll_fd, 1, wait);
        if (polled < 0) {
            if (errno == EINTR) {
                continue;
            }
            gone.store(true);
            return false;
        }
        if (polled == 0) {
            return false;
        }
        hung_up = (poll_fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return true;
    }
}

SerialDevice::pImpl::Take SerialDevice::pImpl::takeChunk(char* data, std::size_t wanted,
                                                         char* extra, std::size_t extra_size,
                                                         bool hung_up, ReadResult& result) {
    // A whole chunk per system call.
    struct iovec parts[2];
    parts[0].iov_base = data + result.got;
    parts[0].iov_len = wanted - result.got;
    parts[1].iov_base = extra;
    parts[1].iov_len = extra != nullptr ? extra_size : 0;
    const ssize_t n = ::readv(fd, parts, parts[1].iov_len > 0 ? 2 : 1);
    if (n > 0) {
        const std::size_t bytes = static_cast<std::size_t>(n);
        const std::size_t into_data = std::min(bytes, wanted - result.got);
        result.got += into_data;
        result.extra = bytes - into_data;
        return Take::Got;
    }
    if (n == 0) {
        // End of file on a terminal: the other end hung up.
        gone.store(true);
        return Take::Stop;
    }
    const int error = errno;
    if (error == EINTR) {
        return Take::ReadAgain;
    }
    readFailed(error);
    if (gone.load()) {
        return Take::Stop;
    }
    if (hung_up) {
        // poll() reports a hang-up but there is nothing to read: nothing
        // will come, and polling again would return at once for ever.
        gone.store(true);
        return Take::Stop;
    }
    return Take::WaitAgain;
}

std::size_t SerialDevice::readWaiting(char* data, std::size_t size) {
    const int fd = pimpl->fd;
    if (fd < 0 || size == 0 || pimpl->gone.load()) {
        return 0;
    }
    for (;;) {
        const ssize_t n = ::read(fd, data, std::min<std::size_t>(size, SSIZE_MAX));
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            pimpl->gone.store(true);
            return 0;
        }
        if (errno != EINTR) {
            pimpl->readFailed(errno);
            return 0;
        }
    }
}

std::size_t SerialDevice::write(const char* data, std::size_t count, int timeout) {
    pimpl->timed_out = false;
    const int fd = pimpl->fd;
    if (fd < 0 || pimpl->gone.load()) {
        return 0;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(timeout, 1));
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n =
            ::write(fd, data + written, std::min<std::size_t>(count - written, SSIZE_MAX));
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        const int error = n < 0 ? errno : EIO;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The output queue is full, or flow control holds the output:
            // wait until the port takes more, but not beyond the deadline.
            const int wait = msecUntil(deadline);
            if (wait == 0) {
                pimpl->timed_out = true;
                break;
            }
            struct pollfd poll_fd {};
            poll_fd.fd = fd;
            poll_fd.events = POLLOUT;
            if (::poll(&poll_fd, 1, wait) < 0 && errno != EINTR) {
                break;
            }
            if ((poll_fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                pimpl->gone.store(true);
                break;
            }
            continue;
        }
        pimpl->gone.store(true);
        break;
    }
    return written;
}

bool SerialDevice::timedOut() const {
    return pimpl->timed_out;
}

}  // namespace vlo
