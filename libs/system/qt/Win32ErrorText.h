#ifndef VLO_WIN32_ERROR_TEXT_H
#define VLO_WIN32_ERROR_TEXT_H

#include <string>

namespace vlo {

// The system's own text for a Windows error code (a GetLastError() value,
// a DWORD), without its line end and final full stop; empty when the system
// has no text for it, so that each caller says what the code is about.
// Windows builds only; any thread.
std::string win32ErrorText(unsigned long error);

}  // namespace vlo

#endif
