#include "system/qt/ticks.h"

#include <QElapsedTimer>

namespace vlo {

long ticks() {
    // A function-local static: concurrent first calls agree on one origin.
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return static_cast<long>(origin.elapsed());
}

}  // namespace vlo
