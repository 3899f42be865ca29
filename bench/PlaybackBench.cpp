// The viewer's memory while a long MCAP file plays (run it under xvfb-run;
// software GL): whether anything the window keeps per scan grows with the
// time played.
//
// Usage: bench_playback [MINUTES|FILE.mcap [SECONDS [SPEED [INTERVAL]]]]
//   MINUTES   length of the file written first (default 60: 144 000 scans
//             at 40 Hz, 1081 steps with intensity, as pyx-capture writes
//             them through its MCAP sink: foxglove.LaserScan in JSON, zstd
//             chunks of a second); FILE.mcap: play that file instead
//   SECONDS   how long it plays (default: the whole file at SPEED)
//   SPEED     the timeline's speed (default 10)
//   INTERVAL  seconds between two samples (default 5)
//
// The whole window (PyxViewerWindow), with its data table live (with the
// per-step statistics) and three steps in the step plot, opens the file as
// `pyxviewer FILE` does, plays it at SPEED and samples its resident memory
// (VmRSS of /proc/self/status) and the bytes allocated and not freed in
// the main malloc arena (mallinfo2; run with MALLOC_ARENA_MAX=1 for every
// thread's), with the scan number. Growing RSS over a flat heap is the
// allocator's, not the viewer's. Reported: the memory once the file is
// open, its peak and at the end, the growth over the second half of the
// play, and the slope of a least squares line through the samples after
// the first minute (the history buffers of the view and the statistics are
// full by then), in KiB per minute played; the scans played against the
// scans due. With PYX_BENCH_GRAB=PNG the window's picture at the end goes
// to PNG, the data table's to PNG.table.png.
#include <malloc.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PyxViewerWindow.h"
#include "foxglove/McapScanSink.h"
#include "playback/PlaybackSession.h"
#include "view/SoftwareRenderer.h"

