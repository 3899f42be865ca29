/*
 * Drives a controller through repeated step() calls and publishes what it captures, either on the
 * thread start() makes or on that of whoever calls run() or step(). Each step() looks for a stop,
 * then does one piece of work for a replay, a single request or a stream. take() captures, and
 * deliver() turns a good result into a Scan. Endings go through finish(), which sets end_ once and
 * so stops the loop. last_good_, the time of the last scan, decides when silence has lasted too
 * long.
 */
#include "sensor/CaptureLoop.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "scan/LinkStats.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// The longest wait of run() between two looks at requestStop() [ms].
constexpr int kRunSliceMsec = 200;
// Between two link stats snapshots [ms].
constexpr long kStatsMsec = 1000;
// The last resort: a stream with no scan for twice the silence limit, but at
// least this long [ms], counts as dead even before the controller says so.
constexpr long kLeastStaleMsec = 5000;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LinkStats statsOf(const std::string& sensor_id, LinkStats s, long scans) {
    s.sensor_id = sensor_id;
    s.host_time_ns = nowNs();
    s.scans = static_cast<std::uint64_t>(scans);
    return s;
}

}  // namespace

CaptureLoop::CaptureLoop(CaptureControl& control, Options options)
    : control_(control), options_(std::move(options)) {}

CaptureLoop::~CaptureLoop() {
    stop();
}

