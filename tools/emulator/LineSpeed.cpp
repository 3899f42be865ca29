#include "LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace pyxemu {

namespace {
// Standard rates keep their classic code, so that a host reading the
// settings through the ordinary termios calls sees a rate it knows.
struct Code {
    long baud;
    tcflag_t code;
};
const Code codes[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                      {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                      {230400, B230400}, {460800, B460800}, {921600, B921600}};
}  // namespace

long LineSpeed::get(int fd) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return -1;
    }
    return static_cast<long>(tio.c_ospeed);
}

bool LineSpeed::set(int fd, long baud) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tcflag_t code = BOTHER;
    for (const Code& c : codes) {
        if (c.baud == baud) {
            code = c.code;
        }
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= code | (code << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace pyxemu
