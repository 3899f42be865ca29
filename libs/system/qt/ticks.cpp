#include "system/qt/ticks.h"

#include <QElapsedTimer>

namespace vlo {

long long ticksNsec() {
    // A function-local static: concurrent first calls agree on one origin.
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return static_cast<long long>(origin.nsecsElapsed());
}

long ticks() {
    // Whole milliseconds of the nanosecond reading, so the two never disagree.
    return static_cast<long>(ticksNsec() / 1000000);
}

}  // namespace vlo
