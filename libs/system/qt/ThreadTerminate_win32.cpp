#include <windows.h>

#include "system/qt/ThreadTerminate.h"

namespace vlo {

void terminateThread(std::thread& worker) {
    TerminateThread(static_cast<HANDLE>(worker.native_handle()), 0);
}

}  // namespace vlo
