#ifndef VLO_THREAD_TERMINATE_H
#define VLO_THREAD_TERMINATE_H

// Shared by Thread only; not part of the interface.

#include <thread>

namespace vlo {

// Forced termination of a running worker, as the platform offers it. The
// worker may die anywhere (POSIX: at its next cancellation point, such as a
// sleep or a read; Windows: at once). The caller joins it afterwards.
void terminateThread(std::thread& worker);

}  // namespace vlo

#endif
