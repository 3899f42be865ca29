// pyx-capture: scans from a PYX sensor to standard output, for scripts,
// logging and quick checks without the GUI.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CaptureOptions.h"
#include "ScanWriter.h"
#include "connections/Connection.h"
#include "sensor/PyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) {
    g_interrupted = 1;
}

void installSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away shows as EPIPE on the next write, so that the
    // stream can be stopped and the port closed.
    std::signal(SIGPIPE, SIG_IGN);
}

int fail(const std::string& text) {
    std::fprintf(stderr, "pyx-capture: %s\n", text.c_str());
    return 1;
}

// A data line without its checksum character and the field's final ';'.
std::string lineText(std::string line) {
    if (!line.empty()) {
        line.pop_back();
    }
    if (!line.empty() && line.back() == ';') {
        line.pop_back();
    }
    return line;
}

int printInfo(vlo::PyxCtrl& ctrl) {
    const vlo::SensorParameter p = ctrl.parameter();
    std::printf("model: %s\n", p.model.c_str());
    std::printf("min_distance: %d\n", static_cast<int>(p.min_distance));
    std::printf("max_distance: %d\n", static_cast<int>(p.max_distance));
    std::printf("steps_per_revolution: %d\n", static_cast<int>(p.steps_per_revolution));
    std::printf("first_step: %d\n", static_cast<int>(p.first_step));
    std::printf("last_step: %d\n", static_cast<int>(p.last_step));
    std::printf("front_step: %d\n", static_cast<int>(p.front_step));
    std::printf("scan_rpm: %d\n", static_cast<int>(p.scan_rpm));
    std::printf("scan_period_ms: %d\n", ctrl.scanPeriodMsec());
    std::vector<std::string> lines;
    if (!ctrl.readVersionLines(lines)) {
        return fail(std::string("reading the version lines failed: ") + ctrl.what());
    }
    std::printf("version:\n");
    for (const std::string& line : lines) {
        std::printf("  %s\n", lineText(line).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Why a stream ended before it delivered what was asked.
std::string endReason(vlo::PyxCtrl& ctrl, const std::string& text_before) {
    if (!ctrl.isConnected()) {
        vlo::Connection* con = ctrl.connection();
        return std::string("the line went away (") + (con ? con->what() : "no connection") + ")";
    }
    if (text_before != ctrl.what()) {
        return ctrl.what();
    }
    return "the sensor stopped answering";
}

int captureScans(vlo::PyxCtrl& ctrl, const pyxcapture::CaptureOptions& opt, int first, int last) {
    const bool intensity = opt.mode == pyxcapture::CaptureOptions::Intensity;
    pyxcapture::ScanWriter writer(stdout, opt.format == pyxcapture::CaptureOptions::JsonLines,
                                  intensity);
    if (!writer.begin()) {
        ctrl.disconnect();
        return 0;  // the reader went away before the first scan
    }
    const bool single = opt.mode == pyxcapture::CaptureOptions::Single;
    // A stream slower than this between two scans counts as dead even if the
    // capture thread's own reply timeouts have not ended it yet.
    const long stale_ms = std::max(5000, 5 * ctrl.scanPeriodMsec());
    const std::string text_before = ctrl.what();

    std::vector<long> ranges;
    std::vector<long> levels;
    long count = 0;
    long last_scan = vlo::ticks();
    bool started = false;
    int status = 0;
    while (!g_interrupted && (opt.scans == 0 || count < opt.scans)) {
        if (!single && started) {
            const int r = ctrl.waitForScan(200);
            if (r == 0) {
                if (vlo::ticks() - last_scan > stale_ms) {
                    status =
                        fail("no scan from the sensor for " + std::to_string(stale_ms) + " ms");
                    break;
                }
                continue;
            }
            if (r < 0) {
                status = fail("the stream ended after " + std::to_string(count) +
                              " scan(s): " + endReason(ctrl, text_before));
                break;
            }
        }
        ranges.clear();
        long timestamp = 0;
        const int n = intensity ? ctrl.captureWithIntensity(ranges, levels, &timestamp)
                                : ctrl.capture(ranges, &timestamp);
        if (n < 0) {
            status = fail(ctrl.what());
            break;
        }
        if (ranges.empty()) {
            if (single) {
                status = fail("the sensor did not answer the scan request: " +
                              endReason(ctrl, text_before));
                break;
            }
            started = true;  // this call started the stream
            continue;
        }
        ++count;
        last_scan = vlo::ticks();
        if (!writer.write(count, timestamp, first, last, ranges, levels)) {
            break;  // the reader went away: a normal end
        }
    }
    ctrl.stopCapture();
    if (single) {
        ctrl.switchLaser(false);  // a stream's stop does that for the other modes
    }
    ctrl.disconnect();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    vlo::ticks();  // the host clock of the timestamps starts here
    pyxcapture::CaptureOptions opt;
    std::string error;
    if (!opt.parse(argc, argv, &error)) {
        std::fprintf(stderr, "pyx-capture: %s\nTry 'pyx-capture --help'.\n", error.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(pyxcapture::CaptureOptions::usage(), stdout);
        return 0;
    }
    installSignals();

    vlo::PyxCtrl ctrl;
    if (!ctrl.connect(opt.device.c_str(), opt.baud)) {
        return fail("cannot connect to " + opt.device + ": " + ctrl.what());
    }
    if (g_interrupted) {
        ctrl.disconnect();
        return 0;
    }
    if (opt.info) {
        const int status = printInfo(ctrl);
        ctrl.disconnect();
        return status;
    }

    if (!ctrl.syncTimestamp(vlo::ticks())) {
        std::fprintf(stderr, "pyx-capture: warning: timestamps stay on the sensor's clock: %s\n",
                     ctrl.what());
    }
    switch (opt.mode) {
        case pyxcapture::CaptureOptions::Single:
            ctrl.setCaptureMode(vlo::ManualCapture);
            break;
        case pyxcapture::CaptureOptions::Auto:
            ctrl.setCaptureMode(vlo::AutoCapture);
            break;
        case pyxcapture::CaptureOptions::Intensity:
            ctrl.setCaptureMode(vlo::IntensityCapture);
            break;
    }
    int first = ctrl.parameter().first_step;
    int last = ctrl.parameter().last_step;
    if (opt.has_range) {
        ctrl.setCaptureRange(opt.first, opt.last);
        first = opt.first;
        last = opt.last;
    }
    ctrl.setLineGroup(opt.cluster);
    ctrl.setFrameSkips(opt.skips);
    // A count the request can carry goes to the sensor, which then ends the
    // stream by itself; a larger one is counted here.
    ctrl.setCaptureTimes(opt.scans >= 1 && opt.scans <= 99 ? static_cast<int>(opt.scans) : 0);
    // Room for a writer that stalls for a moment; beyond it the oldest go.
    ctrl.setBufferDepth(16);
    return captureScans(ctrl, opt, first, last);
}
