/*
 * Sleeps through QThread; the checks keep a negative value from becoming a huge unsigned wait.
 */
#include "system/qt/delay.h"

#include <QThread>

namespace vlo {

void delay(int msec) {
    if (msec > 0) {
        QThread::msleep(static_cast<unsigned long>(msec));
    }
}

void delayUsec(int usec) {
    if (usec > 0) {
        QThread::usleep(static_cast<unsigned long>(usec));
    }
}

}  // namespace vlo
