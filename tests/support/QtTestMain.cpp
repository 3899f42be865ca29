// main() for suites that need a QApplication (widgets, OpenGL): the GUI
// suites run under a real X server.
#include <QApplication>

#include "RunAllTests.h"

// Sanitizer defaults for the GUI suites only. Qt, Mesa and D-Bus are not
// built with the sanitizers: ThreadSanitizer cannot see their internal
// synchronisation and reports it as races, and the GL driver leaves a few
// allocations from code that has no module name by the time the leak check
// runs, so they cannot be suppressed by name. The library suites keep leak
// detection and see every race.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6OpenGL.so\n"
           "race:libQt6DBus.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libdbus-1.so\n"
           "race:libGLX_mesa.so\n"
           "race:swrast_dri.so\n"
           "race:libgallium\n"
           "race:libLLVM\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libxcb\n"
           "race:libX11.so\n"
           "race:libfontconfig.so\n"
           "race:libfreetype.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "deadlock:libQt6Core.so\n";
}

int main(int argc, char** argv) {
    return pyxtest::runAllTests<QApplication>(argc, argv);
}
