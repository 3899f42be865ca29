// The viewer under a real X server (run it under xvfb-run; software GL).
//
// Usage:
//   bench_viewer frame [FRAMES [W H [--no-rays]]]
//                                           scan view frame cost: 1440 points
//                                           with rays, a new scan per frame,
//                                           against the same frame drawn by a
//                                           minimal native-window program and
//                                           a minimal QOpenGLWidget; and the
//                                           scan view inspecting: intensity
//                                           colours, 1 s persistence at 40 Hz
//                                           and the statistics band of the
//                                           last 100 scans
//   bench_viewer steps [FRAMES [RATIO]]     the scan view against the minimal
//                                           native-window program at 181, 721
//                                           and 1081 points with rays, and the
//                                           fixed cost per frame of each, at
//                                           RATIO mm per pixel (default 10)
//   bench_viewer parts [FRAMES]             where the minimal program's frame
//                                           cost goes: clear, grid, rays,
//                                           points alone, then all of them
//   bench_viewer run SECONDS [INTERVAL] [-i] the whole viewer streaming
//                                           ZOL-M2RC from the emulator (paced,
//                                           40 Hz): every INTERVAL seconds the
//                                           resident memory, the CPU share and
//                                           the scans drawn; -i: intensity
//   bench_viewer live [SECONDS [ROUNDS]]    the viewer's CPU streaming
//                                           ZOL-M2RC with intensity at 40 Hz
//                                           against a minimal live viewer (its
//                                           own read loop, hand-written decode,
//                                           a native GL window), in turns
//   bench_viewer grab DIR                   writes the scan view's frames of a
//                                           fixed set of scenes (zoom, pan,
//                                           grid levels, intensity, inspection
//                                           aids, a view changed between
//                                           frames) as PNG files into DIR, as
//                                           grabbed and as on the screen, to
//                                           compare two builds pixel for pixel
//   bench_viewer hold [SECONDS]             how long the window's event loop is
//                                           held at most (a 1 ms timer's
//                                           largest gap) while connecting to a
//                                           port nobody answers, while streaming
//                                           ZOL-M2RC with intensity at 40 Hz,
//                                           and while capturing single scans,
//                                           SECONDS each (default 10)
//   bench_viewer sensors [N [SECONDS]]      the viewer holding N sensors
//                                           (default 4) of ZOL-M2RC with
//                                           intensity at 40 Hz: CPU, frames,
//                                           scans per sensor and those
//                                           dropped (SessionBench.h)
//   bench_viewer latency [SECONDS]          from the last byte of a scan
//                                           reply written to the pty (a
//                                           sensor loop in this process,
//                                           ZOL-M2RC MD at 40 Hz) to the swap
//                                           of the frame that shows the scan
//                                           (default 20 s)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MinimalGlWidget.h"
#include "MinimalGlWindow.h"
#include "MinimalLiveViewer.h"
#include "MinimalScanFrame.h"
#include "PtySensorLoop.h"
#include "PyxViewerWindow.h"
#include "SessionBench.h"
#include "panels/ScanStatistics.h"
#include "panels/SerialConnectWidget.h"
#include "scan/ScanGeometry.h"
#include "sensor/CaptureSettings.h"
#include "view/PyxDrawWidget.h"
#include "view/ScanViewWindow.h"
#include "view/SoftwareRenderer.h"

namespace {

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;  // 4 KiB pages
}

// count points (1440 unless told) of a room-like outline, a new scan per
// frame.
std::vector<vlo::Point<long>> roomScan(int frame, int count = 1440) {
    std::vector<vlo::Point<long>> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int step = 0; step < count; ++step) {
        const double angle = 2 * M_PI * step / count;
        const double r = 3000 + 800 * std::sin(angle * 6 + frame * 0.1);
        points.push_back(vlo::Point<long>(static_cast<long>(r * std::cos(angle)),
                                          static_cast<long>(r * std::sin(angle))));
    }
    return points;
}

// The same outline as ranges of a 1440-step sensor (front step 360, so that
// step i lies at the angle of roomScan()'s point i), with intensities, for
// the view's own conversion and colour map.
struct RoomSensor {
    vlo::ScanGeometry sensor;
    std::vector<long> ranges;
    std::vector<long> intensities;

    RoomSensor() {
        sensor.model = "ROOM(bench)";
        sensor.min_distance = 20;
        sensor.max_distance = 30000;
        sensor.steps_per_revolution = 1440;
        sensor.first_step = 0;
        sensor.last_step = 1439;
        sensor.front_step = 360;
        sensor.scan_rpm = 2400;
    }

    void make(int frame) {
        ranges.resize(1440);
        intensities.resize(1440);
        for (int step = 0; step < 1440; ++step) {
            const double angle = 2 * M_PI * step / 1440.0;
            ranges[step] = static_cast<long>(3000 + 800 * std::sin(angle * 6 + frame * 0.1));
            intensities[step] = static_cast<long>(2000 + 1500 * std::cos(angle * 3 + frame * 0.05));
        }
    }
};

// Wall and process CPU time of the frames of one way of drawing [ms].
struct FrameTimes {
    const char* name;
    std::vector<double> ms;
    std::vector<double> cpu_ms;
};

