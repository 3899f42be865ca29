#ifndef VLO_FILE_SYNC_H
#define VLO_FILE_SYNC_H

#include <cstdio>

namespace vlo {

// Pushes what the stream buffers to the system and asks the system to put
// the file's data on the disk before it returns, so that a power loss keeps
// it. Returns 0, or the errno value of the call that failed (errno is set
// too). file must not be null.
int fileSync(std::FILE* file);

}  // namespace vlo

#endif
