/*
 * Turns COM12 into \\.\COM12; a name whose first four characters already are the prefix comes back
 * unchanged.
 */
#include "connections/Win32DevicePath.h"

#include <cstring>

namespace vlo {

std::string win32DevicePath(const char* device) {
    static const char prefix[] = "\\\\.\\";
    if (std::strncmp(device, prefix, sizeof(prefix) - 1) == 0) {
        return device;
    }
    return std::string(prefix) + device;
}

}  // namespace vlo
