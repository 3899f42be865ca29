/*
 * Replays a recording folder through a real controller and publishes the scans it decodes. open()
 * works out the clock origin, loads the recorded synchronisations and connects the controller to
 * the connection log; start() needs that connection. start() then walks the commands of the log in
 * order, makes the matching controller call for synchronisations and scan requests, and returns
 * when the log, the limit, the window or an interrupt ends it. Single scans are published
 * directly, while streams come back through a CaptureLoop that has this object as its sink. Both
 * paths share the published and skipped counts, which number the scans and decide when to stop.
 */
#include "monitor/RecordingCapture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "monitor/RecordedConnection.h"
#include "monitor/RecordedSyncs.h"
#include "sensor/CaptureLoop.h"
#include "sensor/PyxCtrl.h"
#include "sensor/PyxCtrlControl.h"

namespace vlo {

namespace {

// Scans the controller may hold for the writer before its capture thread
// waits: the recording is read as fast as the outputs take it, never faster,
// so no scan is dropped and memory stays bounded.
constexpr int kQueue = 64;

// A controller whose capture thread waits while kQueue scans are still to be
// taken.
class PacedCtrl : public vlo::PyxCtrl {
public:
    // The capture thread, before each scan is queued.
    void scanStoredHook() override {
        waitWithoutScanLock([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            // With 64 stored and none taken the capture thread waits here; one taken() brings the
            // difference to 63 and lets it on.
            room_.wait(lock, [this] { return released_ || stored_ - taken_ < kQueue; });
            // Counted under the same lock as the test, before the scan is queued, so the
            // difference includes the scan about to be stored and never passes kQueue through
            // here.
            ++stored_;
        });
    }
    // Before a new stream: nothing queued, nothing taken.
    void hold() {
        // Clears released_ too: a release() left over from an earlier stop would otherwise leave
        // the new stream without pacing.
        std::lock_guard<std::mutex> lock(mutex_);
        stored_ = 0;
        taken_ = 0;
        released_ = false;
    }
    void taken() {
        // Must be called for each scan that leaves the queue, delivered or not. A missed call uses
        // up a place for good, and after 64 of them the capture thread would wait until release().
        std::lock_guard<std::mutex> lock(mutex_);
        ++taken_;
        room_.notify_all();
    }
    // Lets the capture thread run on without waiting (to stop it).
    void release() {
        // Makes the wait condition true whatever the counts are, and it stays so until the next
        // hold().
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        room_.notify_all();
    }

private:
    std::mutex mutex_;  // guards the three below
    std::condition_variable room_;
    long stored_ = 0;
    long taken_ = 0;
    bool released_ = false;
};

// Within a century of the origin, whatever the recording says [ms].
constexpr long kLimitMs = 4000000000000L;

// Host time of a sensor time stamp: the origin plus the stamp in nanoseconds, so 2500 ms lies
// 2,500,000,000 ns after the origin. The clamp keeps the product within 4e18, which leaves room in
// 64 bits for a present-day origin of about 1.7e18. A time before the epoch becomes 0.
std::int64_t hostTimeOf(std::uint64_t origin_ns, long timestamp_ms) {
    const long ms = std::max(-kLimitMs, std::min(kLimitMs, timestamp_ms));
    const std::int64_t ns =
        static_cast<std::int64_t>(origin_ns) + static_cast<std::int64_t>(ms) * 1000000;
    return ns < 0 ? 0 : ns;
}

// Reads exactly count decimal digits at from; signs and blanks are refused. In "GD0044072501", (2,
// 4) gives 44 and (6, 4) gives 725. After a false return value may hold a partial number.
bool digits(const std::string& text, std::size_t from, std::size_t count, int& value) {
    if (text.size() < from + count) {
        return false;
    }
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// A scan request as the recording sent it.
struct RecordingCapture::Request {
    std::string command;
    vlo::CaptureMode mode = vlo::ManualCapture;
    int first = 0;
    int last = 0;
    int cluster = 1;
    int skips = 0;
    int times = 0;

    // "GDffffllllcc", "MDffffllllccsnn" (cc "FF": with intensity) or
    // "MEffffllllccsnn". False for any other command.
    bool parse(const std::string& text) {
        command = text;
        const std::string kind = text.substr(0, 2);
        const bool single = kind == "GD" && text.size() == 12;
        const bool stream = (kind == "MD" || kind == "ME") && text.size() == 15;
        // The length check comes first: it guarantees that the fixed positions read below exist,
        // and compare(10, ...) would throw on a text shorter than 10.
        if ((!single && !stream) || !digits(text, 2, 4, first) || !digits(text, 6, 4, last)) {
            return false;
        }
        // With "FF" there is no cluster count to read, so cluster keeps its default of 1.
        const bool flag = kind == "MD" && text.compare(10, 2, "FF") == 0;
        if (!flag && !digits(text, 10, 2, cluster)) {
            return false;
        }
        // The tail of "MD0044072501205" gives skips 2 and times 5. A "GD" request has no tail and
        // leaves both at 0.
        if (stream && (!digits(text, 12, 1, skips) || !digits(text, 13, 2, times))) {
            return false;
        }
        mode = single ? vlo::ManualCapture
                      : (flag || kind == "ME" ? vlo::IntensityCapture : vlo::AutoCapture);
        return true;
    }

    vlo::ScanSettings settings() const {
        vlo::ScanSettings s;
        s.mode = mode == vlo::ManualCapture      ? vlo::ScanSettings::Single
                 : mode == vlo::IntensityCapture ? vlo::ScanSettings::Intensity
                                                 : vlo::ScanSettings::Stream;
        s.first_step = first;
        s.last_step = last;
        s.cluster = cluster;
        s.frame_skips = skips;
        s.scan_count = times;
        return s;
    }
};

struct RecordingCapture::pImpl {
    std::string folder;
    std::function<void(const std::string&)> warn;
    // Declared before ctrl, so that it is destroyed after it: the controller holds a pointer to
    // this connection.
    vlo::RecordedConnection connection;
    PacedCtrl ctrl;
    std::vector<vlo::RecordedSyncs::Sync> syncs;
    std::size_t next_sync = 0;
    // True while the controller log is expected to supply the next synchronisation; cleared once
    // it has run out, so that the warning comes once.
    bool syncs_from_log = false;
    std::uint64_t origin_ns = 0;
    // Atomic because interrupt() may be called while start() is running on another thread.
    std::atomic<bool> interrupted{false};

    std::string log(const char* name) const { return folder + "/" + name; }
    void warning(const std::string& text) const {
        if (warn) {
            warn(text);
        }
    }
};

RecordingCapture::RecordingCapture(std::string folder, std::function<void(const std::string&)> warn)
    : pimpl(std::make_unique<pImpl>()) {
    pimpl->folder = std::move(folder);
    pimpl->warn = std::move(warn);
}

RecordingCapture::~RecordingCapture() {
    // A capture thread held back in scanStoredHook() cannot finish, so it is let go before it is
    // stopped.
    pimpl->ctrl.release();
    pimpl->ctrl.stopCapture();
}

bool RecordingCapture::open() {
    pImpl& p = *pimpl;
    const std::string connection_log = p.log("mConnection_0.log");
    vlo::RecordedConnection::LogEnd end;
    std::string error;
    if (!vlo::RecordedConnection::logEnd(connection_log, end, error)) {
        what_ = error;
        return false;
    }
    // The host time of tick 0: the log was last written at about its last tick. A log written at
    // 1,000,000 ms with last tick 60,000 puts the origin at 940,000 ms. A changed modification
    // time of the file therefore moves the host times with it.
    const std::int64_t origin =
        end.modified_ns - static_cast<std::int64_t>(end.last_tick) * 1000000;
    p.origin_ns = origin < 0 ? 0 : static_cast<std::uint64_t>(origin);

    vlo::RecordedSyncs syncs;
    // A failure here does not end open(): the synchronisations read before the bad place are kept,
    // and synchronise() falls back on connection log ticks for the others.
    p.syncs_from_log = syncs.read(p.log("mPyxCtrl_0.log"));
    p.syncs = syncs.syncs();
    if (!p.syncs_from_log) {
        p.warning(syncs.what() +
                  "; the synchronisations it does not give use the times of the connection log");
    }

    p.ctrl.setConnection(&p.connection);
    // The connection takes the device name as the path of the log to open.
    if (!p.ctrl.connect(connection_log.c_str(), 115200)) {
        // While the connection is still up, the controller has the reason; otherwise the log gave
        // out during the connect and the connection's own text says why.
        what_ = p.connection.isConnected()
                    ? std::string(p.ctrl.what())
                    : "the recording ends before the link to the sensor was up (" +
                          std::string(p.connection.what()) + ")";
        return false;
    }
    return true;
}

vlo::SensorParameter RecordingCapture::parameter() const {
    return pimpl->ctrl.parameter();
}

std::uint64_t RecordingCapture::originNs() const {
    return pimpl->origin_ns;
}

void RecordingCapture::interrupt() {
    // The flag is set first, so that once the controller and the capture thread are let go,
    // start() and the stream's stop_if already see it.
    pimpl->interrupted.store(true);
    pimpl->ctrl.interrupt();
    pimpl->ctrl.release();
}

vlo::ReplyCounters RecordingCapture::replyCounters() const {
    return pimpl->ctrl.replyCounters();
}

void RecordingCapture::setLimit(long scans, std::function<bool()> stop_if) {
    // A limit of 0 or less means no limit. It counts published scans over the whole recording, not
    // per request.
    limit_ = scans;
    stop_if_ = std::move(stop_if);
}

void RecordingCapture::setWindow(double start_s, double end_s) {
    // Both ends are seconds since the first scan of the recording, not since the process started;
    // a negative end leaves the window open.
    window_start_s_ = start_s;
    window_end_s_ = end_s;
}

bool RecordingCapture::limitReached() const {
    return past_window_ || (limit_ > 0 && published_ >= limit_) || (stop_if_ && stop_if_());
}

bool RecordingCapture::inWindow(const vlo::Scan& scan) {
    // The first scan sets the zero even when it lies before the window. With a first scan at 5000
    // ms and a window of 2 to 4 s, scans from 7000 to 9000 ms pass, both ends included.
    if (!first_seen_) {
        first_seen_ = true;
        first_ms_ = scan.sensor_time_ms;
    }
    const double since_s = static_cast<double>(scan.sensor_time_ms - first_ms_) / 1000.0;
    if (window_end_s_ >= 0 && since_s > window_end_s_) {
        // Makes limitReached() true from here on, so later requests are not replayed either.
        past_window_ = true;
        return false;
    }
    if (since_s < window_start_s_) {
        // Counted so that scans left out before the window still take up sequence numbers.
        ++skipped_;
        return false;
    }
    return true;
}

bool RecordingCapture::start() {
    pImpl& p = *pimpl;
    if (!p.ctrl.isConnected()) {
        setFailure(vlo::ScanFailure{vlo::ScanFailure::Other, "the recording is not open"});
        return false;
    }
    std::string command;
    bool go_on = true;
    // nextCommand() passes over a command it returned that was not sent, so the commands not
    // handled below need no action.
    while (go_on && !p.interrupted.load() && p.connection.nextCommand(command)) {
        Request request;
        if (command == "TM0") {
            synchronise();
        } else if (request.parse(command)) {
            go_on = request.mode == vlo::ManualCapture ? captureSingle(request)
                                                       : captureStream(request);
        }
    }
    // Release, stop, then disconnect: the capture thread must be able to leave its wait and be
    // done before its connection goes.
    p.ctrl.release();
    p.ctrl.stopCapture();
    p.ctrl.disconnect();
    if (!p.connection.isConnected() && std::string(p.connection.what()) != "end of the recording") {
        p.warning(std::string(p.connection.what()) + "; the scans before that are converted");
    }
    vlo::LinkStats final_stats = p.ctrl.linkStats();
    // The controller also counts scans outside the window, so its number is replaced by that of
    // the scans delivered.
    final_stats.scans = static_cast<std::uint64_t>(published_);
    final_stats.host_time_ns =
        static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    publishLinkStats(final_stats);
    // An interrupt is reported to the sinks here; start() still returns true, as the replay did
    // run.
    publishEnd(p.interrupted.load() ? vlo::ScanFailure{vlo::ScanFailure::Interrupted, ""}
                                    : vlo::ScanFailure());
    return true;
}

// Nothing to do: start() does its own stopping before it returns, and interrupt() ends it early.
void RecordingCapture::stop() {}

void RecordingCapture::onScan(const vlo::ScanPtr& scan) {
    // Comes before the window test, since a scan that is left out has also freed its place in the
    // queue.
    pimpl->ctrl.taken();
    if (!inWindow(*scan)) {
        return;
    }
    ++published_;
    sequence_ = scan->sequence;
    publish(scan);
}

void RecordingCapture::onLinkStats(const vlo::LinkStats& stats) {
    vlo::LinkStats s = stats;
    s.scans = static_cast<std::uint64_t>(published_);
    publishLinkStats(s);
}

void RecordingCapture::synchronise() {
    pImpl& p = *pimpl;
    vlo::RecordedSyncs::Sync sync;
    if (p.next_sync < p.syncs.size()) {
        // Entries are used in order, one per "TM0", which keeps both logs in step.
        sync = p.syncs[p.next_sync++];
    } else {
        if (p.syncs_from_log) {
            p.warning("mPyxCtrl_0.log holds no time-stamp synchronisation for the one at tick " +
                      std::to_string(p.connection.lastTick()) +
                      " of the connection log; its time is used");
            p.syncs_from_log = false;  // said once
        }
        // The tick of the command just read stands in for the host ticks, and the delay stays 0.
        sync.host_ticks = p.connection.lastTick();
    }
    int used = 0;
    if (!p.ctrl.syncTimestamp(sync.host_ticks, &used, &sync.delay_ms)) {
        p.warning("the recorded time-stamp synchronisation failed: " + std::string(p.ctrl.what()));
    }
}

void RecordingCapture::applySettings(const Request& request) {
    vlo::PyxCtrl& ctrl = pimpl->ctrl;
    ctrl.setCaptureMode(request.mode);
    ctrl.setCaptureRange(request.first, request.last);
    ctrl.setLineGroup(request.cluster);
    if (request.mode != vlo::ManualCapture) {
        ctrl.setFrameSkips(request.skips);
        ctrl.setCaptureTimes(request.times);
        ctrl.setBufferDepth(kQueue);
        // Has to come before the capture starts, as it resets the counts the capture thread waits
        // on. The buffer depth above equals the pacing limit, so the queue has room for each scan
        // let through.
        pimpl->ctrl.hold();
    }
}

// Returns whether the replay should go on. A request without a scan does not end it.
bool RecordingCapture::captureSingle(const Request& request) {
    pImpl& p = *pimpl;
    applySettings(request);
    std::vector<long> ranges;
    long timestamp = 0;
    const int n = p.ctrl.capture(ranges, &timestamp);
    if (n < 0) {
        p.warning("the recorded " + request.command + " gave no scan: " + p.ctrl.what());
        return true;
    }
    if (n == 0) {
        return true;  // a damaged reply: counted
    }
    const vlo::ReplyCounters c = p.ctrl.replyCounters();
    auto scan = std::make_shared<vlo::Scan>();
    // Lost replies leave gaps in the numbering: 10 published, 3 skipped and 2 rejected give this
    // scan number 16.
    scan->sequence =
        static_cast<std::uint64_t>(published_ + skipped_ + 1 + c.rejected() + c.dropped);
    scan->sensor_time_ms = timestamp;
    scan->host_time_ns = hostTimeOf(p.origin_ns, timestamp);
    scan->geometry = p.ctrl.geometry();
    scan->settings = request.settings();
    scan->ranges.swap(ranges);
    if (!inWindow(*scan)) {
        // Before the window this goes on to the next request; past its end, inWindow() has just
        // made limitReached() true.
        return !limitReached();
    }
    ++published_;
    sequence_ = scan->sequence;
    publish(scan);
    return !limitReached();
}

bool RecordingCapture::captureStream(const Request& request) {
    pImpl& p = *pimpl;
    applySettings(request);
    // Kept to tell a new error of this stream from a text that was already there.
    const std::string before = p.ctrl.what();
    // Taken before the loop runs, so that the sequence base covers earlier requests only.
    const vlo::ReplyCounters c = p.ctrl.replyCounters();
    vlo::PyxCtrlControl control(p.ctrl);
    vlo::CaptureLoop::Options options;
    options.settings = request.settings();
    // The loop counts every scan it hands over; those before the window are
    // not delivered, so then the limit is checked here alone.
    options.scans_wanted = limit_ > 0 && window_start_s_ <= 0 ? limit_ - published_ : 0;
    options.stop_if = [this] { return pimpl->interrupted.load() || limitReached(); };
    const std::uint64_t origin = p.origin_ns;
    options.host_time = [origin](long ms) { return hostTimeOf(origin, ms); };
    options.sequence_base =
        static_cast<std::uint64_t>(published_ + skipped_ + c.rejected() + c.dropped);
    vlo::CaptureLoop loop(control, options);
    // The loop hands its scans to onScan() and its statistics to onLinkStats().
    loop.addSink(this);
    loop.run();
    switch (loop.end()) {
        case vlo::CaptureLoop::End::CaptureFailed:
            p.warning("the recorded " + request.command + " gave no scans: " + p.ctrl.what());
            return true;
        case vlo::CaptureLoop::End::StreamEnded:
        case vlo::CaptureLoop::End::Silent:
            // When the log itself ran out, the connection is down and start() judges its text, so
            // no warning is given here.
            if (p.connection.isConnected() && p.ctrl.what() != before) {
                p.warning("the recorded " + request.command +
                          " stream ended before its stop: " + p.ctrl.what());
            }
            break;
        default:
            break;
    }
    return !p.interrupted.load() && !limitReached();
}

}  // namespace vlo
