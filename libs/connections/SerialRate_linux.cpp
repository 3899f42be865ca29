#include "connections/SerialRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vlo {

bool setTerminalRate(int fd, long rate) {
    if (rate <= 0 || static_cast<unsigned long>(rate) > 0xffffffffUL) {
        return false;
    }
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // BOTHER takes the rate from c_ispeed/c_ospeed; clearing the input-rate
    // bits makes the input rate follow the output rate.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER;
    settings.c_ispeed = static_cast<speed_t>(rate);
    settings.c_ospeed = static_cast<speed_t>(rate);
    return ::ioctl(fd, TCSETS2, &settings) == 0;
}

long terminalRate(int fd) {
    struct termios2 settings {};
    if (::ioctl(fd, TCGETS2, &settings) != 0) {
        return -1;
    }
    return static_cast<long>(settings.c_ospeed);
}

}  // namespace vlo