// Waits until the GL implementation has finished the view's last frame.
void finishDrawing(PyxDrawWidget& view) {
    ScanViewWindow& gl_window = *view.glWindow();
    if (gl_window.makeCurrent()) {
        gl_window.context()->functions()->glFinish();
        gl_window.doneCurrent();
    }
}

// Runs frames frames of draw(frame number) after a few unmeasured ones; the
// cost of each is from handing the scan over to the frame being finished by
// the GL implementation. The scans (of count points) are made outside the
// measurement.
template <typename Draw>
void measureFrames(QApplication& app, int first, int frames, FrameTimes& into, Draw draw,
                   int count = 1440) {
    constexpr int kWarmUp = 10;
    for (int frame = first - kWarmUp; frame < first + frames; ++frame) {
        std::vector<vlo::Point<long>> points = roomScan(frame, count);
        const std::int64_t t0 = pyxbench::nowNs();
        const std::int64_t c0 = pyxbench::processCpuNs();
        draw(points, frame);
        const std::int64_t t1 = pyxbench::nowNs();
        const std::int64_t c1 = pyxbench::processCpuNs();
        if (frame >= first) {
            into.ms.push_back(static_cast<double>(t1 - t0) / 1e6);
            into.cpu_ms.push_back(static_cast<double>(c1 - c0) / 1e6);
        }
        app.processEvents();
    }
}

QWindow* windowOf(QWidget& widget) {
    return widget.windowHandle();
}
QWindow* windowOf(QWindow& window) {
    return &window;
}

// Shows a top-level window or widget and waits until it is on the screen.
template <typename Shown>
bool showAndWait(QApplication& app, Shown& shown, int width, int height) {
    shown.resize(width, height);
    shown.show();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        app.processEvents(QEventLoop::AllEvents, 20);
        QWindow* window = windowOf(shown);
        if (window != nullptr && window->isExposed()) {
            return true;
        }
    }
    return false;
}

// The scan view against the same frame drawn by minimal programs: straight
// into a native window, and through a QOpenGLWidget. Each draws in rounds of
// frames / kRounds in turn, one of them on the screen at a time, so that a
// change of the machine's load hits all three alike.
int frameCost(QApplication& app, int frames, int width, int height, bool rays) {
    constexpr double kRatio = 10.0;  // [mm per pixel]
    constexpr int kRounds = 5;
    PyxDrawWidget view;
    view.setDrawLines(rays ? 1 : 0);
    view.setDrawPeriod(0);
    view.setZoomRatio(kRatio);
    MinimalScanFrame native_frame;
    MinimalGlWindow native;
    MinimalScanFrame widget_frame;
    MinimalGlWidget widget(widget_frame);
    // What the window does per scan with every inspection aid on.
    PyxDrawWidget inspecting;
    inspecting.setDrawLines(rays ? 1 : 0);
    inspecting.setDrawPeriod(1000);
    inspecting.setZoomRatio(kRatio);
    inspecting.setIntensityColours(true);
    RoomSensor room;
    ScanStatistics statistics;
    statistics.setMinDistance(20);
    statistics.setWindow(100);

    FrameTimes times[] = {{"scan view", {}, {}},
                          {"native window", {}, {}},
                          {"QOpenGLWidget", {}, {}},
                          {"inspecting", {}, {}}};
    QString renderer;
    const int per_round = std::max(1, frames / kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const int first = round * per_round;
        if (!showAndWait(app, view, width, height)) {
            std::fprintf(stderr, "bench_viewer: the scan view did not show\n");
            return 1;
        }
        measureFrames(app, first, per_round, times[0], [&](auto& points, int frame) {
            view.setPointData(points, 25L * frame);
            view.redraw();
            finishDrawing(view);
        });
        view.hide();

        if (!showAndWait(app, native, width, height)) {
            std::fprintf(stderr, "bench_viewer: the native window did not show\n");
            return 1;
        }
        measureFrames(app, first, per_round, times[1], [&](auto& points, int) {
            native_frame.build(points, width, height, kRatio);
            native.drawNow(native_frame);
        });
        renderer = native.renderer();
        native.hide();

        if (!showAndWait(app, widget, width, height)) {
            std::fprintf(stderr, "bench_viewer: the QOpenGLWidget did not show\n");
            return 1;
        }
        measureFrames(app, first, per_round, times[2], [&](auto& points, int) {
            widget_frame.build(points, width, height, kRatio);
            widget.drawNow();
        });
        widget.hide();

        if (!showAndWait(app, inspecting, width, height)) {
            std::fprintf(stderr, "bench_viewer: the inspecting scan view did not show\n");
            return 1;
        }
        measureFrames(app, first, per_round, times[3], [&](auto&, int frame) {
            room.make(frame);
            const long t = 25L * frame;  // 40 Hz
            inspecting.setIntensityData(room.intensities, room.sensor, t);
            inspecting.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
            inspecting.setRangeData(room.ranges, room.sensor, t);
            statistics.add(room.ranges);
            inspecting.setStatisticsBand(statistics.all(), room.sensor);
            inspecting.redraw();
            finishDrawing(inspecting);
        });
        inspecting.hide();
    }

    std::printf("== frame: 1440 points%s, %dx%d, %d frames each in %d rounds, renderer %s\n",
                rays ? " with rays" : " (no rays)", width, height, per_round * kRounds, kRounds,
                renderer.isEmpty() ? "?" : qPrintable(renderer));
    double median[4];
    double cpu_median[4];
    for (int i = 0; i < 4; ++i) {
        FrameTimes& t = times[i];
        median[i] = pyxbench::percentile(t.ms, 50);
        cpu_median[i] = pyxbench::percentile(t.cpu_ms, 50);
        std::printf(
            "%-14s frame median %6.2f ms, p99 %6.2f ms, max %6.2f ms; process CPU per frame "
            "(all GL threads) median %6.2f ms\n",
            t.name, median[i], pyxbench::percentile(t.ms, 99), t.ms.back(), cpu_median[i]);
    }
    std::printf(
        "scan view / native window: %.2f (goal <= 1.2), CPU %.2f; QOpenGLWidget / native "
        "window: %.2f, CPU %.2f\n",
        median[0] / median[1], cpu_median[0] / cpu_median[1], median[2] / median[1],
        cpu_median[2] / cpu_median[1]);
    std::printf(
        "inspecting (colours, 1 s = %zu scans kept, band of %d): / scan view %.2f, CPU %.2f; / "
        "native window %.2f\n",
        inspecting.drawData().size(), statistics.scans(), median[3] / median[0],
        cpu_median[3] / cpu_median[0], median[3] / median[1]);
    return 0;
}

