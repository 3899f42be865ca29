#include <termios.h>

#include "connections/SerialRate.h"

// On the BSDs and macOS a speed_t is the rate itself, so any rate goes through
// the ordinary terminal interface.

namespace vlo {

bool setTerminalRate(int fd, long rate) {
    if (rate <= 0) {
        return false;
    }
    struct termios settings {};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    if (::cfsetispeed(&settings, static_cast<speed_t>(rate)) != 0 ||
        ::cfsetospeed(&settings, static_cast<speed_t>(rate)) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

long terminalRate(int fd) {
    struct termios settings {};
    if (::tcgetattr(fd, &settings) != 0) {
        return -1;
    }
    return static_cast<long>(::cfgetospeed(&settings));
}

}  // namespace vlo
