#ifndef VLO_CONNECTION_UTILS_H
#define VLO_CONNECTION_UTILS_H

#include <cstddef>
#include <string>

namespace vlo {

class Connection;

// True for CR and LF: either one ends a line. (Inline: line readers ask it
// for every line.)
inline bool isLF(char ch) {
    return ch == '\n' || ch == '\r';
}

// The first line end (CR or LF) among size bytes of data, or null when there
// is none (data may be null only when size is 0).
const char* findLineEnd(const char* data, std::size_t size);

// Reads one line into buffer (capacity count bytes, NUL included; count >= 1)
// with con->receiveLine(). timeout [ms] applies to each byte. The line end is
// consumed, not stored. Returns the characters stored, or -1 when the wait
// for the first byte timed out. A timeout after some characters returns them
// as a partial line. When count bytes arrive without a line end, the last of
// them goes back to the connection (ungetc()) and count - 1 characters are
// returned.
int readline(Connection* con, char* buffer, std::size_t count, int timeout);

// Reads and discards bytes until one byte wait passes without data. The wait
// is each_timeout when it is above 0, else timeout [ms].
void skip(Connection* con, int timeout, int each_timeout = 0);

// The bytes as text that is safe to show on a terminal or in a window: bytes
// 0x20-0x7E stay as they are, every other byte and the backslash become \xNN
// (two lower-case hex digits), so that a device cannot send control or escape
// sequences through a message. size bytes of data (data may be null when size
// is 0); the second form up to the string's end.
std::string printable(const char* data, std::size_t size);
std::string printable(const std::string& bytes);

}  // namespace vlo

#endif
