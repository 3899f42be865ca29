// The viewer program: the command line, the translator, then the main
// window, which owns the sensor worker and every other window.
#include <QApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PyxViewerWindow.h"
#include "QuitOnSignal.h"
#include "ViewerOptions.h"
#include "ViewerResources.h"
#include "view/SoftwareRenderer.h"

int main(int argc, char* argv[]) {
    // Before anything of the GUI: --help and a refused command line need no
    // display.
    const ViewerOptions options = ViewerOptions::parse(argc, argv);
    if (!options.error().empty()) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ViewerOptions::helpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", ViewerOptions::versionText().c_str());
        return 0;
    }

    // The toolkit gets the program name and its own options only.
    std::vector<std::string> toolkit{options.program};
    toolkit.insert(toolkit.end(), options.toolkit_arguments.begin(),
                   options.toolkit_arguments.end());
    std::vector<char*> toolkit_argv;
    for (std::string& arg : toolkit) {
        toolkit_argv.push_back(arg.data());
    }
    toolkit_argv.push_back(nullptr);
    int toolkit_argc = static_cast<int>(toolkit.size());
    limitSoftwareRendererThreads();
    QApplication app(toolkit_argc, toolkit_argv.data());
    initViewerResources();

    // Without a catalogue for the locale every text stays as written.
    QTranslator translator;
    (void)translator.load(QStringLiteral("PyxDrawWidget_") + QLocale::system().name());
    app.installTranslator(&translator);

    auto window = std::make_unique<PyxViewerWindow>(options);
    // Shutdown, logout, Ctrl+C or a closed terminal end the program as
    // File > Quit does, so that a recording is closed whole.
    QuitOnSignal on_signal([&window](int) {
        window->close();
        QApplication::quit();  // also when a dialog of its own is still open
    });
    window->show();
    const int result = app.exec();
    window.reset();  // stores the settings
    return result;
}
