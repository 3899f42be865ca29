#include "mcap/fileSync.h"

#include <unistd.h>

#include <cerrno>

namespace vlo {

int fileSync(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return errno;
    }
    // fdatasync is enough: the size, which it does write, is the metadata
    // that a reader after a power loss needs.
    int r = 0;
    do {
        r = ::fdatasync(::fileno(file));
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EINVAL && errno != EROFS) {
        return errno;
    }
    // EINVAL / EROFS: a file that cannot be synchronised (a pipe, a special
    // file); what was written has reached the system all the same.
    return 0;
}

}  // namespace vlo
