#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pyxemu {

/// The emulator's end of the line to the host, one implementation per
/// transport (PtyLine, TcpLine). SensorEmulator's worker thread alone drives
/// it, one call at a time.
///
/// A line may lose its host and gain another any number of times. The worker
/// learns of a new host from arrived(), and of a lost one from a read or a
/// write that fails, which it passes on with lose().
class HostLine {
public:
    virtual ~HostLine() = default;

    /// Where the host finds the line: the device it opens (empty for none) or
    /// the port it connects to (0 for none).
    virtual std::string devicePath() const = 0;
    virtual int tcpPort() const = 0;

    /// The descriptor that reaches the host now, to read from and to wait on;
    /// -1 while there is no host.
    virtual int hostFd() const = 0;
    /// Appends to fds what tells of a new host (a listening socket, say) and
    /// returns how long [ms] the wait may last at most for the line's sake;
    /// -1: as long as it likes.
    virtual int watch(std::vector<pollfd>& fds) = 0;
    /// After the wait on fds, as watch() left them and with their results:
    /// true when a new host has arrived, which hostFd() then reaches.
    virtual bool arrived(const std::vector<pollfd>& fds) = 0;
    /// The host has gone: a read gave end of file or failed, or a write failed.
    virtual void lose() = 0;

    /// True when bytes sent at rate [bit/s] reach the host as they are, that
    /// is when the host's side runs at that line speed; always true for a line
    /// without one.
    virtual bool speedMatches(long rate) const = 0;
    /// Writes to the host as write(2) does, but never raises SIGPIPE.
    virtual ssize_t send(const char* data, std::size_t size) = 0;
    /// True while the host has not yet read all that was sent to it; false
    /// where the line cannot tell.
    virtual bool hostHasUnread() = 0;
    /// Ends the line for a hang-up fault: true when it is closed for good (the
    /// worker then ends), false when only the host was dropped and the line
    /// waits for the next one.
    virtual bool hangUp() = 0;
};

}  // namespace pyxemu