// Where the frame's cost goes: the minimal native-window program drawing
// only the clear, the grid (levels, axes, arcs), the rays or the points, then
// all of them, each for frames frames.
int frameParts(QApplication& app, int frames, int width, int height) {
    constexpr double kRatio = 10.0;  // [mm per pixel], as in frameCost()
    struct Part {
        const char* name;
        unsigned parts;
    };
    const Part parts[] = {{"clear only", MinimalScanFrame::kNone},
                          {"grid", MinimalScanFrame::kGrid},
                          {"1440 rays", MinimalScanFrame::kRays},
                          {"1440 points", MinimalScanFrame::kPoints},
                          {"everything", MinimalScanFrame::kAll}};
    MinimalScanFrame frame;
    MinimalGlWindow native;
    if (!showAndWait(app, native, width, height)) {
        std::fprintf(stderr, "bench_viewer: the native window did not show\n");
        return 1;
    }
    std::printf("== frame parts: minimal native-window program, %dx%d, %d frames each\n", width,
                height, frames);
    for (const Part& part : parts) {
        FrameTimes times{part.name, {}, {}};
        measureFrames(app, 0, frames, times, [&](auto& points, int) {
            frame.build(points, width, height, kRatio, part.parts);
            native.drawNow(frame);
        });
        std::printf("%-12s frame median %6.2f ms; process CPU per frame median %6.2f ms\n",
                    part.name, pyxbench::percentile(times.ms, 50),
                    pyxbench::percentile(times.cpu_ms, 50));
    }
    return 0;
}

// The view's cost per frame before its first step: the scan view and the
// minimal native-window program at a few scan sizes (1024x768, rays), in
// interleaved rounds, one window on the screen at a time. The straight line
// through the medians of the smallest and the largest scan gives each a fixed
// cost per frame and a cost per point.
int frameSteps(QApplication& app, int frames, double ratio) {
    const double kRatio = ratio;  // [mm per pixel]
    constexpr int kRounds = 5;
    constexpr int kWidth = 1024;
    constexpr int kHeight = 768;
    const int counts[] = {181, 721, 1081};
    constexpr int kCounts = 3;
    PyxDrawWidget view;
    view.setDrawLines(1);
    view.setDrawPeriod(0);
    view.setZoomRatio(kRatio);
    MinimalScanFrame native_frame;
    MinimalGlWindow native;
    FrameTimes view_times[kCounts];
    FrameTimes native_times[kCounts];
    const int per_round = std::max(1, frames / kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const int first = round * per_round;
        for (int c = 0; c < kCounts; ++c) {
            if (!showAndWait(app, view, kWidth, kHeight)) {
                std::fprintf(stderr, "bench_viewer: the scan view did not show\n");
                return 1;
            }
            measureFrames(
                app, first, per_round, view_times[c],
                [&](auto& points, int frame) {
                    view.setPointData(points, 25L * frame);
                    view.redraw();
                    finishDrawing(view);
                },
                counts[c]);
            view.hide();
            if (!showAndWait(app, native, kWidth, kHeight)) {
                std::fprintf(stderr, "bench_viewer: the native window did not show\n");
                return 1;
            }
            measureFrames(
                app, first, per_round, native_times[c],
                [&](auto& points, int) {
                    native_frame.build(points, kWidth, kHeight, kRatio);
                    native.drawNow(native_frame);
                },
                counts[c]);
            native.hide();
        }
    }
    std::printf(
        "== frame steps: scan view against the native window, rays, %dx%d, %d frames "
        "each in %d rounds\n",
        kWidth, kHeight, per_round * kRounds, kRounds);
    double view_ms[kCounts];
    double view_cpu[kCounts];
    double native_ms[kCounts];
    double native_cpu[kCounts];
    for (int c = 0; c < kCounts; ++c) {
        view_ms[c] = pyxbench::percentile(view_times[c].ms, 50);
        view_cpu[c] = pyxbench::percentile(view_times[c].cpu_ms, 50);
        native_ms[c] = pyxbench::percentile(native_times[c].ms, 50);
        native_cpu[c] = pyxbench::percentile(native_times[c].cpu_ms, 50);
        std::printf(
            "%4d points: scan view %6.2f ms (CPU %6.2f ms), native %6.2f ms (CPU %6.2f ms); "
            "ratio %.3f, CPU %.3f (goal <= 1.05)\n",
            counts[c], view_ms[c], view_cpu[c], native_ms[c], native_cpu[c],
            view_ms[c] / native_ms[c], view_cpu[c] / native_cpu[c]);
    }
    const auto fixed = [&](const double* ms) {
        const double per_point = (ms[kCounts - 1] - ms[0]) / (counts[kCounts - 1] - counts[0]);
        return ms[0] - per_point * counts[0];
    };
    std::printf("scan view: grid picture drawn %ld times\n", view.glWindow()->staticRedraws());
    std::printf("fixed per frame: scan view %.2f ms (CPU %.2f ms), native %.2f ms (CPU %.2f ms)\n",
                fixed(view_ms), fixed(view_cpu), fixed(native_ms), fixed(native_cpu));
    return 0;
}

