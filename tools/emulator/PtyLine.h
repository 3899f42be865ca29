#pragma once

#include <memory>
#include <string>

#include "HostLine.h"

namespace pyxemu {

/// A pseudo-terminal: the emulator holds the master, the host opens the slave
/// (devicePath(), or the symbolic link made for it). The slave is raw and at
/// the sensor's rate from the start, so that a host that sets nothing still
/// talks to the sensor. A host that closes the slave raises the master's
/// hang-up, which lasts until somebody opens the slave again: that opener is
/// the next host.
class PtyLine : public HostLine {
public:
    /// Opens a new pseudo-terminal at baud [bit/s]. With a non-empty
    /// link_path, also makes a symbolic link of that name to the slave (an
    /// existing link there is replaced; any other file is a failure). Null on
    /// failure, with the reason in error.
    static std::unique_ptr<PtyLine> open(const std::string& link_path, long baud,
                                         std::string& error);
    /// Closes the master and removes the link, if it still leads to this
    /// device (another emulator may have taken the name since).
    ~PtyLine() override;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    /// The slave device ("/dev/pts/N").
    std::string devicePath() const override { return device_; }
    int tcpPort() const override { return 0; }

    /// The master while a host has the slave open (or none has closed it yet).
    int hostFd() const override;
    /// Adds nothing: while there is no host, the wait lasts a short while, and
    /// arrived() then looks whether the hang-up has ended.
    int watch(std::vector<pollfd>& fds) override;
    bool arrived(const std::vector<pollfd>& fds) override;
    void lose() override;
    /// The slave's line speed, which the host sets, against rate.
    bool speedMatches(long rate) const override;
    ssize_t send(const char* data, std::size_t size) override;
    /// Reads the slave's input queue: closing the master would discard what
    /// is still in it.
    bool hostHasUnread() override;
    /// Closes the master (the host sees a hang-up): always for good.
    bool hangUp() override;

private:
    explicit PtyLine(int master) : master_(master) {}
    bool openSlaveName(std::string& error);
    bool setRaw(long baud, std::string& error);
    bool makeLink(const std::string& link_path, std::string& error);

    int master_;
    // The slave, opened by the emulator itself to read its input queue; -1
    // until hostHasUnread() needs it.
    int probe_ = -1;
    bool hup_ = false;      // the host has closed its side
    bool probing_ = false;  // the last wait was one for a new host
    std::string device_;
    std::string link_;  // empty when none was made
};

}  // namespace pyxemu