namespace {

constexpr int kRate = 40;

// A field of /proc/self/status ("VmRSS", "VmHWM") [KiB].
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

// minutes of scans of a 1440-step sensor (steps 0..1080) with intensity,
// through the MCAP sink pyx-capture uses.
bool writeFile(const std::string& path, int minutes) {
    vlo::Scan scan;
    scan.geometry.model = "BENCH";
    scan.geometry.min_distance = 20;
    scan.geometry.max_distance = 30000;
    scan.geometry.steps_per_revolution = 1440;
    scan.geometry.first_step = 0;
    scan.geometry.last_step = 1080;
    scan.geometry.front_step = 540;
    scan.geometry.scan_rpm = 2400;
    scan.settings.mode = vlo::ScanSettings::Intensity;
    scan.settings.first_step = 0;
    scan.settings.last_step = 1080;
    scan.ranges.resize(1081);
    scan.intensities.resize(1081);
    vlo::McapScanSink sink;
    if (!sink.open(path)) {
        std::fprintf(stderr, "bench_playback: %s\n", sink.what());
        return false;
    }
    const std::int64_t start_ns = 1700000000000000000;
    const long scans = static_cast<long>(minutes) * 60 * kRate;
    for (long i = 0; i < scans && !sink.failed(); ++i) {
        for (std::size_t step = 0; step < scan.ranges.size(); ++step) {
            scan.ranges[step] = 1000 + static_cast<long>((step * 7 + i * 3) % 4000);
            scan.intensities[step] = static_cast<long>((step + i) % 3000);
        }
        scan.sequence = static_cast<std::uint64_t>(i + 1);
        scan.host_time_ns = start_ns + i * (1000000000 / kRate);
        sink.onScan(std::make_shared<const vlo::Scan>(scan));
    }
    if (!sink.close()) {
        std::fprintf(stderr, "bench_playback: %s\n", sink.what());
        return false;
    }
    return true;
}

struct Sample {
    double t;  // [s] since playing began
    long rss_kb;
    long heap_kb;  // allocated and not freed (mallinfo2): tells growth from fragmentation
    std::size_t scan;
    std::size_t of;  // scans in the file
};

// The least squares slope of rss over t for the samples from `from` [s]
// on [KiB/s]; 0 with fewer than two.
double slope(const std::vector<Sample>& samples, double from) {
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    for (const Sample& s : samples) {
        if (s.t >= from) {
            n += 1;
            st += s.t;
            sr += static_cast<double>(s.rss_kb);
            stt += s.t * s.t;
            str += s.t * static_cast<double>(s.rss_kb);
        }
    }
    const double d = n * stt - st * st;
    return n < 2 || d == 0 ? 0 : (n * str - st * sr) / d;
}

int play(QApplication& app, const std::string& file, double seconds, double speed,
         double interval) {
    std::vector<std::string> args = {"pyxviewer", file};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    PyxViewerWindow window(static_cast<int>(argv.size()), argv.data());
    window.resize(1280, 960);
    window.show();
    // The panels that keep something of every scan shown: the data table
    // and the step plot with its history.
    for (const char* name : {"action_length_view_", "action_step_plot_"}) {
        QAction* entry = window.findChild<QAction*>(name);
        if (entry == nullptr) {
            std::fprintf(stderr, "bench_playback: the window has no %s\n", name);
            return 1;
        }
        if (!entry->isChecked()) {
            entry->trigger();  // as the Window menu does
        }
    }
    QDockWidget* data = window.findChild<QDockWidget*>("length_view_dock_");
    // Live and Statistics: the table follows each scan with the per-step
    // statistics over the last scans.
    for (QCheckBox* box : data->findChildren<QCheckBox*>()) {
        box->setChecked(true);
    }
    auto* table = data->findChild<QAbstractItemView*>();
    if (table == nullptr) {
        std::fprintf(stderr, "bench_playback: no data table\n");
        return 1;
    }
    PlaybackSession* session = window.playback();

    std::vector<Sample> samples;
    long open_kb = 0;
    double opened_at = 0;
    std::chrono::steady_clock::time_point begun;  // of the play
    QTimer sampler;
    QTimer::singleShot(0, [&] {
        // The file opens on a thread of its own; play once it has.
        const auto started = std::chrono::steady_clock::now();
        QTimer* wait = new QTimer(&app);
        QObject::connect(wait, &QTimer::timeout, [&, wait, started] {
            if (!session->isOpen()) {
                return;
            }
            wait->deleteLater();
            wait->stop();
            opened_at =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            open_kb = statusKb("VmRSS");
            session->setRate(speed);
            session->setPaused(false);
            begun = std::chrono::steady_clock::now();
            sampler.start(static_cast<int>(interval * 1000));
        });
        wait->start(20);
    });
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (samples.empty()) {
            // Three steps' distances in the step plot, as a user selects
            // them in the data table once it has rows.
            for (const int row : {100, 400, 600}) {
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select);
            }
            table->scrollTo(table->model()->index(96, 1), QAbstractItemView::PositionAtTop);
        }
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        const long heap_kb = static_cast<long>(mallinfo2().uordblks / 1024);
        samples.push_back(
            {t, statusKb("VmRSS"), heap_kb, session->scanNumber(), session->scanCount()});
        std::printf("t %6.0f s  RSS %7ld KiB  heap in use %7ld KiB  scan %7zu of %zu\n", t,
                    samples.back().rss_kb, heap_kb, samples.back().scan, session->scanCount());
        if (t >= seconds - interval / 2 || session->atEnd()) {
            // While it plays, before the window starts to close.
            if (const char* png = std::getenv("PYX_BENCH_GRAB")) {
                window.grab().save(QString::fromLocal8Bit(png));
                // The data table may float in a window of its own.
                window.findChild<QDockWidget*>("length_view_dock_")
                    ->grab()
                    .save(QString::fromLocal8Bit(png) + ".table.png");
            }
            app.quit();
        }
    });
    app.exec();
    if (samples.size() < 2) {
        std::fprintf(stderr, "bench_playback: the file did not play\n");
        return 1;
    }
    long peak = 0;
    for (const Sample& s : samples) {
        peak = std::max(peak, s.rss_kb);
    }
    const double per_min = 60 * slope(samples, 60);
    // Growth that settles (the allocator's arenas, the caches warming up)
    // shows in the first half; a leak in the second as well.
    long half_kb = samples.back().rss_kb;
    for (const Sample& s : samples) {
        if (s.t >= samples.back().t / 2) {
            half_kb = s.rss_kb;
            break;
        }
    }
    const double played = samples.back().t;
    const double due =
        std::min<double>(static_cast<double>(samples.back().of), played * speed * kRate);
    std::printf(
        "opened in %.2f s at %ld KiB; RSS peak %ld KiB (VmHWM %ld KiB), end %ld KiB; slope after "
        "the first minute %+.0f KiB per minute played (%.0fx), growth over the second half "
        "%+ld KiB; scans played %zu of %.0f due\n",
        opened_at, open_kb, peak, statusKb("VmHWM"), samples.back().rss_kb, per_min, speed,
        samples.back().rss_kb - half_kb, samples.back().scan, due);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string given = argc > 1 ? argv[1] : "";
    const bool own = given.size() < 5 || given.compare(given.size() - 5, 5, ".mcap") != 0;
    const int minutes = own && argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const double speed = argc > 3 ? std::atof(argv[3]) : 10;
    const double seconds = argc > 2 ? std::atof(argv[2]) : minutes * 60 / speed;
    const double interval = argc > 4 ? std::max(0.5, std::atof(argv[4])) : 5;
    limitSoftwareRendererThreads();  // as the viewer program does
    QApplication app(argc, argv);
    // Recent files and window state go to a throwaway place.
    QStandardPaths::setTestModeEnabled(true);
    const std::string file =
        own ? "/tmp/bench_playback_" + std::to_string(::getpid()) + ".mcap" : given;
    if (own) {
        std::printf("== writing %d min of scans at %d Hz to %s\n", minutes, kRate, file.c_str());
        if (!writeFile(file, minutes)) {
            return 1;
        }
    }
    std::printf("== playing at %.1fx for %.0f s, a sample every %.0f s\n", speed, seconds,
                interval);
    const int status = play(app, file, seconds, speed, interval);
    if (own) {
        std::remove(file.c_str());
    }
    return status;
}