// One scene of grab(): how the view is set up and fed before its frame is
// taken.
struct GrabScene {
    const char* name;
    int width;
    int height;
    std::function<void(PyxDrawWidget&, RoomSensor&)> feed;
};

// The frame of the view as the screen shows it, once the last redraw has
// reached the X server (the GL implementation writes through a connection of
// its own, so the first grabs may still show the previous frame).
QImage onScreen(QApplication& app, PyxDrawWidget& view, const QImage& expected) {
    ScanViewWindow& gl = *view.glWindow();
    QImage image;
    QElapsedTimer timer;
    timer.start();
    do {
        finishDrawing(view);
        app.processEvents();
        image = gl.screen()->grabWindow(gl.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    } while (image != expected && timer.elapsed() < 2000);
    return image;
}

int grab(QApplication& app, const std::string& dir) {
    const auto scan = [](PyxDrawWidget& view, int frame) {
        std::vector<vlo::Point<long>> points = roomScan(frame);
        view.setPointData(points, 25L * frame);
    };
    const auto intensity = [](PyxDrawWidget& view, RoomSensor& room, int frame) {
        room.make(frame);
        view.setIntensityData(room.intensities, room.sensor, 25L * frame);
        view.setRangeData(room.ranges, room.sensor, 25L * frame);
    };
    const GrabScene scenes[] = {
        {"rays", 1024, 768, [&](PyxDrawWidget& v, RoomSensor&) { scan(v, 0); }},
        {"fine-grid-panned", 1024, 768,
         [&](PyxDrawWidget& v, RoomSensor&) {
             v.setZoomRatio(3.0);
             scan(v, 1);
             v.setDrawLines(0);
         }},
        {"viewer-intensity", 442, 390,
         [&](PyxDrawWidget& v, RoomSensor& room) {
             v.setZoomRatio(40.0);
             intensity(v, room, 2);
         }},
        {"inspecting", 700, 500,
         [&](PyxDrawWidget& v, RoomSensor& room) {
             v.setZoomRatio(12.0);
             v.setDrawPeriod(1000);
             v.setIntensityColours(true);
             v.setScanArea(room.sensor.stepToRadian(0), room.sensor.stepToRadian(1439));
             ScanStatistics statistics;
             statistics.setMinDistance(20);
             statistics.setWindow(100);
             for (int frame = 0; frame < 41; ++frame) {
                 intensity(v, room, frame);
                 statistics.add(room.ranges);
             }
             v.setStatisticsBand(statistics.all(), room.sensor);
         }},
        // Frames of other views first: the last one must not show any of them.
        {"changed-between-frames", 600, 450,
         [&](PyxDrawWidget& v, RoomSensor&) {
             scan(v, 3);
             v.redraw();
             v.setZoomRatio(8.0);
             v.redraw();
             v.setScanArea(-2.0, 2.0);
             v.redraw();
             v.clearScanArea();
             scan(v, 4);
             v.redraw();
             v.resize(640, 480);
             v.redraw();
         }},
    };
    QDir().mkpath(QString::fromStdString(dir));
    for (const GrabScene& scene : scenes) {
        PyxDrawWidget view;
        RoomSensor room;
        if (!showAndWait(app, view, scene.width, scene.height)) {
            std::fprintf(stderr, "bench_viewer: the scan view did not show\n");
            return 1;
        }
        scene.feed(view, room);
        app.processEvents();
        view.redraw();
        const QImage grabbed = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const QImage shown = onScreen(app, view, grabbed);
        const QString base = QString::fromStdString(dir) + "/" + scene.name;
        if (!grabbed.save(base + "-grab.png") || !shown.save(base + "-screen.png")) {
            std::fprintf(stderr, "bench_viewer: cannot write %s\n", qPrintable(base));
            return 1;
        }
        std::printf("%-24s %dx%d  grab and screen %s\n", scene.name, grabbed.width(),
                    grabbed.height(), grabbed == shown ? "the same" : "differ");
    }
    return 0;
}

int run(QApplication& app, double seconds, double interval, bool intensity) {
    pyxbench::EmulatorProcess emulator({"--model", "ZOL-M2RC"});
    if (emulator.device().empty()) {
        std::fprintf(stderr, "bench_viewer: the emulator did not start\n");
        return 1;
    }
    std::vector<std::string> args = {"pyxviewer", "--port", emulator.device()};
    if (intensity) {
        args.push_back("-i");
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    PyxViewerWindow window(static_cast<int>(argv.size()), argv.data());
    window.show();

    QPushButton* button = window.findChild<QPushButton*>("connect_button_");
    if (button == nullptr) {
        std::fprintf(stderr, "bench_viewer: no Connect button\n");
        return 1;
    }
    std::printf(
        "== run: viewer streaming ZOL-M2RC%s at 40 Hz from %s, %.0f s, a sample every "
        "%.0f s\n",
        intensity ? " with intensity" : "", emulator.device().c_str(), seconds, interval);
    QTimer::singleShot(500, button, [button] { button->click(); });

    struct Sample {
        double t;
        long rss_kb;
        double cpu;
    };
    std::vector<Sample> samples;
    const std::int64_t start = pyxbench::nowNs();
    std::int64_t last_wall = start;
    std::int64_t last_cpu = pyxbench::processCpuNs();
    long last_stamp = -1;
    long changes = 0;  // samples at which the newest scan was a new one
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const std::int64_t wall = pyxbench::nowNs();
        const std::int64_t cpu = pyxbench::processCpuNs();
        const auto& records = window.drawWidget()->drawData();
        const long stamp = records.empty() ? -1 : records.back().timestamp;
        changes += (stamp != last_stamp && stamp >= 0) ? 1 : 0;
        last_stamp = stamp;
        const Sample s{static_cast<double>(wall - start) / 1e9, residentKb(),
                       static_cast<double>(cpu - last_cpu) / static_cast<double>(wall - last_wall)};
        samples.push_back(s);
        std::printf("t %6.0f s  RSS %7ld KiB  CPU %5.1f %%  connected %d  newest scan %ld ms\n",
                    s.t, s.rss_kb, 100 * s.cpu, window.sensorState().connected ? 1 : 0, stamp);
        last_wall = wall;
        last_cpu = cpu;
        if (s.t >= seconds - interval / 2) {
            app.quit();
        }
    });
    sampler.start(static_cast<int>(interval * 1000));
    app.exec();

    if (samples.size() >= 2) {
        // Growth from the first sample (the view and the queue are warm) to
        // the last; CPU over all samples but the first.
        double cpu = 0;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            cpu += samples[i].cpu;
        }
        cpu /= static_cast<double>(samples.size() - 1);
        std::printf(
            "RSS first %ld KiB, last %ld KiB, growth %+ld KiB over %.0f s; "
            "CPU %.1f %% of one core; new scans seen at %ld of %zu samples\n",
            samples.front().rss_kb, samples.back().rss_kb,
            samples.back().rss_kb - samples.front().rss_kb, samples.back().t - samples.front().t,
            100 * cpu, changes, samples.size());
    }
    return 0;
}

