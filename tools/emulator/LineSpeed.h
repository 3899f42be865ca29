#pragma once

namespace pyxemu {

/// The line speed of a terminal in bits per second, any rate included.
/// Kept apart because the kernel's termios2 definitions clash with <termios.h>.
/// On a pseudo-terminal master these act on the slave's settings, which is
/// the host's side of the line.
class LineSpeed {
public:
    /// The output speed set on the terminal, or -1 with errno set.
    static long get(int fd);
    /// Sets input and output speed; false with errno set.
    static bool set(int fd, long baud);
};

}  // namespace pyxemu
