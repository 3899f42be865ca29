#ifndef VLO_WIN32_DEVICE_PATH_H
#define VLO_WIN32_DEVICE_PATH_H

#include <string>

namespace vlo {

// The path under which Windows opens the serial port named device (not null):
// the device namespace prefix "\\.\" followed by the name, whole. The prefix
// is what makes ports above COM9 openable at all; a name that already starts
// with it is used as it is. Nothing is ever cut: a shortened name would be
// another port's (COM1234 is not COM123). Portable, so that it is tested on
// every system.
std::string win32DevicePath(const char* device);

}  // namespace vlo

#endif
