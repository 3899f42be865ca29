#ifndef PYX_TESTS_READ_FD_H
#define PYX_TESTS_READ_FD_H

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

namespace pyxtest {

// What readFd() does when a read returns nothing or fails: a socket at its
// end of stream has no more to give, while a pseudo-terminal's master may
// fail for a moment and then carry more.
enum class AtEnd { Stop, KeepWaiting };

// Up to n bytes from the descriptor's far side, polling in 100 ms slices for
// at most 5 s in all; fewer when the time ran out (or, with AtEnd::Stop, the
// stream ended).
inline std::string readFd(int fd, std::size_t n, AtEnd at_end) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p {};
        p.fd = fd;
        p.events = POLLIN;
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof(buffer), n - out.size()));
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
        } else if (at_end == AtEnd::Stop) {
            break;
        }
    }
    return out;
}

}  // namespace pyxtest

#endif
