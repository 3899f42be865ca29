// pyx-capture: scans from a PYX sensor, or from a recording of the viewer, to
// standard output, an MCAP file or Foxglove, for scripts, logging and quick
// checks without the GUI.

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CaptureOptions.h"
#include "InterruptWatch.h"
#include "McapConversion.h"
#include "ProgressLine.h"
#include "ProgressSink.h"
#include "RejectionNotice.h"
#include "ScanOutputs.h"
#include "SensorReturn.h"
#include "StatsWriter.h"
#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"
#include "connections/SerialCtrl.h"
#include "foxglove/EpochClock.h"
#include "monitor/RecordingCapture.h"
#include "monitor/SessionRecordingCapture.h"
#include "ros2/Ros2Domain.h"
#include "sensor/CaptureLoop.h"
#include "sensor/PyxCtrl.h"
#include "sensor/PyxCtrlControl.h"
#include "sensor/RawIntensityCapture.h"
#include "system/qt/ticks.h"

namespace {

using pyxcapture::rejections;

// Rejected replies in a row after which single scans give up.
constexpr int kMostRejectedInARow = 3;
// Scans the controller keeps for outputs that stall for a moment; beyond
// them the oldest go.
constexpr int kBufferDepth = 16;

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

// One line on standard error when anything was lost, and always with
// --stats: the counts of the final statistics object (the capture's last
// snapshot), so the two agree.
void reportLosses(const vlo::PyxCtrl& ctrl, const pyxcapture::StatsWriter& stats) {
    endProgress();
    const vlo::ReplyCounters c =
        stats.hasLast() ? vlo::replyCountersOf(stats.last()) : ctrl.replyCounters();
    if (c.rejected() == 0 && c.dropped == 0 && !stats.writes()) {
        return;
    }
    std::fprintf(stderr, "pyx-capture: %s; %lld scans dropped\n", rejections(c, "replies").c_str(),
                 static_cast<long long>(c.dropped));
}

// The settings as the controller was given them, for the scans.
vlo::ScanSettings scanSettings(const pyxcapture::CaptureOptions& opt, int first, int last,
                               int count) {
    vlo::ScanSettings s;
    s.mode = opt.mode == pyxcapture::CaptureOptions::Single      ? vlo::ScanSettings::Single
             : opt.mode == pyxcapture::CaptureOptions::Intensity ? vlo::ScanSettings::Intensity
                                                                 : vlo::ScanSettings::Stream;
    s.first_step = first;
    s.last_step = last;
    s.cluster = opt.cluster;
    s.frame_skips = opt.skips;
    s.scan_count = count;
    return s;
}

// The progress line and, where it is not shown, the rejected-reply line once
// a second, as sinks of source while it delivers.
struct Progress {
    pyxcapture::ProgressLine line;
    pyxcapture::ProgressSink sink;
    pyxcapture::RejectionNotice notice;
    vlo::ScanSource& source;
    Progress(const pyxcapture::CaptureOptions& opt, pyxcapture::ScanOutputs& outputs,
             vlo::ScanSource& source, std::function<std::int64_t()> rejected)
        : line(stderr, progressWanted(opt)),
          sink(
              line, [&outputs] { return outputs.bytesWritten(); }, std::move(rejected)),
          notice(!line.shown() && !opt.quiet),
          source(source) {
        progress_line = &line;
        source.addSink(&sink);
        source.addSink(&notice);
    }
    ~Progress() {
        source.removeSink(&notice);
        source.removeSink(&sink);
        line.finish();
        progress_line = nullptr;
    }
};

// What the connections of one run share: the outputs are begun once, and
// the scans count on across a reconnect.
struct Session {
    bool begun = false;
    long count = 0;              // scans written in all
    std::uint64_t sequence = 0;  // the sensor's count of the scans so far
    bool delivered = false;      // the last connection gave a scan
    bool line_gone = false;      // the last connection ended with the line gone
    bool ended = false;          // the outputs or the user ended the run
};

// The capture through the one capture loop, the outputs its sinks. A
// counted stream is topped up until --scans good scans were written.
int captureScans(vlo::PyxCtrl& ctrl, const pyxcapture::CaptureOptions& opt,
                 const pyxcapture::InterruptWatch& interrupts, pyxcapture::ScanOutputs& outputs,
                 pyxcapture::StatsWriter& stats, const vlo::EpochClock* clock, int first, int last,
                 int count, Session& session) {
    if (!session.begun) {
        session.begun = true;
        if (!outputs.begin()) {
            ctrl.disconnect();
            session.ended = true;
            return 0;  // the reader went away before the first scan
        }
    }
    vlo::PyxCtrlControl control(ctrl);
    vlo::CaptureLoop::Options options;
    options.settings = scanSettings(opt, first, last, count);
    options.scans_wanted = opt.scans > 0 ? opt.scans - session.count : 0;
    options.sequence_base = session.sequence;
    options.top_up = true;
    options.most_rejected_in_a_row = kMostRejectedInARow;
    options.stop_if = [&] { return interrupts.interrupted() || outputs.stopped(); };
    // The scans' host time: the synchronised sensor time on the epoch, as
    // the file's and the server's messages document it; without the
    // synchronisation, the moment each scan was taken.
    if (clock) {
        options.host_time = [clock](long ms) {
            return static_cast<std::int64_t>(clock->toEpochNs(ms));
        };
    }
    vlo::CaptureLoop loop(control, options);
    outputs.attachTo(loop);
    loop.addSink(&stats);
    vlo::ScanFailure end;
    {
        Progress progress(opt, outputs, loop, [&ctrl] { return ctrl.replyCounters().rejected(); });
        end = loop.run();
    }
    outputs.detach();
    loop.removeSink(&stats);
    session.delivered = loop.published() > 0;
    session.count += loop.published();
    session.sequence += static_cast<std::uint64_t>(loop.published()) +
                        static_cast<std::uint64_t>(ctrl.replyCounters().rejected()) +
                        static_cast<std::uint64_t>(ctrl.replyCounters().dropped);
    session.line_gone = end.reason == vlo::ScanFailure::LinkLost;
    session.ended = interrupts.interrupted() || outputs.stopped();
    const bool stopped = end.reason == vlo::ScanFailure::None ||
                         (interrupts.interrupted() && end.reason == vlo::ScanFailure::Interrupted);
    int status = stopped ? 0 : fail(end.what);
    ctrl.stopCapture();
    if (opt.mode == pyxcapture::CaptureOptions::Single) {
        ctrl.switchLaser(false);  // a stream's stop does that for the other modes
    }
    ctrl.disconnect();
    if (outputs.failed() && status == 0) {
        status = fail(outputs.what());
    }
    return status;
}

// The settings of the capture, after the connect. Exit status 2 for an
// option that the connected sensor cannot take, else -1.
int applySettings(vlo::PyxCtrl& ctrl, const pyxcapture::CaptureOptions& opt, int& first, int& last,
                  int& count) {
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
    count = opt.scans >= 1 && opt.scans <= 99 ? static_cast<int>(opt.scans) : 0;
    ctrl.setCaptureTimes(count);
    ctrl.setBufferDepth(kBufferDepth);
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

// sensors: as ScanOutputs::open()'s.
bool openOutputs(pyxcapture::ScanOutputs& outputs, const pyxcapture::CaptureOptions& opt,
                 const std::vector<vlo::SensorFrame>* sensors = nullptr) {
    if (!outputs.open(opt, vlo::LaserScanEncoder::hostTimeOf, sensors)) {
        fail(outputs.what());
        return false;
    }
    const std::string url = outputs.serverUrl();
    if (!url.empty()) {
        std::string topics = "/scan";
        if (!outputs.sensors().empty()) {
            topics.clear();
            for (const vlo::SensorFrame& frame : outputs.sensors()) {
                topics += frame.topic + ", ";
            }
            topics += "/tf";
        }
        std::fprintf(stderr, "pyx-capture: serving %s to Foxglove at %s\n", topics.c_str(),
                     url.c_str());
    }
    // One line for each sensor's topic.
    std::string ros2 = outputs.ros2Topic();
    for (std::size_t at = 0; !ros2.empty(); ros2.erase(0, at == std::string::npos ? at : at + 1)) {
        at = ros2.find('\n');
        std::fprintf(stderr, "pyx-capture: %s\n", ros2.substr(0, at).c_str());
    }
    return true;
}

bool openStats(pyxcapture::StatsWriter& stats, const pyxcapture::CaptureOptions& opt) {
    if (!stats.open(opt.stats)) {
        fail(stats.what());
        return false;
    }
    return true;
}

// A statistics file that could not be written fails the run.
int finishStats(pyxcapture::StatsWriter& stats, int status) {
    if (!stats.close()) {
        const int failed = fail(stats.what());
        return status == 0 ? failed : status;
    }
    return status;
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
    // epoch from here on (also after a reconnect: its synchronisation is on
    // the same host clock).
    const vlo::EpochClock clock;
    int first = 0;
    int last = 0;
    int count = 0;
    const int refused = applySettings(ctrl, opt, first, last, count);
    if (refused >= 0) {
        return refused;
    }
    // Only now that the capture can start: a run that cannot does not
    // replace an earlier file of the same name.
    pyxcapture::ScanOutputs outputs;
    pyxcapture::StatsWriter stats;
    if (!openOutputs(outputs, opt) || !openStats(stats, opt)) {
        ctrl.disconnect();
        return 1;
    }
    Session session;
    int status = captureScans(ctrl, opt, interrupts, outputs, stats, synced ? &clock : nullptr,
                              first, last, count, session);
    // A sensor that worked and was lost (unplugged, the line gone, silent) is
    // waited for; one that never gave a scan this time is not.
    while (status != 0 && opt.reconnect && !session.ended &&
           (session.delivered || session.line_gone) && !interrupts.interrupted()) {
        reportLosses(ctrl, stats);
        if (!pyxcapture::awaitSensor(ctrl, opt.device, opt.baud, interrupts,
                                     [&outputs] { return !outputs.stopped(); })) {
            status = interrupts.interrupted() ? 0 : status;
            break;
        }
        const bool again = ctrl.syncTimestamp(vlo::ticks());
        const int not_taken = applySettings(ctrl, opt, first, last, count);
        if (not_taken >= 0) {
            status = not_taken;
            break;
        }
        if (opt.scans >= 1 && opt.scans <= 99) {
            ctrl.setCaptureTimes(static_cast<int>(opt.scans - session.count));
        }
        status = captureScans(ctrl, opt, interrupts, outputs, stats, again ? &clock : nullptr,
                              first, last, count, session);
    }
    reportLosses(ctrl, stats);
    return finishStats(stats, finishOutputs(outputs, status));
}

// One sensor of several DEVICEs: its controller, settings and loop.
struct Sensor {
    std::string name;  // "pyx_1"
    std::string device;
    vlo::PyxCtrl ctrl;
    bool synced = false;
    int first = 0;
    int last = 0;
    int count = 0;
    std::unique_ptr<vlo::PyxCtrlControl> control;
    std::unique_ptr<vlo::CaptureLoop> loop;
    std::unique_ptr<pyxcapture::RejectionNotice> notice;
};

// Waits until every sensor's loop has ended: the last call of each is its
// onEnd(), which may come on any loop's thread.
class EndWatch : public vlo::ScanSink {
public:
    explicit EndWatch(std::size_t sources) : running_(sources) {}
    void onScan(const vlo::ScanPtr&) override {}
    void onEnd(const vlo::ScanFailure&) override {
        std::lock_guard<std::mutex> guard(lock_);
        --running_;
        ended_.notify_all();
    }
    void waitForAll() {
        std::unique_lock<std::mutex> guard(lock_);
        ended_.wait(guard, [this] { return running_ == 0; });
    }

private:
    std::mutex lock_;  // guards running_
    std::condition_variable ended_;
    std::size_t running_;
};

// Connects each sensor in turn, synchronises its clock and makes its
// settings. Exit status (1, or 2 for a setting it cannot take) when one
// cannot, else -1.
int prepareSensors(std::vector<std::unique_ptr<Sensor>>& sensors,
                   const pyxcapture::CaptureOptions& opt,
                   const pyxcapture::InterruptWatch& interrupts) {
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        Sensor& s = *sensors[k];
        if (!s.ctrl.connect(s.device.c_str(), opt.baud)) {
            if (interrupts.interrupted()) {
                return 0;
            }
            return fail("cannot connect to " + s.name + " (" + s.device +
                        "): " + connectFailure(s.ctrl));
        }
        s.synced = s.ctrl.syncTimestamp(vlo::ticks());
        if (!s.synced) {
            std::fprintf(stderr,
                         "pyx-capture: warning: %s: timestamps stay on the sensor's clock: %s\n",
                         s.name.c_str(), s.ctrl.what());
        }
        const int refused = applySettings(s.ctrl, opt, s.first, s.last, s.count);
        if (refused >= 0) {
            return refused;
        }
    }
    return -1;
}

// Why each sensor that did not run to its end stopped, one line each, and
// its losses (always with --stats: the counts of its final statistics
// object); the run's exit status: 1 when one was lost.
int reportSensorEnds(std::vector<std::unique_ptr<Sensor>>& sensors,
                     const pyxcapture::InterruptWatch& interrupts,
                     const pyxcapture::StatsWriter& stats) {
    int status = 0;
    for (auto& s : sensors) {
        const vlo::ScanFailure end = s->loop ? s->loop->failure() : vlo::ScanFailure();
        const bool stopped =
            end.reason == vlo::ScanFailure::None ||
            (interrupts.interrupted() && end.reason == vlo::ScanFailure::Interrupted);
        if (!stopped) {
            status = fail(s->name + " (" + s->device + ") lost after " +
                          std::to_string(s->loop->published()) + " scans: " + end.what);
        }
        const vlo::ReplyCounters c = stats.hasLast(s->name)
                                         ? vlo::replyCountersOf(stats.last(s->name))
                                         : s->ctrl.replyCounters();
        if (c.rejected() > 0 || c.dropped > 0 || stats.writes()) {
            std::fprintf(stderr, "pyx-capture: %s: %s; %lld scans dropped\n", s->name.c_str(),
                         rejections(c, "replies").c_str(), static_cast<long long>(c.dropped));
        }
    }
    return status;
}

// Several DEVICEs side by side: one capture loop per sensor on a thread of
// its own, all into the same outputs. A sensor that is lost ends alone; the
// others go on.
int captureSeveral(const pyxcapture::CaptureOptions& opt) {
    std::vector<std::unique_ptr<Sensor>> sensors;
    for (std::size_t k = 0; k < opt.devices.size(); ++k) {
        sensors.push_back(std::make_unique<Sensor>());
        sensors.back()->name = pyxcapture::CaptureOptions::sensorName(k);
        sensors.back()->device = opt.devices[k];
    }
    const pyxcapture::InterruptWatch interrupts([&sensors] {
        for (auto& s : sensors) {
            s->ctrl.interrupt();
        }
    });
    const int prepared = prepareSensors(sensors, opt, interrupts);
    if (prepared >= 0 || interrupts.interrupted()) {
        for (auto& s : sensors) {
            s->ctrl.disconnect();
        }
        return prepared >= 0 ? prepared : 0;
    }
    const vlo::EpochClock clock;
    pyxcapture::ScanOutputs outputs;
    pyxcapture::StatsWriter stats;
    if (!openOutputs(outputs, opt) || !openStats(stats, opt)) {
        for (auto& s : sensors) {
            s->ctrl.disconnect();
        }
        return 1;
    }
    int status = 0;
    if (outputs.begin()) {
        EndWatch ends(sensors.size());
        pyxcapture::ProgressLine line(stderr, progressWanted(opt));
        progress_line = &line;
        pyxcapture::ProgressSink progress(
            line, [&outputs] { return outputs.bytesWritten(); },
            [&sensors] {
                std::int64_t rejected = 0;
                for (auto& s : sensors) {
                    rejected += s->ctrl.replyCounters().rejected();
                }
                return rejected;
            });
        for (std::size_t k = 0; k < sensors.size(); ++k) {
            Sensor& s = *sensors[k];
            s.control = std::make_unique<vlo::PyxCtrlControl>(s.ctrl);
            vlo::CaptureLoop::Options options;
            options.sensor_id = s.name;
            options.settings = scanSettings(opt, s.first, s.last, s.count);
            options.scans_wanted = opt.scans;
            options.top_up = true;
            options.most_rejected_in_a_row = kMostRejectedInARow;
            options.stop_if = [&] { return interrupts.interrupted() || outputs.stopped(); };
            if (s.synced) {
                options.host_time = [&clock](long ms) {
                    return static_cast<std::int64_t>(clock.toEpochNs(ms));
                };
            }
            s.loop = std::make_unique<vlo::CaptureLoop>(*s.control, options);
            s.notice = std::make_unique<pyxcapture::RejectionNotice>(!line.shown() && !opt.quiet);
            outputs.attachTo(*s.loop, k);
            s.loop->addSink(&progress);
            s.loop->addSink(s.notice.get());
            s.loop->addSink(&stats);
            s.loop->addSink(&ends);
        }
        for (auto& s : sensors) {
            if (!s->loop->start()) {
                ends.onEnd(s->loop->failure());
            }
        }
        ends.waitForAll();
        for (auto& s : sensors) {
            s->loop->stop();
        }
        outputs.detach();
        line.finish();
        progress_line = nullptr;
        for (auto& s : sensors) {
            s->loop->removeSink(&progress);
            s->loop->removeSink(s->notice.get());
            s->loop->removeSink(&stats);
            s->loop->removeSink(&ends);
        }
        status = reportSensorEnds(sensors, interrupts, stats);
    }
    for (auto& s : sensors) {
        s->ctrl.stopCapture();
        if (opt.mode == pyxcapture::CaptureOptions::Single) {
            s->ctrl.switchLaser(false);
        }
        s->ctrl.disconnect();
    }
    if (outputs.failed() && status == 0) {
        status = fail(outputs.what());
    }
    return finishStats(stats, finishOutputs(outputs, status));
}

// The scans of a recording (a RecordingCapture, or a
// SessionRecordingCapture for several sensors, whose frames are sensors)
// into the outputs.
template <class Recording>
int convertInto(Recording& recording, const pyxcapture::CaptureOptions& opt,
                const std::vector<vlo::SensorFrame>* sensors) {
    const pyxcapture::InterruptWatch interrupts([&recording] { recording.interrupt(); });
    if (!recording.open()) {
        return fail("cannot decode the recording in " + opt.recording + ": " + recording.what());
    }
    pyxcapture::ScanOutputs outputs;
    pyxcapture::StatsWriter stats;
    if (!openOutputs(outputs, opt, sensors) || !openStats(stats, opt)) {
        return 1;
    }
    if (outputs.begin()) {
        recording.setLimit(opt.scans, [&outputs] { return outputs.stopped(); });
        recording.setWindow(opt.start_s, opt.end_s);
        outputs.attachTo(recording);
        recording.addSink(&stats);
        {
            Progress progress(opt, outputs, recording,
                              [&recording] { return recording.replyCounters().rejected(); });
            recording.start();
        }
        outputs.detach();
        recording.removeSink(&stats);
    }
    const vlo::ReplyCounters c =
        stats.hasLast() ? vlo::replyCountersOf(stats.last()) : recording.replyCounters();
    if (c.rejected() > 0 || stats.writes()) {
        std::fprintf(stderr, "pyx-capture: %s\n", rejections(c, "recorded replies").c_str());
    }
    const int status = outputs.failed() ? fail(outputs.what()) : 0;
    return finishStats(stats, finishOutputs(outputs, status));
}

// A folder with a folder of its own for each further sensor ("pyx_2/",
// ...) holds several: each on its own topic, as several DEVICEs are.
int convertRecording(const pyxcapture::CaptureOptions& opt) {
    if (!opt.topic.empty()) {
        return badOption("--topic: a recording holds its sensors' scans, on no topic");
    }
    const auto warn = [](const std::string& text) {
        endProgress();
        std::fprintf(stderr, "pyx-capture: warning: %s\n", vlo::printable(text).c_str());
    };
    const std::vector<std::string> further =
        vlo::SessionRecordingCapture::furtherSensors(opt.recording);
    if (further.empty()) {
        vlo::RecordingCapture recording(opt.recording, warn);
        return convertInto(recording, opt, nullptr);
    }
    std::vector<vlo::SensorFrame> sensors;
    sensors.push_back({"pyx_1", "/pyx_1/scan", "pyx_1", vlo::SensorPose()});
    for (const std::string& name : further) {
        sensors.push_back({name, "/" + name + "/scan", name, vlo::SensorPose()});
    }
    vlo::SessionRecordingCapture recording(opt.recording, warn);
    return convertInto(recording, opt, &sensors);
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
    if (opt.recording.empty()) {
        return opt.devices.size() > 1 ? captureSeveral(opt) : captureLive(opt);
    }
    const bool mcap = pyxcapture::isMcapFile(opt.recording.c_str());
    if (mcap && !opt.stats.empty()) {
        return badOption(
            "--stats: an MCAP file has no line to count; --stats is for a sensor "
            "or a recording");
    }
    return mcap ? pyxcapture::convertMcap(opt) : convertRecording(opt);
}
