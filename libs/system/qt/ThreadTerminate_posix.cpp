#include <pthread.h>

#include "system/qt/ThreadTerminate.h"

namespace vlo {

void terminateThread(std::thread& worker) {
    pthread_cancel(worker.native_handle());
}

}  // namespace vlo
