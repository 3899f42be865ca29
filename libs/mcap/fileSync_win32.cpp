/*
 * Empties the stdio buffer into the descriptor, then has _commit write it to disk.
 */
#include "mcap/fileSync.h"

#include <io.h>

#include <cerrno>

namespace vlo {

int fileSync(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return errno;
    }
    if (::_commit(::_fileno(file)) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace vlo
