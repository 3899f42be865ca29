#include "connections/ConnectionUtils.h"

#include <cstring>

#include "connections/Connection.h"

namespace vlo {

const char* findLineEnd(const char* data, std::size_t size) {
    // Two scans of the library's vectorised search beat one byte loop: the
    // sensor's lines end with LF, and the CR scan then stops at that LF.
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
    const std::size_t before = lf ? static_cast<std::size_t>(lf - data) : size;
    const char* cr = static_cast<const char*>(std::memchr(data, '\r', before));
    return cr ? cr : lf;
}

int readline(Connection* con, char* buffer, std::size_t count, int timeout) {
    if (count == 0) {
        return -1;
    }
    const int got = con->receiveLine(buffer, count, timeout);
    if (got <= 0) {
        buffer[0] = '\0';
        return -1;
    }
    const std::size_t n = static_cast<std::size_t>(got);
    if (isLF(buffer[n - 1])) {
        buffer[n - 1] = '\0';
        return static_cast<int>(n - 1);
    }
    if (n == count) {
        // count bytes and no line end: the last one is the next line's.
        con->ungetc(buffer[count - 1]);
        buffer[count - 1] = '\0';
        return static_cast<int>(count - 1);
    }
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void skip(Connection* con, int timeout, int each_timeout) {
    const int wait = (each_timeout > 0) ? each_timeout : timeout;
    char ch;
    while (con->receive(&ch, 1, wait) > 0) {
    }
}

std::string printable(const char* data, std::size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char ch = static_cast<unsigned char>(data[i]);
        if (ch >= 0x20 && ch <= 0x7E && ch != '\\') {
            text += static_cast<char>(ch);
        } else {
            text += "\\x";
            text += kHex[ch >> 4];
            text += kHex[ch & 0x0F];
        }
    }
    return text;
}

std::string printable(const std::string& bytes) {
    return printable(bytes.data(), bytes.size());
}

}  // namespace vlo
