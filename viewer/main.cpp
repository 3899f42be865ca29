// The viewer program: the translator, then the main window, which owns the
// sensor and every other window.
#include <QApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "PyxViewerWindow.h"
#include "ViewerResources.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    initViewerResources();

    // Without a catalogue for the locale every text stays as written.
    QTranslator translator;
    (void)translator.load(QStringLiteral("PyxDrawWidget_") + QLocale::system().name());
    app.installTranslator(&translator);

    auto window = std::make_unique<PyxViewerWindow>(argc, argv);
    window->show();
    const int result = app.exec();
    window.reset();  // stores the settings
    return result;
}
