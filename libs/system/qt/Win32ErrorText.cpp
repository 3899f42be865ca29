/*
 * Asks the system for an error code's message and strips line ends and full stops from its tail.
 */
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "system/qt/Win32ErrorText.h"

namespace vlo {

std::string win32ErrorText(unsigned long error) {
    char buffer[256] = {};
    // Inserts stay unexpanded, as no arguments are passed; a failed lookup returns 0, which gives
    // an empty text.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, buffer, sizeof(buffer), nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace vlo
