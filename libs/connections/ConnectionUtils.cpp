#include "connections/ConnectionUtils.h"

#include "connections/Connection.h"

namespace vlo {

bool isLF(char ch) {
    return ch == '\n' || ch == '\r';
}

int readline(Connection* con, char* buffer, std::size_t count, int timeout) {
    if (count == 0) {
        return -1;
    }
    std::size_t i = 0;
    bool timed_out = false;
    while (i < count) {
        char ch;
        if (con->receive(&ch, 1, timeout) <= 0) {
            timed_out = true;
            break;
        }
        if (isLF(ch)) {
            break;
        }
        buffer[i++] = ch;
    }

    int result;
    if (i == count) {
        con->ungetc(buffer[count - 1]);
        buffer[count - 1] = '\0';
        result = static_cast<int>(count - 1);
    } else {
        buffer[i] = '\0';
        result = static_cast<int>(i);
    }
    if (i == 0 && timed_out) {
        return -1;
    }
    return result;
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