// The gaps between the timeouts of a 1 ms timer on the window's thread:
// whatever holds the event loop (a call that waits, a frame drawn) shows as
// a gap that long.
class LoopProbe {
public:
    LoopProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const std::int64_t now = pyxbench::nowNs();
            if (last_ > 0) {
                gaps_.push_back(static_cast<double>(now - last_) / 1e6);
            }
            last_ = now;
        });
    }
    void start() {
        gaps_.clear();
        last_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    void print(const char* phase) {
        std::vector<double> gaps = gaps_;
        if (gaps.empty()) {
            std::printf("%-34s no timeouts\n", phase);
            return;
        }
        if (std::getenv("PYX_BENCH_GAPS")) {
            std::vector<double> top = gaps;
            std::sort(top.rbegin(), top.rend());
            for (std::size_t i = 0; i < std::min<std::size_t>(top.size(), 8); ++i) {
                std::printf("  gap %.1f ms\n", top[i]);
            }
        }
        std::printf(
            "%-34s longest %6.1f ms  p99.9 %5.1f ms  p99 %5.1f ms  median %4.1f ms  (%zu)\n", phase,
            pyxbench::percentile(gaps, 100), pyxbench::percentile(gaps, 99.9),
            pyxbench::percentile(gaps, 99), pyxbench::percentile(gaps, 50), gaps.size());
    }

private:
    QTimer timer_;
    std::int64_t last_ = 0;
    std::vector<double> gaps_;
};

// Runs the event loop for msec [ms], or until done() holds.
void spin(
    QApplication& app, int msec, const std::function<bool()>& done = [] { return false; }) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msec && !done()) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
}

// CPU share [of one core] of this process while the event loop runs for
// seconds, and the frames swapped meanwhile (counted by frames()).
struct LiveShare {
    double cpu = 0;
    long frames = 0;
};

