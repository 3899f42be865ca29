/*
 * Creates a pseudo-terminal and serves its master as the emulator's line to the host. Setup runs
 * in a fixed order, since the link needs the slave name learned first. Afterwards hup_ carries the
 * state: lose() sets it, hostFd() then hides the master, watch() shortens the wait, and arrived()
 * clears it once a new opener is there. After hangUp() the master is gone and no host can arrive.
 */
#include "PtyLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "LineSpeed.h"
#include "SystemError.h"

namespace pyxemu {

namespace {
// How often a pty whose host has closed it is checked for a new opener [ms].
constexpr int hup_recheck_ms = 20;

// Resetting fd to -1 makes a second call do nothing, so the destructor after hangUp() cannot close
// a number that has been reused.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
}  // namespace

std::unique_ptr<PtyLine> PtyLine::open(const std::string& link_path, long baud,
                                       std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = systemError("posix_openpt");
        return nullptr;
    }
    // From here the object owns the master: a failed step below closes it through the destructor.
    std::unique_ptr<PtyLine> line(new PtyLine(master));
    if (!line->openSlaveName(error) || !line->setRaw(baud, error) ||
        !line->makeLink(link_path, error)) {
        return nullptr;
    }
    return line;
}

PtyLine::~PtyLine() {
    closeFd(probe_);
    closeFd(master_);
    if (!link_.empty()) {
        char target[256] = {};
        // readlink() adds no terminator; the zeroed buffer and the byte held back supply it.
        if (::readlink(link_.c_str(), target, sizeof target - 1) > 0 && device_ == target) {
            ::unlink(link_.c_str());
        }
    }
}

// Unlocks the slave, learns its name, and makes the master non-blocking.
bool PtyLine::openSlaveName(std::string& error) {
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = systemError("unlockpt");
        return false;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error = systemError("ptsname");
        return false;
    }
    device_ = name;
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = systemError("fcntl");
        return false;
    }
    return true;
}

// The terminal settings of a pty are the slave's.
bool PtyLine::setRaw(long baud, std::string& error) {
    termios tio;
    if (::tcgetattr(master_, &tio) != 0) {
        error = systemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines, CREAD enables input.
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(master_, TCSANOW, &tio) != 0) {
        error = systemError("tcsetattr");
        return false;
    }
    if (!LineSpeed::set(master_, baud)) {
        error = systemError("set line speed");
        return false;
    }
    return true;
}

bool PtyLine::makeLink(const std::string& link_path, std::string& error) {
    if (link_path.empty()) {
        return true;
    }
    struct stat st;
    // lstat() looks at the link itself, so a dangling one is found and replaced too.
    if (::lstat(link_path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link_path + " exists and is not a symbolic link";
            return false;
        }
        if (::unlink(link_path.c_str()) != 0) {
            error = systemError("unlink " + link_path);
            return false;
        }
    }
    if (::symlink(device_.c_str(), link_path.c_str()) != 0) {
        error = systemError("symlink " + link_path);
        return false;
    }
    // Set only after success, so the destructor never considers a link this object did not make.
    link_ = link_path;
    return true;
}

int PtyLine::hostFd() const {
    return hup_ ? -1 : master_;
}

int PtyLine::watch(std::vector<pollfd>&) {
    // Remembers what this wait was for: a host lost later in the same turn is not looked for until
    // the next watch().
    probing_ = hup_;
    return hup_ ? hup_recheck_ms : -1;
}

bool PtyLine::arrived(const std::vector<pollfd>&) {
    if (!probing_ || master_ < 0) {
        return false;
    }
    // POLLHUP stays raised while nobody has the slave open.
    pollfd probe{master_, POLLIN, 0};
    // A zero timeout makes this a mere look; poll() reports POLLHUP without being asked.
    if (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
        hup_ = false;
        return true;
    }
    return false;
}

void PtyLine::lose() {
    // The master stays open, so the next host can use the same device.
    hup_ = true;
}

bool PtyLine::speedMatches(long rate) const {
    return LineSpeed::get(master_) == rate;
}

ssize_t PtyLine::send(const char* data, std::size_t size) {
    // The master is non-blocking: a full queue gives a short count, or -1 with EAGAIN.
    return ::write(master_, data, size);
}

bool PtyLine::hostHasUnread() {
    if (probe_ < 0) {
        probe_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    int unread = 0;
    // A failed open or ioctl counts as nothing unread.
    return probe_ >= 0 && ::ioctl(probe_, FIONREAD, &unread) == 0 && unread > 0;
}

bool PtyLine::hangUp() {
    closeFd(probe_);
    closeFd(master_);
    return true;
}

}  // namespace pyxemu
