#include "system/qt/delay.h"

#include <QThread>

namespace vlo {

void delay(int msec) {
    if (msec > 0) {
        QThread::msleep(static_cast<unsigned long>(msec));
    }
}

}  // namespace vlo