bool CaptureLoop::start() {
    // joinable() stays true after run() has returned, until stop() joins the thread; up to then
    // start() gives false.
    if (thread_.joinable()) {
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void CaptureLoop::stop() {
    requestStop();
    // A thread cannot join itself, so a loop run by start() must not be stopped from inside a sink
    // call; requestStop() only sets the flag and can be used there.
    if (thread_.joinable()) {
        thread_.join();
    }
}

ScanFailure CaptureLoop::run() {
    while (step(kRunSliceMsec)) {
    }
    return failure();
}

void CaptureLoop::requestStop() {
    stop_.store(true);
}

bool CaptureLoop::stopRequested() const {
    return stop_.load();
}

CaptureLoop::End CaptureLoop::end() const {
    return end_.load();
}

long CaptureLoop::published() const {
    return published_.load();
}

bool CaptureLoop::step(int wait_ms) {
    if (end_.load() != End::Running) {
        return false;
    }
    if (!begun_ && !begin()) {
        return false;
    }
    if (stopWanted()) {
        finish(End::Stopped, ScanFailure());
        return false;
    }
    if (control_.replays()) {
        stepReplay();
    } else if (options_.settings.mode == ScanSettings::Single) {
        stepSingle();
    } else {
        stepStream(std::max(wait_ms, 0));
    }
    // finish() has already sent the last snapshot, and nothing may follow onEnd().
    if (end_.load() == End::Running) {
        publishStatsEvery(kStatsMsec);
    }
    return end_.load() == End::Running;
}

bool CaptureLoop::begin() {
    begun_ = true;
    geometry_ = control_.geometry();
    // Baselines: the controller may have counted replies and kept a failure text before this loop
    // began, and neither should be put down to this run.
    counters_at_begin_ = control_.replyCounters();
    text_at_begin_ = control_.failure().what;
    last_good_ = ticks();
    last_stats_ = last_good_;
    return true;
}

int CaptureLoop::take() {
    ranges_.clear();
    long timestamp = 0;
    const int n = options_.settings.mode == ScanSettings::Intensity
                      ? control_.captureWithIntensity(ranges_, intensities_, &timestamp)
                      : control_.capture(ranges_, &timestamp);
    if (n > 0) {
        deliver(timestamp);
    }
    return n;
}

void CaptureLoop::deliver(long timestamp) {
    const ReplyCounters c = control_.replyCounters();
    // Replies rejected or dropped since begin() leave gaps in the numbering: with a base of 0, 4
    // scans published, 2 replies rejected and 1 dropped, the next scan gets 0 + 4 + 1 + 3 = 8.
    const long lost = static_cast<long>((c.rejected() - counters_at_begin_.rejected()) +
                                        (c.dropped - counters_at_begin_.dropped));
    auto scan = std::make_shared<Scan>();
    scan->sensor_id = options_.sensor_id;
    scan->sequence = options_.sequence_base +
                     static_cast<std::uint64_t>(published_.load() + 1 + std::max(lost, 0L));
    scan->host_time_ns = options_.host_time ? options_.host_time(timestamp) : nowNs();
    scan->sensor_time_ms = timestamp;
    scan->geometry = geometry_;
    scan->settings = options_.settings;
    scan->ranges.swap(ranges_);
    if (options_.settings.mode == ScanSettings::Intensity) {
        scan->intensities.swap(intensities_);
    }
    last_good_ = ticks();
    rejected_in_a_row_ = 0;
    published_.fetch_add(1);
    publish(scan);
    if (options_.scans_wanted > 0 && published_.load() >= options_.scans_wanted) {
        finish(End::Complete, ScanFailure());
    }
}

void CaptureLoop::stepSingle() {
    // Read before the request, so that a result of 0 can be told apart below: an unchanged count
    // means silence, a higher one that a reply came but was rejected.
    const std::int64_t rejected = control_.replyCounters().rejected();
    const int n = take();
    if (n < 0) {
        finish(End::CaptureFailed, control_.failure());
        return;
    }
    if (n > 0 || end_.load() != End::Running) {
        return;
    }
    if (stopWanted()) {
        finish(End::Stopped, ScanFailure());
        return;
    }
    if (control_.replyCounters().rejected() == rejected) {
        finish(End::Silent,
               ScanFailure{control_.lineLost() ? ScanFailure::LinkLost : ScanFailure::SensorSilent,
                           "the sensor did not answer the scan request: " + endReason()});
        return;
    }
    ++rejected_in_a_row_;
    // deliver() resets the count, so only rejections with no good scan between them add up; with a
    // limit of 3 the third one ends the run.
    if (rejected_in_a_row_ >= options_.most_rejected_in_a_row || silentTooLong()) {
        finish(End::Silent,
               ScanFailure{ScanFailure::SensorSilent,
                           std::to_string(rejected_in_a_row_) +
                               " replies in a row were rejected; the last: " + lastReplyText()});
    }
}

void CaptureLoop::stepStream(int wait_ms) {
    if (!started_) {
        const int n = take();
        if (n < 0) {
            finish(End::CaptureFailed, control_.failure());
        } else if (n == 0) {
            started_ = true;  // this call started the stream
        }
        return;
    }
    const int r = control_.waitForScan(wait_ms);
    if (r > 0) {
        if (take() < 0) {
            finish(End::CaptureFailed, control_.failure());
        }
        return;
    }
    if (r < 0) {
        streamEnded();
        return;
    }
    const long silent = ticks() - last_good_;
    // Without stale_msec the limit is twice the silence limit, but at least 5000: a silence limit
    // of 1000 gives 5000, one of 4000 gives 8000.
    const long stale = options_.stale_msec > 0
                           ? options_.stale_msec
                           : std::max(kLeastStaleMsec, 2L * control_.silenceLimitMsec());
    if (silent > stale) {
        finish(End::Silent,
               ScanFailure{control_.lineLost() ? ScanFailure::LinkLost : ScanFailure::SensorSilent,
                           "no scan from the sensor for " + std::to_string(stale) + " ms"});
    }
}

// The order of the tests matters: a wanted stop and an interruption come first, then a finished
// count, and what remains is a failure.
void CaptureLoop::streamEnded() {
    if (stopWanted()) {
        finish(End::Stopped, ScanFailure());
        return;
    }
    const ScanFailure why = control_.failure();
    if (why.reason == ScanFailure::Interrupted) {
        finish(End::Interrupted, ScanFailure{ScanFailure::Interrupted, why.what});
        return;
    }
    const bool counted = options_.settings.scan_count > 0;
    const bool by_count = counted && control_.remainingCaptureTimes() == 0;
    const bool line_lost = control_.lineLost();
    const long left = options_.scans_wanted - published_.load();
    // left is 0 or less when no number of scans is wanted or it is already reached. Then, or
    // without top_up, a finished count is a success even if replies were lost.
    if (by_count && !line_lost && (!options_.top_up || left <= 0)) {
        finish(End::Complete, ScanFailure());
        return;
    }
    // This branch needs top_up and left above 0, so the new count is never 0, which would mean
    // endless. With 50 wanted and 47 published it asks for 3; with 250 and 99 it asks for 99, the
    // most the count field holds, and for the rest later. silentTooLong() breaks the cycle when no
    // good scan comes.
    if (by_count && !line_lost && !silentTooLong()) {
        // The counted stream ended by its count, some of its replies
        // damaged: ask for the rest.
        control_.setCaptureTimes(static_cast<int>(std::min(99L, left)));
        started_ = false;
        return;
    }
    ScanFailure failure;
    if (line_lost) {
        failure.reason = ScanFailure::LinkLost;
    } else if (by_count) {
        failure.reason = ScanFailure::SensorSilent;  // every reply of the count was damaged
    } else {
        failure.reason = why.reason == ScanFailure::None ? ScanFailure::SensorSilent : why.reason;
    }
    const std::string reason = (by_count && !line_lost)
                                   ? "no good scan within " +
                                         std::to_string(control_.silenceLimitMsec()) +
                                         " ms; the last reply: " + lastReplyText()
                                   : endReason();
    failure.what =
        "the stream ended after " + std::to_string(published_.load()) + " scan(s): " + reason;
    finish(failure.reason == ScanFailure::SensorSilent ? End::Silent : End::StreamEnded, failure);
}

// The recording sets the pace, so there is no wait time and no check for a stale stream here.
void CaptureLoop::stepReplay() {
    const bool continuous = options_.settings.mode != ScanSettings::Single;
    if (continuous && started_ && control_.waitForScan(0) < 0) {
        // The next capture call would start the stream anew: the recorded
        // run saw it end here.
        if (control_.replayEnded()) {
            finish(End::Complete, ScanFailure());
        } else {
            streamEnded();
        }
        return;
    }
    const int n = take();
    started_ = started_ || (continuous && n == 0);
    if (end_.load() != End::Running) {
        return;
    }
    // An error is tested first, so a replay whose last call failed ends as CaptureFailed, not
    // Complete.
    if (n < 0) {
        finish(End::CaptureFailed, control_.failure());
    } else if (control_.replayEnded()) {
        finish(End::Complete, ScanFailure());
    }
}

bool CaptureLoop::stopWanted() const {
    return stop_.load() || (options_.stop_if && options_.stop_if());
}

bool CaptureLoop::silentTooLong() const {
    // begin() sets last_good_ too, so before the first scan the silence is counted from the start
    // of the run.
    return ticks() - last_good_ > control_.silenceLimitMsec();
}

// Why a capture ended, for the text: a line that went away says so itself;
// else the controller's newest failure text, if it has one since the start.
std::string CaptureLoop::endReason() const {
    if (control_.lineLost()) {
        return "the line went away (" + control_.lineText() + ")";
    }
    const std::string text = control_.failure().what;
    if (text != text_at_begin_) {
        return text;
    }
    return "the sensor stopped answering";
}

std::string CaptureLoop::lastReplyText() const {
    return control_.failure().what;
}

void CaptureLoop::publishStatsEvery(long interval_ms) {
    const long now = ticks();
    if (now - last_stats_ < interval_ms) {
        return;
    }
    // Set to now rather than advanced by interval_ms, so a late step gives one snapshot, not a
    // burst to catch up.
    last_stats_ = now;
    publishLinkStats(statsOf(options_.sensor_id, control_.linkStats(), published_.load()));
}

void CaptureLoop::finish(End end, ScanFailure failure) {
    // Only the first end counts, so the sinks get one onEnd() per run. The snapshot goes out
    // before it because onEnd() must be the last call.
    if (end_.load() != End::Running) {
        return;
    }
    end_.store(end);
    publishLinkStats(statsOf(options_.sensor_id, control_.linkStats(), published_.load()));
    publishEnd(failure);
}

}  // namespace vlo
