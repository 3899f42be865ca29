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

}  // namespace vlo