template <typename Frames>
LiveShare measureLive(double seconds, Frames frames) {
    const long frames0 = frames();
    const std::int64_t wall0 = pyxbench::nowNs();
    const std::int64_t cpu0 = pyxbench::processCpuNs();
    // An event loop that sleeps between events (processEvents() would spin).
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    LiveShare share;
    share.cpu = static_cast<double>(pyxbench::processCpuNs() - cpu0) /
                static_cast<double>(pyxbench::nowNs() - wall0);
    share.frames = frames() - frames0;
    return share;
}

// The whole viewer streaming ZOL-M2RC with intensity at 40 Hz against the
// minimal live viewer (MinimalLiveViewer) at the viewer's view size and
// scale, each in rounds of SECONDS in turn, each with an emulator of its own.
int live(QApplication& app, double seconds, int rounds) {
    constexpr double kWarmSeconds = 1.5;
    std::vector<double> viewer_cpu;
    std::vector<double> minimal_cpu;
    std::printf(
        "== live: viewer (-i) against the minimal live viewer, ZOL-M2RC ME at 40 Hz, "
        "%d rounds of %.0f s each\n",
        rounds, seconds);
    for (int round = 0; round < rounds; ++round) {
        int width = 0;
        int height = 0;
        double ratio = 0;
        LiveShare viewer;
        {
            pyxbench::EmulatorProcess emulator({"--model", "ZOL-M2RC"});
            std::vector<std::string> args = {"pyxviewer", "--port", emulator.device(), "-i"};
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            PyxViewerWindow window(static_cast<int>(argv.size()), argv.data());
            window.show();
            QPushButton* button = window.findChild<QPushButton*>("connect_button_");
            if (emulator.device().empty() || button == nullptr) {
                std::fprintf(stderr, "bench_viewer: no emulator or no Connect button\n");
                return 1;
            }
            spin(app, 500);
            button->click();
            spin(app, 10000, [&] { return !window.drawWidget()->drawData().empty(); });
            spin(app, static_cast<int>(kWarmSeconds * 1000));
            long swapped = 0;
            ScanViewWindow* gl = window.drawWidget()->glWindow();
            const QMetaObject::Connection counting =
                QObject::connect(gl, &ScanViewWindow::frameSwapped, [&] { ++swapped; });
            viewer = measureLive(seconds, [&] { return swapped; });
            QObject::disconnect(counting);
            std::printf("viewer: grid picture drawn %ld times\n", gl->staticRedraws());
            width = gl->width();
            height = gl->height();
            ratio = window.drawWidget()->zoomRatio();
        }
        spin(app, 300);
        LiveShare minimal;
        {
            pyxbench::EmulatorProcess emulator({"--model", "ZOL-M2RC"});
            MinimalLiveViewer viewer_min(ratio);
            if (emulator.device().empty() ||
                !showAndWait(app, viewer_min.window(), width, height) ||
                !viewer_min.start(emulator.device(), width, height)) {
                std::fprintf(stderr, "bench_viewer: the minimal live viewer did not start\n");
                return 1;
            }
            spin(app, 10000, [&] { return viewer_min.scans() > 0; });
            spin(app, static_cast<int>(kWarmSeconds * 1000));
            minimal = measureLive(seconds, [&] { return viewer_min.scans(); });
            viewer_min.stop();
            if (viewer_min.refused() > 0) {
                std::printf("minimal viewer: %ld replies refused\n", viewer_min.refused());
            }
        }
        spin(app, 300);
        std::printf(
            "round %d (%dx%d, %.1f mm/px): viewer %5.1f %% (%.1f frames/s), minimal %5.1f "
            "%% (%.1f frames/s), ratio %.2f\n",
            round + 1, width, height, ratio, 100 * viewer.cpu, viewer.frames / seconds,
            100 * minimal.cpu, minimal.frames / seconds, viewer.cpu / minimal.cpu);
        viewer_cpu.push_back(viewer.cpu);
        minimal_cpu.push_back(minimal.cpu);
    }
    const double v_min = pyxbench::percentile(viewer_cpu, 0);
    const double m_min = pyxbench::percentile(minimal_cpu, 0);
    const double v_med = pyxbench::percentile(viewer_cpu, 50);
    const double m_med = pyxbench::percentile(minimal_cpu, 50);
    std::printf(
        "viewer CPU min %.1f %% median %.1f %%; minimal min %.1f %% median %.1f %%; "
        "viewer / minimal: min %.2f, median %.2f (goal <= 1.1)\n",
        100 * v_min, 100 * v_med, 100 * m_min, 100 * m_med, v_min / m_min, v_med / m_med);
    return 0;
}

