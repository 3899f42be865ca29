// main() for suites whose code runs Qt event loops in threads of its own
// (the network servers): Qt wants a QCoreApplication in the process for
// those, though this one never runs its own loop.
#include <QCoreApplication>

#include "RunAllTests.h"

// Qt is not built with ThreadSanitizer: the synchronisation inside Qt Core
// (its futex-based mutexes that guard the event queues) and inside the
// network modules is invisible to it and would be reported as races between
// Qt's own frames. Races in this project's code are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Network.so\n"
           "race:libQt6WebSockets.so\n";
}

int main(int argc, char** argv) {
    return pyxtest::runAllTests<QCoreApplication>(argc, argv);
}
