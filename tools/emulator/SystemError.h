#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace pyxemu {

/// "call: " and the text of errno, for the failure of a system call just made.
inline std::string systemError(const std::string& call) {
    return call + ": " + std::strerror(errno);
}

}  // namespace pyxemu
