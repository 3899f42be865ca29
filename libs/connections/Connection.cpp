/*
 * Fallback line reading for connections without their own, looping over receive() until a line
 * end, a full buffer or a failed read.
 */
#include "connections/Connection.h"

#include <climits>

#include "connections/ConnectionUtils.h"

namespace vlo {

int Connection::receiveLine(char* data, std::size_t count, int timeout) {
    // Capped so that the byte total still fits the int return value.
    if (count > static_cast<std::size_t>(INT_MAX)) {
        count = INT_MAX;
    }
    std::size_t n = 0;
    while (n < count) {
        char ch;
        // An error ends the line just as a timeout does; bytes already stored are still returned.
        if (receive(&ch, 1, timeout) <= 0) {
            break;
        }
        data[n++] = ch;
        if (isLF(ch)) {
            break;
        }
    }
    return static_cast<int>(n);
}

}  // namespace vlo
