/*
 * Starts one emulated sensor per requested position, opens a real viewer window on them through
 * command-line arguments, and measures what that window costs to run. The emulators come up first
 * because their device names go into the arguments the window is built from. Once each sensor has
 * shown data and a warm-up has passed, scan counters, frame count and the two clocks are sampled
 * around a timed event loop. The printed figures are differences between those samples, so
 * start-up work stays out of them.
 */
#include "SessionBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PyxViewerWindow.h"
#include "session/GuiScanSink.h"
#include "session/SensorSession.h"
#include "session/SessionSensor.h"
#include "view/PyxDrawWidget.h"
#include "view/ScanViewWindow.h"

namespace {

constexpr double kNominalHz = 40.0;
constexpr int kWarmMsec = 2000;
// Upper limit on the wait for first data, in ms; the wait ends sooner once all sensors have some.
constexpr int kStartMsec = 20000;

// The scans one sensor's sink handed to the window and dropped.
struct Delivered {
    std::uint64_t scans = 0;
    std::uint64_t dropped = 0;
};

// Sensor 0 is read through the window's own sink, the others through the session. The counts are
// running totals, so a caller subtracts an earlier reading.
Delivered deliveredBy(PyxViewerWindow& w, int index) {
    GuiScanSink& sink = index == 0 ? w.scanSink() : *w.sensorSession().sensor(index).sink();
    return {sink.deliveredScans(), sink.droppedScans()};
}

// Every sensor has drawn, or start_msec passed.
bool waitAllStreaming(QApplication& app, PyxViewerWindow& w, int sensors) {
    QElapsedTimer t;
    t.start();
    const auto all = [&] {
        // The count is compared first so that the loop below indexes only sensors that exist.
        // Sensor 0 is judged by the draw data, the rest by their last scan.
        if (w.sensorSession().count() != sensors || w.drawWidget()->drawData().empty()) {
            return false;
        }
        for (int i = 1; i < sensors; ++i) {
            if (!w.sensorSession().sensor(i).lastScan()) {
                return false;
            }
        }
        return true;
    };
    while (t.elapsed() < kStartMsec && !all()) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    // Checked afresh, so data that arrived during the last event pass still counts as success
    // after the time limit.
    return all();
}

}  // namespace

int sensorsBench(QApplication& app, int sensors, double seconds) {
    // Declared before the window and therefore destroyed after it: the emulators outlive the
    // viewer that reads from them.
    std::vector<std::unique_ptr<pyxbench::EmulatorProcess>> emulators;
    std::vector<std::string> args = {"pyxviewer", "-i"};
    for (int k = 1; k <= sensors; ++k) {
        emulators.push_back(std::make_unique<pyxbench::EmulatorProcess>(
            std::vector<std::string>{"--model", "ZOL-M2RC", "--seed", std::to_string(k)}));
        if (emulators.back()->device().empty()) {
            std::fprintf(stderr, "bench_viewer: emulator %d did not start\n", k);
            return 1;
        }
        const std::string& device = emulators.back()->device();
        // Poses are spaced 600 apart and centred on zero: with 4 sensors the second coordinate
        // runs 900, 300, -300, -900.
        args.insert(args.end(), {k == 1 ? "--port" : "--sensor", device, "--pose",
                                 "pyx_" + std::to_string(k) + "=0," +
                                     std::to_string((sensors - 1) * 300 - (k - 1) * 600) + ",0"});
    }
    args.emplace_back("--connect");
    // Pointers into the strings of args, taken only after the last append, since growing the
    // vector could move them.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    PyxViewerWindow window(static_cast<int>(argv.size()), argv.data());
    window.show();
    if (!waitAllStreaming(app, window, sensors)) {
        std::fprintf(stderr, "bench_viewer: not every sensor streams: %s\n",
                     window.statusText().toUtf8().constData());
        return 1;
    }
    QEventLoop warm;
    QTimer::singleShot(kWarmMsec, &warm, &QEventLoop::quit);
    warm.exec();

    std::vector<Delivered> before;
    for (int i = 0; i < sensors; ++i) {
        before.push_back(deliveredBy(window, i));
    }
    long swapped = 0;
    ScanViewWindow* gl = window.drawWidget()->glWindow();
    const QMetaObject::Connection counting =
        QObject::connect(gl, &ScanViewWindow::frameSwapped, [&] { ++swapped; });
    const std::int64_t wall0 = pyxbench::nowNs();
    const std::int64_t cpu0 = pyxbench::processCpuNs();
    // An event loop that sleeps between events, as the program's does.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = static_cast<double>(pyxbench::nowNs() - wall0);
    const double cpu = static_cast<double>(pyxbench::processCpuNs() - cpu0);
    // The lambda refers to the local counter, which is destroyed before the window, so the
    // connection must not outlast the measurement.
    QObject::disconnect(counting);

    std::printf("== sensors: %d x ZOL-M2RC with intensity at %.0f Hz, %.0f s, view %dx%d\n",
                sensors, kNominalHz, seconds, gl->width(), gl->height());
    // Both times are in ns: 2e9 of CPU over 20e9 of wall time with 800 frames gives 10 %, 40
    // frames/s and 2.5 ms per frame.
    std::printf("viewer CPU %.1f %% of one core, %.1f frames/s, %.2f ms CPU per frame\n",
                100 * cpu / wall, swapped / (wall / 1e9), swapped > 0 ? cpu / 1e6 / swapped : 0.0);
    bool none_dropped = true;
    for (int i = 0; i < sensors; ++i) {
        const Delivered now = deliveredBy(window, i);
        const std::uint64_t scans = now.scans - before[i].scans;
        const std::uint64_t dropped = now.dropped - before[i].dropped;
        none_dropped = none_dropped && dropped == 0;
        const QString status =
            i == 0 ? window.statusText() : window.sensorSession().sensor(i).statusText();
        std::printf("pyx_%d: %llu scans (%.1f Hz of %.0f), %llu dropped by the window; %s\n", i + 1,
                    static_cast<unsigned long long>(scans), scans / (wall / 1e9), kNominalHz,
                    static_cast<unsigned long long>(dropped), status.toUtf8().constData());
    }
    std::printf("%s\n", none_dropped ? "no scan dropped" : "SCANS DROPPED");
    window.close();
    return 0;
}
