#ifndef VLO_CONNECTION_UTILS_H
#define VLO_CONNECTION_UTILS_H

#include <cstddef>

namespace vlo {

class Connection;

// True for CR and LF: either one ends a line.
bool isLF(char ch);

// Reads one line into buffer (capacity count bytes, NUL included; count >= 1).
// timeout [ms] applies to each byte. The line end is consumed, not stored.
// Returns the characters stored, or -1 when the wait for the first byte timed
// out. A timeout after some characters returns them as a partial line. When
// the buffer fills before a line end, the last byte goes back to the
// connection and count - 1 characters are returned.
int readline(Connection* con, char* buffer, std::size_t count, int timeout);

// Reads and discards bytes until one byte wait passes without data. The wait
// is each_timeout when it is above 0, else timeout [ms].
void skip(Connection* con, int timeout, int each_timeout = 0);

}  // namespace vlo

#endif
