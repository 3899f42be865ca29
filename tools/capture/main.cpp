// pyx-capture: scans from a PYX sensor, or from a recording of the viewer, to
// standard output, an MCAP file or Foxglove, for scripts, logging and quick
// checks without the GUI.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CaptureOptions.h"
#include "InterruptWatch.h"
#include "ProgressLine.h"
#include "RecordingCapture.h"
#include "ScanOutputs.h"
#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "connections/SerialCtrl.h"
#include "foxglove/EpochClock.h"
#include "ros2/Ros2Domain.h"
#include "sensor/PyxCtrl.h"
#include "sensor/RawIntensityCapture.h"
#include "system/qt/ticks.h"

namespace {

// Rejected replies in a row after which single scans give up.
constexpr int kMostRejectedInARow = 3;

// The progress line on the terminal while a capture runs, which every other
// line on standard error erases first; null while there is none.
pyxcapture::ProgressLine* progress_line = nullptr;

void endProgress() {
    if (progress_line) {
        progress_line->finish();
    }
}

// The progress line is for a terminal that shows nothing else: not when
// the scans themselves scroll by on it.
bool progressWanted(const pyxcapture::CaptureOptions& opt) {
    const bool scans_to_terminal = !opt.serve_only &&
                                   opt.format != pyxcapture::CaptureOptions::Mcap &&
                                   opt.toStandardOutput() && ::isatty(STDOUT_FILENO) == 1;
    return !opt.quiet && !scans_to_terminal;
}

int fail(const std::string& text) {
    endProgress();
    std::fprintf(stderr, "pyx-capture: %s\n", text.c_str());
    return 1;
}

// One line, as every error.
int badOption(const std::string& text) {
    std::fprintf(stderr, "pyx-capture: %s\n", text.c_str());
    return 2;
}

// A data line without its checksum character and the field's final ';', as
// text that is safe on a terminal.
std::string lineText(std::string line) {
    if (!line.empty()) {
        line.pop_back();
    }
    if (!line.empty() && line.back() == ';') {
        line.pop_back();
    }
    return vlo::printable(line);
}

int printInfo(vlo::PyxCtrl& ctrl) {
    const vlo::SensorParameter p = ctrl.parameter();
    std::printf("model: %s\n", vlo::printable(p.model).c_str());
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

// Why the connect failed; for a port that did not open, with the system's
// reason.
std::string connectFailure(vlo::PyxCtrl& ctrl) {
    std::string text = ctrl.what();
    const auto* port = dynamic_cast<const vlo::SerialCtrl*>(ctrl.connection());
    if (port != nullptr && text.rfind("open failed: ", 0) == 0 && *port->systemReason() != '\0') {
        text += std::string(": ") + port->systemReason();
    }
    return text;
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

// "<n> of <m> <replies> rejected (checksum <n>, echo <n>, ...)": the
// counters of the replies that failed a check, by check.
std::string rejections(const vlo::ReplyCounters& c, const char* replies) {
    const long long counts[] = {c.rejected(), c.received, c.checksum, c.echo,
                                c.status,     c.alphabet, c.length};
    char text[320];
    std::snprintf(text, sizeof(text),
                  "%lld of %lld %s rejected (checksum %lld, echo %lld, status %lld, alphabet "
                  "%lld, length %lld)",
                  counts[0], counts[1], replies, counts[2], counts[3], counts[4], counts[5],
                  counts[6]);
    return text;
}

// One line on standard error when anything was lost.
void reportLosses(const vlo::PyxCtrl& ctrl) {
    endProgress();
    const vlo::ReplyCounters c = ctrl.replyCounters();
    if (c.rejected() == 0 && c.dropped == 0) {
        return;
    }
    std::fprintf(stderr, "pyx-capture: %s; %lld scans dropped\n", rejections(c, "replies").c_str(),
                 static_cast<long long>(c.dropped));
}

// What one capture run needs.
struct Run {
    vlo::PyxCtrl& ctrl;
    const pyxcapture::CaptureOptions& opt;
    const pyxcapture::InterruptWatch& interrupts;
    pyxcapture::ScanOutputs& outputs;
    // The host clock on the epoch from the synchronisation on; null when it
    // failed (the scans then get the host's time when they are taken).
    const vlo::EpochClock* clock;
    pyxcapture::ProgressLine& progress;
    int first;
    int last;
    long count = 0;  // scans written
    bool reader_gone = false;
    bool failed = false;  // an output failed: outputs.what()

    bool wanted() const {
        return !interrupts.interrupted() && !reader_gone && !failed &&
               (opt.scans == 0 || count < opt.scans);
    }
    void write(const std::vector<long>& ranges, const std::vector<long>* levels, long timestamp) {
        ++count;
        const vlo::ReplyCounters c = ctrl.replyCounters();
        pyxcapture::ScanOutputs::Scan scan;
        scan.number = count;
        // Every scan the sensor sent counts, also those lost before this one.
        scan.sequence = static_cast<std::uint64_t>(count + c.dropped + c.rejected());
        scan.timestamp_ms = timestamp;
        scan.time_ns = clock ? clock->toEpochNs(timestamp) : vlo::EpochClock::nowNs();
        scan.first = first;
        scan.last = last;
        scan.ranges = &ranges;
        scan.intensities = levels;
        settle(outputs.write(scan));
        showProgress(c);
    }
    void idle() {
        settle(outputs.idle());
        showProgress(ctrl.replyCounters());
    }
    void showProgress(const vlo::ReplyCounters& c) {
        progress.update(count, outputs.bytesWritten(), c.rejected());
    }
    void settle(pyxcapture::ScanOutputs::Result result) {
        reader_gone = reader_gone || result == pyxcapture::ScanOutputs::ReaderGone;
        failed = failed || result == pyxcapture::ScanOutputs::Failed;
    }
};

// Single scans: a rejected reply costs a retry, not a scan, until too many
// come in a row.
int captureSingle(Run& run) {
    vlo::PyxCtrl& ctrl = run.ctrl;
    const std::string text_before = ctrl.what();
    std::vector<long> ranges;
    int rejected_in_a_row = 0;
    while (run.wanted()) {
        const std::int64_t rejected = ctrl.replyCounters().rejected();
        long timestamp = 0;
        const int n = ctrl.capture(ranges, &timestamp);
        if (n < 0) {
            return fail(ctrl.what());
        }
        if (n > 0) {
            rejected_in_a_row = 0;
            run.write(ranges, nullptr, timestamp);
            continue;
        }
        if (run.interrupts.interrupted()) {
            break;
        }
        if (ctrl.replyCounters().rejected() == rejected) {
            return fail("the sensor did not answer the scan request: " +
                        endReason(ctrl, text_before));
        }
        if (++rejected_in_a_row >= kMostRejectedInARow) {
            return fail(std::to_string(rejected_in_a_row) +
                        " replies in a row were rejected; the last: " + ctrl.what());
        }
    }
    return 0;
}

// A stream: damaged replies cost their own scans, and a counted stream that
// ended short of good scans is topped up.
int captureStream(Run& run) {
    vlo::PyxCtrl& ctrl = run.ctrl;
    const bool intensity = run.opt.mode == pyxcapture::CaptureOptions::Intensity;
    // A stream slower than this between two scans counts as dead even if the
    // controller has not ended it yet.
    const long stale_ms = std::max(5000, 2 * ctrl.silenceLimitMsec());
    const std::string text_before = ctrl.what();
    std::vector<long> ranges;
    std::vector<long> levels;
    long last_scan = vlo::ticks();
    bool started = false;
    while (run.wanted()) {
        if (started) {
            const int r = ctrl.waitForScan(200);
            if (r == 0) {
                run.idle();
                if (vlo::ticks() - last_scan > stale_ms) {
                    return fail("no scan from the sensor for " + std::to_string(stale_ms) + " ms");
                }
                continue;
            }
            if (r < 0) {
                if (run.interrupts.interrupted()) {
                    break;
                }
                if (run.opt.scans > 0 && ctrl.remainingCaptureTimes() == 0 && ctrl.isConnected()) {
                    // The counted stream ended by its count, some of its
                    // replies damaged: ask for the rest.
                    ctrl.setCaptureTimes(
                        static_cast<int>(std::min(99L, run.opt.scans - run.count)));
                    started = false;
                    continue;
                }
                return fail("the stream ended after " + std::to_string(run.count) +
                            " scan(s): " + endReason(ctrl, text_before));
            }
        }
        ranges.clear();
        long timestamp = 0;
        const int n = intensity ? ctrl.captureWithIntensity(ranges, levels, &timestamp)
                                : ctrl.capture(ranges, &timestamp);
        if (n < 0) {
            return fail(ctrl.what());
        }
        if (ranges.empty()) {
            started = true;  // this call started the stream
            continue;
        }
        last_scan = vlo::ticks();
        run.write(ranges, intensity ? &levels : nullptr, timestamp);
    }
    return 0;
}

int captureScans(vlo::PyxCtrl& ctrl, const pyxcapture::CaptureOptions& opt,
                 const pyxcapture::InterruptWatch& interrupts, pyxcapture::ScanOutputs& outputs,
                 const vlo::EpochClock* clock, int first, int last) {
    outputs.setSensor(ctrl.parameter());
    if (outputs.begin() != pyxcapture::ScanOutputs::Written) {
        ctrl.disconnect();
        return 0;  // the reader went away before the first scan
    }
    pyxcapture::ProgressLine progress(stderr, progressWanted(opt));
    progress_line = &progress;
    Run run{ctrl, opt, interrupts, outputs, clock, progress, first, last};
    const bool single = opt.mode == pyxcapture::CaptureOptions::Single;
    int status = single ? captureSingle(run) : captureStream(run);
    ctrl.stopCapture();
    if (single) {
        ctrl.switchLaser(false);  // a stream's stop does that for the other modes
    }
    ctrl.disconnect();
    progress.finish();
    progress_line = nullptr;
    if (run.failed && status == 0) {
        status = fail(outputs.what());
    }
    return status;
}

// The settings of the capture, after the connect. Exit status 2 for an
// option that the connected sensor cannot take, else -1.
int applySettings(vlo::PyxCtrl& ctrl, const pyxcapture::CaptureOptions& opt, int& first,
                  int& last) {
    const std::string model = ctrl.parameter().model.substr(0, ctrl.parameter().model.find('('));
    if (opt.mode == pyxcapture::CaptureOptions::Intensity && opt.cluster > 1 &&
        !vlo::RawIntensityCapture::carriesClusterCount(model)) {
        ctrl.disconnect();
        return badOption("--cluster: " + std::to_string(opt.cluster) +
                         " cannot be used in intensity mode on " + vlo::printable(model) +
                         ": its intensity request carries no cluster count");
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
    first = ctrl.parameter().first_step;
    last = ctrl.parameter().last_step;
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
    return -1;
}

// The outputs are finished however the run ended; a failure to finish them
// turns a successful run into a failed one.
int finishOutputs(pyxcapture::ScanOutputs& outputs, int status) {
    const bool closed = outputs.close();
    if (outputs.droppedByServer() > 0) {
        std::fprintf(stderr,
                     "pyx-capture: Foxglove clients that fell behind missed %llu scans in all\n",
                     static_cast<unsigned long long>(outputs.droppedByServer()));
    }
    if (outputs.droppedByRos2() > 0) {
        std::fprintf(stderr,
                     "pyx-capture: the ROS 2 publisher fell behind and dropped %llu scans\n",
                     static_cast<unsigned long long>(outputs.droppedByRos2()));
    }
    if (!closed) {
        const int failed = fail(outputs.what());
        return status == 0 ? failed : status;
    }
    return status;
}

bool openOutputs(pyxcapture::ScanOutputs& outputs, const pyxcapture::CaptureOptions& opt) {
    if (!outputs.open(opt)) {
        fail(outputs.what());
        return false;
    }
    const std::string url = outputs.serverUrl();
    if (!url.empty()) {
        std::fprintf(stderr, "pyx-capture: serving /scan to Foxglove at %s\n", url.c_str());
    }
    const std::string ros2 = outputs.ros2Topic();
    if (!ros2.empty()) {
        std::fprintf(stderr, "pyx-capture: %s\n", ros2.c_str());
    }
    return true;
}

int captureLive(const pyxcapture::CaptureOptions& opt) {
    vlo::PyxCtrl ctrl;
    // Before any other thread: Ctrl-C ends every wait on the sensor at once.
    const pyxcapture::InterruptWatch interrupts([&ctrl] { ctrl.interrupt(); });
    if (!ctrl.connect(opt.device.c_str(), opt.baud)) {
        if (interrupts.interrupted()) {
            return 0;
        }
        return fail("cannot connect to " + opt.device + ": " + connectFailure(ctrl));
    }
    if (interrupts.interrupted()) {
        ctrl.disconnect();
        return 0;
    }
    if (opt.info) {
        const int status = printInfo(ctrl);
        ctrl.disconnect();
        return interrupts.interrupted() ? 0 : status;
    }

    const bool synced = ctrl.syncTimestamp(vlo::ticks());
    if (!synced) {
        std::fprintf(stderr, "pyx-capture: warning: timestamps stay on the sensor's clock: %s\n",
                     ctrl.what());
    }
    // Right after the synchronisation: the scans' host times map to the
    // epoch from here on.
    const vlo::EpochClock clock;
    int first = 0;
    int last = 0;
    const int refused = applySettings(ctrl, opt, first, last);
    if (refused >= 0) {
        return refused;
    }
    // Only now that the capture can start: a run that cannot does not
    // replace an earlier file of the same name.
    pyxcapture::ScanOutputs outputs;
    if (!openOutputs(outputs, opt)) {
        ctrl.disconnect();
        return 1;
    }
    const int status =
        captureScans(ctrl, opt, interrupts, outputs, synced ? &clock : nullptr, first, last);
    reportLosses(ctrl);
    return finishOutputs(outputs, status);
}

int convertRecording(const pyxcapture::CaptureOptions& opt) {
    pyxcapture::RecordingCapture recording(opt.recording, [](const std::string& text) {
        endProgress();
        std::fprintf(stderr, "pyx-capture: warning: %s\n", vlo::printable(text).c_str());
    });
    const pyxcapture::InterruptWatch interrupts([&recording] { recording.interrupt(); });
    if (!recording.open()) {
        return fail("cannot decode the recording in " + opt.recording + ": " + recording.what());
    }
    pyxcapture::ScanOutputs outputs;
    if (!openOutputs(outputs, opt)) {
        return 1;
    }
    outputs.setSensor(recording.parameter());
    long count = 0;
    pyxcapture::ProgressLine progress(stderr, progressWanted(opt));
    progress_line = &progress;
    pyxcapture::ScanOutputs::Result result = outputs.begin();
    const std::uint64_t origin = recording.originNs();
    recording.run([&](const pyxcapture::RecordingCapture::Scan& scan) {
        if (result != pyxcapture::ScanOutputs::Written || (opt.scans > 0 && count >= opt.scans)) {
            return false;
        }
        const vlo::ReplyCounters c = recording.replyCounters();
        pyxcapture::ScanOutputs::Scan out;
        out.number = ++count;
        out.sequence = static_cast<std::uint64_t>(count + c.dropped + c.rejected());
        out.timestamp_ms = scan.timestamp_ms;
        // Within a century of the origin, whatever the recording says.
        constexpr long kLimitMs = 4000000000000L;
        const long ms = std::max(-kLimitMs, std::min(kLimitMs, scan.timestamp_ms));
        const std::int64_t ns =
            static_cast<std::int64_t>(origin) + static_cast<std::int64_t>(ms) * 1000000;
        out.time_ns = ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
        out.first = scan.first;
        out.last = scan.last;
        out.ranges = scan.ranges;
        out.intensities = scan.intensities;
        result = outputs.write(out);
        progress.update(count, outputs.bytesWritten(), c.rejected());
        return result == pyxcapture::ScanOutputs::Written && (opt.scans == 0 || count < opt.scans);
    });
    progress.finish();
    progress_line = nullptr;
    const vlo::ReplyCounters c = recording.replyCounters();
    if (c.rejected() > 0) {
        std::fprintf(stderr, "pyx-capture: %s\n", rejections(c, "recorded replies").c_str());
    }
    const int status = result == pyxcapture::ScanOutputs::Failed ? fail(outputs.what()) : 0;
    return finishOutputs(outputs, status);
}

}  // namespace

int main(int argc, char** argv) {
    vlo::ticks();  // the host clock of the timestamps starts here
    pyxcapture::CaptureOptions opt;
    std::string error;
    if (!opt.parse(argc, argv, &error)) {
        return badOption(error);
    }
    if (opt.help || opt.version) {
        std::fputs(opt.help ? pyxcapture::CaptureOptions::usage()
                            : pyxcapture::CaptureOptions::versionText(),
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A domain that cannot be joined is told before the sensor is touched.
    int domain = 0;
    std::string why;
    if (opt.ros2 && !vlo::Ros2Domain::resolve(-1, domain, &why)) {
        return fail("cannot publish on ROS 2: " + why);
    }
    // A reader that goes away shows as EPIPE on the next write, so that the
    // stream can be stopped and the port closed.
    std::signal(SIGPIPE, SIG_IGN);
    return opt.recording.empty() ? captureLive(opt) : convertRecording(opt);
}