int hold(QApplication& app, int seconds) {
    // A port with nobody behind it: the probe tries three rates, about 1 s
    // each.
    const int silent = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (silent < 0 || ::grantpt(silent) != 0 || ::unlockpt(silent) != 0) {
        std::fprintf(stderr, "bench_viewer: no pseudo-terminal\n");
        return 1;
    }
    const std::string silent_path = ::ptsname(silent);
    pyxbench::EmulatorProcess emulator({"--model", "ZOL-M2RC"});
    if (emulator.device().empty()) {
        std::fprintf(stderr, "bench_viewer: the emulator did not start\n");
        return 1;
    }
    std::vector<std::string> args = {"pyxviewer", "-i"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    PyxViewerWindow window(static_cast<int>(argv.size()), argv.data());
    window.show();
    spin(app, 500);
    SerialConnectWidget& bar = *window.connectWidget();
    const auto connect = [&](const std::string& device) {
        bar.deviceList()->setEditText(QString::fromStdString(device));
        bar.connectButton()->click();
    };
    const auto connected = [&] { return bar.state() != ConnectWidget::Connecting; };
    std::printf("== hold: the longest the window's event loop is held [ms]\n");
    LoopProbe probe;

    probe.start();
    QElapsedTimer took;
    took.start();
    connect(silent_path);
    spin(app, 30000, connected);
    probe.stop();
    probe.print("connecting to a silent port");
    std::printf("  (the connect gave up after %lld ms: %s)\n",
                static_cast<long long>(took.elapsed()), window.statusText().toUtf8().constData());

    connect(emulator.device());
    spin(app, 10000, connected);
    spin(app, 1000);
    probe.start();
    const auto& records = window.drawWidget()->drawData();
    long last = -1;
    long drawn = 0;
    QElapsedTimer phase;
    phase.start();
    while (phase.elapsed() < seconds * 1000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (!records.empty() && records.back().timestamp != last) {
            last = records.back().timestamp;
            ++drawn;
        }
    }
    probe.stop();
    probe.print("streaming 40 Hz with intensity");
    std::printf("  (%ld scans drawn in %d s: %s)\n", drawn, seconds,
                window.statusText().toUtf8().constData());

    window.close();

    // Single scans need a window without "-i" (which forces the stream).
    args.pop_back();
    argv.clear();
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    PyxViewerWindow single_window(static_cast<int>(argv.size()), argv.data());
    single_window.show();
    spin(app, 500);
    SerialConnectWidget& single_bar = *single_window.connectWidget();
    single_bar.deviceList()->setEditText(QString::fromStdString(emulator.device()));
    single_bar.connectButton()->click();
    spin(app, 10000, [&] { return single_bar.state() != ConnectWidget::Connecting; });
    vlo::CaptureSettings single;
    const vlo::SensorParameter p = single_window.sensorState().parameter;
    single.type = vlo::TypeGD;
    single.range_first = p.first_step;
    single.range_last = p.last_step;
    single.line_group = 1;
    single_window.receiveCaptureSettings(single);
    single_window.receiveReconnectRequest();
    spin(app, 1000);
    const auto& single_records = single_window.drawWidget()->drawData();
    probe.start();
    last = -1;
    drawn = 0;
    phase.restart();
    while (phase.elapsed() < seconds * 1000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (!single_records.empty() && single_records.back().timestamp != last) {
            last = single_records.back().timestamp;
            ++drawn;
        }
    }
    probe.stop();
    probe.print("single scans");
    std::printf("  (%ld scans drawn in %d s: %s)\n", drawn, seconds,
                single_window.statusText().toUtf8().constData());
    single_window.close();
    ::close(silent);
    return 0;
}

// The sensor loop notes when each stream scan's last byte went out; the scan
// view notes the swap of each frame whose newest record is a new scan. The
// n-th scan written is the n-th new scan swapped: the viewer shows every scan
// in order while it keeps up (its status tells the scans it dropped).
int latency(QApplication& app, int seconds) {
    pyxtest::PtySensorLoop::Options loop;
    loop.model = "ZOL-M2RC";
    loop.keep_line_open = true;
    pyxtest::PtySensorLoop sensor(loop);
    if (sensor.failed()) {
        std::fprintf(stderr, "bench_viewer: %s\n", sensor.what().c_str());
        return 1;
    }
    std::vector<std::string> args = {"pyxviewer", "--port", sensor.device()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    PyxViewerWindow window(static_cast<int>(argv.size()), argv.data());
    window.show();
    std::printf(
        "== latency: last byte of a scan written -> the swap of the frame that shows it, "
        "ZOL-M2RC MD at 40 Hz, %d s\n",
        seconds);
    PyxDrawWidget& view = *window.drawWidget();
    std::vector<std::int64_t> shown_ns;
    shown_ns.reserve(100000);
    long last_stamp = -1;
    bool streaming = false;
    QObject::connect(
        view.glWindow(), &ScanViewWindow::frameSwapped, &view,
        [&] {
            const auto& records = view.drawData();
            if (!streaming || records.empty() || records.back().timestamp == last_stamp) {
                return;
            }
            last_stamp = records.back().timestamp;
            shown_ns.push_back(pyxbench::nowNs());
        },
        Qt::DirectConnection);
    spin(app, 500);
    SerialConnectWidget& bar = *window.connectWidget();
    bar.deviceList()->setEditText(QString::fromStdString(sensor.device()));
    streaming = true;
    bar.connectButton()->click();
    spin(app, seconds * 1000);
    const QString status = window.statusText();
    window.close();
    const std::vector<std::int64_t> written = sensor.scanWrittenNs();
    const std::size_t n = std::min(written.size(), shown_ns.size());
    std::vector<double> ms;
    for (std::size_t i = 1; i < n; ++i) {  // the first scan meets the start-up
        ms.push_back(static_cast<double>(shown_ns[i] - written[i]) / 1e6);
    }
    if (ms.empty()) {
        std::fprintf(stderr, "bench_viewer: no scan was shown\n");
        return 1;
    }
    double sum = 0;
    for (double v : ms) {
        sum += v;
    }
    const double mean = sum / static_cast<double>(ms.size());
    const double median = pyxbench::percentile(ms, 50);
    const double p90 = pyxbench::percentile(ms, 90);
    const double p99 = pyxbench::percentile(ms, 99);
    std::printf(
        "scans %zu (written %zu, shown %zu): mean %.2f ms, median %.2f ms, p90 %.2f ms, "
        "p99 %.2f ms, min %.2f ms, max %.2f ms\n  (%s)\n",
        ms.size(), written.size(), shown_ns.size(), mean, median, p90, p99, ms.front(), ms.back(),
        status.toUtf8().constData());
    return 0;
}

// How soon the window tells a lost sensor (the emulator killed while it
// streams), and how long closing the window takes while it probes a silent
// port: the figures behind the hang bounds of the LostSensor and
// WindowClose tests. Median and maximum of rounds [ms].
int lost(QApplication& app, int rounds) {
    std::vector<double> told, closed;
    for (int i = 0; i < rounds; ++i) {
        pyxbench::EmulatorProcess emulator({});
        if (emulator.device().empty()) {
            std::fprintf(stderr, "bench_viewer: the emulator did not start\n");
            return 1;
        }
        std::vector<std::string> args = {"pyxviewer"};
        std::vector<char*> argv{args[0].data()};
        auto window = std::make_unique<PyxViewerWindow>(1, argv.data());
        window->show();
        spin(app, 300);
        SerialConnectWidget& bar = *window->connectWidget();
        bar.deviceList()->setEditText(QString::fromStdString(emulator.device()));
        bar.connectButton()->click();
        const auto& records = window->drawWidget()->drawData();
        spin(app, 20000, [&] { return !records.empty(); });
        ::kill(emulator.pid(), SIGKILL);
        QElapsedTimer t;
        t.start();
        spin(app, 20000, [&] { return window->statusText().startsWith("Sensor lost: "); });
        told.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

        const int silent = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (silent < 0 || ::grantpt(silent) != 0 || ::unlockpt(silent) != 0) {
            return 1;
        }
        bar.deviceList()->setEditText(QString::fromLatin1(::ptsname(silent)));
        bar.connectButton()->click();
        spin(app, 500);  // probing
        t.restart();
        window->close();
        window.reset();
        closed.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        ::close(silent);
    }
    const auto print = [](const char* what, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-52s median %8.1f ms  max %8.1f ms  (%zu rounds)\n", what, ms[ms.size() / 2],
                    ms.back(), ms.size());
    };
    print("sensor killed while streaming: \"Sensor lost\" after", told);
    print("window closed while probing a silent port, in", closed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    limitSoftwareRendererThreads();  // as the viewer program does
    QApplication app(argc, argv);
    const std::string what = argc > 1 ? argv[1] : "frame";
    if (what == "frame") {
        return frameCost(app, argc > 2 ? std::atoi(argv[2]) : 400,
                         argc > 3 ? std::atoi(argv[3]) : 1024, argc > 4 ? std::atoi(argv[4]) : 768,
                         !(argc > 5 && std::string(argv[5]) == "--no-rays"));
    }
    if (what == "parts") {
        return frameParts(app, argc > 2 ? std::atoi(argv[2]) : 200, 1024, 768);
    }
    if (what == "steps") {
        return frameSteps(app, argc > 2 ? std::atoi(argv[2]) : 200,
                          argc > 3 ? std::atof(argv[3]) : 10.0);
    }
    if (what == "live") {
        return live(app, argc > 2 ? std::atof(argv[2]) : 10, argc > 3 ? std::atoi(argv[3]) : 3);
    }
    if (what == "run") {
        const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
        const double interval = argc > 3 ? std::atof(argv[3]) : 5;
        const bool intensity = argc > 4 && std::string(argv[4]) == "-i";
        return run(app, seconds, interval, intensity);
    }
    if (what == "grab" && argc > 2) {
        return grab(app, argv[2]);
    }
    if (what == "hold") {
        return hold(app, argc > 2 ? std::atoi(argv[2]) : 10);
    }
    if (what == "latency") {
        return latency(app, argc > 2 ? std::atoi(argv[2]) : 20);
    }
    if (what == "sensors") {
        return sensorsBench(app, argc > 2 ? std::max(1, std::atoi(argv[2])) : 4,
                            argc > 3 ? std::atof(argv[3]) : 20);
    }
    if (what == "lost") {
        return lost(app, argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    }
    std::fprintf(
        stderr,
        "usage: bench_viewer frame [FRAMES [W H [--no-rays]]] | steps [FRAMES [RATIO]] | live "
        "[SECONDS [ROUNDS]] | parts [FRAMES] | "
        "run "
        "SECONDS [INTERVAL] [-i] | grab DIR | hold [SECONDS] | latency [SECONDS] | "
        "lost [ROUNDS] | sensors [N [SECONDS]]\n");
    return 2;
}
