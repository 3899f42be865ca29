#ifndef VLO_SERIAL_RATE_H
#define VLO_SERIAL_RATE_H

namespace vlo {

// Line rates that a POSIX terminal's speed constants cannot express, set and
// read through the system's own interface. Kept apart from the termios code
// because the kernel's terminal header clashes with <termios.h>.

// Sets the input and output rate of the terminal fd to rate [bit/s] (> 0),
// leaving every other setting as it is. False when the driver refused it.
bool setTerminalRate(int fd, long rate);

// The output rate [bit/s] the terminal fd holds; -1 when it cannot be read.
// For a pseudo-terminal, the master side reports the slave's rate.
long terminalRate(int fd);

}  // namespace vlo

#endif
