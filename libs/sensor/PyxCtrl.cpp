#include "sensor/PyxCtrl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "connections/ConnectionUtils.h"
#include "sensor/ParameterProblem.h"
#include "sensor/PyxCtrlPrivate.h"
#include "sensor/openFailureReason.h"
#include "sensor/scanGeometryOf.h"
#include "system/qt/LockGuard.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

// After a stop, the capture thread reads on until the answer to the stop
// ends the stream (a sensor first finishes the scan it is sending); whatever
// the sensor does, its reads end this long [ms] after the stop.
constexpr long kStopGraceMsec = 1500;
// After interrupt(), a sensor that answers at once still gets its stop
// answered; one that does not is left this long [ms] after the interrupt.
constexpr long kInterruptGraceMsec = 300;

// The controller whose scanStoredHook() runs on this thread, with its scan
// lock held; null outside the hook.
thread_local const PyxCtrl* hook_owner = nullptr;

// The silence limit: twice the time between two delivered scans plus this
// [ms], and never more than kLongestSilenceMsec.
constexpr long kSilenceMarginMsec = 1800;
constexpr long kLongestSilenceMsec = 60000;

}  // namespace

PyxCtrl::pImpl::pImpl(PyxCtrl* parent)
    : parent_(parent),
      manual_capture_(*this),
      auto_capture_(*this),
      intensity_capture_(*this),
      capture_(&manual_capture_),
      capture_thread_(&pImpl::captureThread, this) {}

void PyxCtrl::pImpl::clearScans() {
    LockGuard guard(mutex_);
    scans_.clear();
    intensity_.clear();
}

std::string PyxCtrl::pImpl::settingsError() const {
    std::string reason;
    if (!capture_->captureCommand(&reason).empty()) {
        return std::string();
    }
    return reason;
}

int PyxCtrl::pImpl::remainingStreamTimes() {
    if (capture_times_ == 0) {
        return 100;
    }
    LockGuard guard(mutex_);
    return remain_times_;
}

int PyxCtrl::pImpl::takeScanLocked(std::vector<long>& ranges, long& timestamp) {
    if (!thread_active_ && scans_.empty()) {
        // The previous run may still be between its last call and its end.
        capture_thread_.wait();
        {
            LockGuard guard(send_lock_);
            stop_requested_ = false;
            request_sent_ = false;
        }
        thread_active_ = true;
        stop_unanswered_ = false;
        // Here, not on the capture thread: the parameters may change under a
        // running stream (setParameter() does not stop it).
        stream_limit_ = silenceLimitMsec(frame_skips_);
        capture_thread_.run(1);
        return 0;
    }
    if (scans_.empty()) {
        return 0;
    }
    ScanData& oldest = scans_.front();
    ranges.swap(oldest.ranges);
    timestamp = oldest.timestamp;
    scans_.pop_front();
    return static_cast<int>(ranges.size());
}

bool PyxCtrl::pImpl::stopRequested() {
    LockGuard guard(send_lock_);
    return stop_requested_;
}

int PyxCtrl::pImpl::captureThread(void* self) {
    pImpl& p = *static_cast<pImpl*>(self);
    bool ended = false;
    const int result = p.stream(ended);
    if (!ended) {
        LockGuard guard(p.mutex_);
        p.thread_active_ = false;
        if (p.scan_arrived_.isWaiting()) {
            p.scan_arrived_.wakeOne();
        }
    }
    // Nothing here may take mutex_ once the stream counts as ended: a reader
    // may then be joining this thread with mutex_ held.
    return result;
}

int PyxCtrl::pImpl::silenceLimitMsec(int skips) const {
    const int rpm = parameter_.scan_rpm;
    const long period = (rpm <= 0) ? 1 : 60000 / rpm;
    const long between = period * (std::min(std::max(skips, 0), 9) + 1);
    return static_cast<int>(std::min(2 * between + kSilenceMarginMsec, kLongestSilenceMsec));
}

void PyxCtrl::pImpl::setThreadError(ScanFailure::Reason reason, const std::string& text) {
    LockGuard guard(mutex_);
    thread_failed_ = true;
    thread_error_ = text;
    thread_reason_ = reason;
}

void PyxCtrl::pImpl::fail(ScanFailure::Reason reason, const std::string& text) {
    error_message_ = text;
    reason_ = reason;
}

void PyxCtrl::pImpl::failAsHandler() {
    fail(tavo_.failureReason(), tavo_.what());
}

void PyxCtrl::pImpl::takeThreadFailure() {
    LockGuard guard(mutex_);
    if (!thread_failed_) {
        return;
    }
    if (!thread_error_.empty()) {
        error_message_.swap(thread_error_);
        thread_error_.clear();
    }
    reason_ = thread_reason_;
    thread_failed_ = false;
}

ScanFailure::Reason PyxCtrl::pImpl::replyFaultReason() const {
    return tavo_.lastReplyFault() == TavoHandler::StatusFault ? ScanFailure::RequestRefused
                                                              : ScanFailure::Other;
}

int PyxCtrl::pImpl::sendRequest(const std::string& c) {
    {
        LockGuard guard(mutex_);
        remain_times_ = capture_times_;
    }
    bool sent = false;
    {
        LockGuard guard(send_lock_);
        if (stop_requested_) {
            return 0;
        }
        request_sent_ = true;
        sent = tavo_.send(c.data(), c.size()) == static_cast<int>(c.size());
    }
    if (!sent) {
        // Taken only now: mutex_ is never locked with send_lock_ held.
        const std::string request = c.substr(0, c.find('\r'));
        const char* why = con_ != nullptr ? con_->what() : "no connection.";
        setThreadError(tavo_.failureReason() == ScanFailure::LinkLost ? ScanFailure::LinkLost
                                                                      : ScanFailure::Other,
                       "the request " + request + " was not sent: " + why);
        return -1;
    }
    return 1;
}

bool PyxCtrl::pImpl::goesOnWithoutScan(StreamState& s, CaptureType t, int remain,
                                       const std::string& c) {
    if (interrupted_.load() && t == TypeUnknown) {
        // The program is shutting down: no text to give, only the reason.
        setThreadError(ScanFailure::Interrupted, std::string());
        return false;
    }
    if (stopRequested()) {
        // Only the answer to the stop is awaited now, until the read
        // deadline, also when replies keep coming.
        const long deadline = tavo_.readDeadline();
        return t != TypeUnknown && (deadline < 0 || ticks() < deadline);
    }
    const TavoHandler::ReplyFault fault = tavo_.lastReplyFault();
    if (t == TypeUnknown) {
        if (remain == 0 && !s.acked) {
            return true;  // the answer to an earlier stop, still on the line
        }
        if (remain != 0) {
            setThreadError(ScanFailure::SensorSilent,
                           "the sensor stopped answering: no reply within " +
                               std::to_string(s.limit) + " ms.");
        }
        return false;
    }
    if (fault != TavoHandler::NoFault) {
        setThreadError(replyFaultReason(), tavo_.what());  // why the reply was no scan
    }
    if (t == TypeMxAck) {
        s.acked = true;
        ++s.acks;
    } else if (fault == TavoHandler::StatusFault && !s.acked && (t == TypeMD || t == TypeME)) {
        // The request itself was refused.
        setThreadError(ScanFailure::RequestRefused,
                       "the sensor answered " + c.substr(0, c.size() - 1) + " without scan data.");
        return false;
    } else if (fault != TavoHandler::EchoFault || s.acked) {
        // A damaged reply of this stream: it costs its own scan, and counts.
        s.acked = true;
        if (s.counted) {
            s.expected = (fault == TavoHandler::EchoFault) ? s.expected - 1 : remain;
            LockGuard guard(mutex_);
            remain_times_ = std::max(s.expected, 0);
        }
        if (s.counted && s.expected <= 0) {
            return false;  // the count is complete, damaged or not
        }
    }
    // Otherwise the echo of an earlier request, still on the line.
    if (ticks() - s.last_good > s.limit) {
        const std::string last = (t == TypeMxAck)
                                     ? "the sensor acknowledged the request " +
                                           std::to_string(s.acks) + " times without a scan."
                                     : "the last reply: " + std::string(tavo_.what());
        setThreadError(ScanFailure::SensorSilent,
                       "no good scan within " + std::to_string(s.limit) + " ms; " + last);
        return false;
    }
    return true;
}

int PyxCtrl::pImpl::startStream(std::string& request) {
    std::string reason;
    request = capture_->captureCommand(&reason);
    if (request.empty()) {
        setThreadError(
            capture_->modelSupports() ? ScanFailure::SettingsRefused : ScanFailure::NotSupported,
            reason);
        return -1;
    }
    return sendRequest(request);
}

bool PyxCtrl::pImpl::storeScan(std::vector<long>& ranges, long& timestamp, int remain, int total) {
    LockGuard guard(mutex_);
    // Before the scan is visible: a hook that waits holds it back.
    hook_owner = parent_;
    parent_->scanStoredHook();
    hook_owner = nullptr;
    const std::size_t depth = static_cast<std::size_t>(capture_->bufferDepth());
    while (scans_.size() > depth) {
        scans_.pop_front();
        dropped_.fetch_add(1);
    }
    scans_.push_back(ScanData{ranges, timestamp});
    ranges.clear();
    timestamp = -1;
    remain_times_ = remain;
    if (scan_arrived_.isWaiting()) {
        scan_arrived_.wakeOne();
    }
    if (total > 0 && remain == 0) {
        // Ended together with the last store, so that a reader who takes
        // this scan and asks again starts the next request.
        thread_active_ = false;
        return true;
    }
    return false;
}

int PyxCtrl::pImpl::stream(bool& ended) {
    std::string c;
    const int sent = startStream(c);
    if (sent <= 0) {
        return sent;
    }

    StreamState s;
    s.limit = stream_limit_;
    s.counted = capture_times_ > 0;
    s.expected = capture_times_;
    s.last_good = ticks();
    std::vector<long> ranges;
    long timestamp = -1;
    int remain = 100;
    int total = capture_times_;
    for (;;) {
        const CaptureType t =
            tavo_.receiveCaptureData(ranges, &timestamp, &remain, &total, c, s.limit);
        if ((t != TypeMD && t != TypeME) || tavo_.lastReplyFault() != TavoHandler::NoFault) {
            // No scan: an acknowledgement, a damaged or refused reply, an
            // echo of an earlier request, the answer to a stop, or silence.
            if (!goesOnWithoutScan(s, t, remain, c)) {
                break;
            }
            continue;
        }
        s.acked = true;
        s.expected = remain;
        s.last_good = ticks();
        if (storeScan(ranges, timestamp, remain, total)) {
            ended = true;
            break;
        }
    }
    return 0;
}

PyxCtrl::PyxCtrl() : pimpl(std::make_unique<pImpl>(this)) {}

PyxCtrl::~PyxCtrl() {
    stopCapture();
    // The own port closes with serial_; a borrowed connection stays open.
}

void PyxCtrl::scanStoredHook() {}

void PyxCtrl::waitWithoutScanLock(const std::function<void()>& wait) {
    if (hook_owner != this) {
        wait();
        return;
    }
    pimpl->mutex_.unlock();
    wait();
    pimpl->mutex_.lock();
}

const char* PyxCtrl::what() const {
    pimpl->takeThreadFailure();
    return pimpl->error_message_.c_str();
}

ScanFailure::Reason PyxCtrl::failureReason() const {
    pimpl->takeThreadFailure();
    return pimpl->reason_;
}

ScanFailure PyxCtrl::failure() const {
    pimpl->takeThreadFailure();
    return ScanFailure{pimpl->reason_, pimpl->error_message_};
}

ScanGeometry PyxCtrl::geometry() const {
    return pimpl->geometry_;
}

bool PyxCtrl::connect(const char* device, long baudrate) {
    stopCapture();
    if (pimpl->con_) {
        pimpl->lineConnection()->disconnect();
    }
    if (!pimpl->con_) {
        if (!pimpl->serial_) {
            pimpl->serial_ = std::make_unique<SerialCtrl>();
        }
        pimpl->con_ = pimpl->serial_.get();
    }
    pimpl->meterConnection();
    pimpl->stop_unanswered_ = false;
    pimpl->interrupted_.store(false);
    pimpl->tavo_.setReadDeadline(-1);
    pimpl->tavo_.resetReplyCounters();
    pimpl->dropped_.store(0);
    if (!pimpl->tavo_.connect(device, baudrate)) {
        pimpl->failAsHandler();
        if (pimpl->reason_ == ScanFailure::PortFailed) {
            // The port's own words say which: only a serial port has them.
            const auto* port = dynamic_cast<const SerialCtrl*>(pimpl->con_);
            pimpl->reason_ = port ? openFailureReason(port->openFault()) : pimpl->reason_;
        }
        return false;
    }
    SensorParameter p;
    if (!pimpl->tavo_.loadParameter(p)) {
        pimpl->failAsHandler();
        return false;
    }
    pimpl->parameter_ = p;
    pimpl->geometry_ = scanGeometryOf(p);
    pimpl->model_name_ = p.model.substr(0, p.model.find('('));
    pimpl->range_first_ = p.first_step;
    pimpl->range_last_ = p.last_step;
    return true;
}

void PyxCtrl::setConnection(Connection* con) {
    pimpl->con_ = con;
}

Connection* PyxCtrl::connection() {
    return pimpl->con_;
}

void PyxCtrl::disconnect() {
    stopCapture();
    if (pimpl->con_) {
        pimpl->lineConnection()->disconnect();
    }
}

bool PyxCtrl::isConnected() const {
    return pimpl->con_ && pimpl->con_->isConnected();
}

int PyxCtrl::minDistance() const {
    return pimpl->parameter_.min_distance;
}

int PyxCtrl::maxDistance() const {
    return pimpl->parameter_.max_distance;
}

int PyxCtrl::scanStepCount() const {
    const long long count = static_cast<long long>(pimpl->parameter_.last_step) + 1;
    return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(count);
}

int PyxCtrl::scanPeriodMsec() const {
    return pimpl->geometry_.scanPeriodMsec();
}

void PyxCtrl::setCaptureMode(CaptureMode mode) {
    stopCapture();
    pimpl->clearScans();
    switch (mode) {
        case ManualCapture:
            pimpl->capture_ = &pimpl->manual_capture_;
            break;
        case AutoCapture:
            pimpl->capture_ = &pimpl->auto_capture_;
            break;
        case IntensityCapture:
            pimpl->capture_ = &pimpl->intensity_capture_;
            break;
        default:
            break;
    }
    pimpl->capture_mode_ = mode;
}

CaptureMode PyxCtrl::captureMode() const {
    return pimpl->capture_mode_;
}

int PyxCtrl::capture(std::vector<long>& data, long* timestamp) {
    // A sensor whose steps cannot be requested fails here with the reason,
    // not later with what its refusals or its silence look like.
    const std::string problem = parameterProblem(pimpl->parameter_);
    if (!problem.empty()) {
        pimpl->fail(ScanFailure::ParametersBad, problem + ".");
        return -1;
    }
    if (pimpl->capture_ != &pimpl->manual_capture_) {
        // A continuous request that cannot be built fails here, before a
        // thread is started for it; an unsupported model is the capture
        // thread's failure (capture() keeps returning 0).
        const std::string error = pimpl->settingsError();
        if (!error.empty() && pimpl->capture_->modelSupports()) {
            pimpl->fail(ScanFailure::SettingsRefused, error);
            return -1;
        }
    }
    long t = 0;
    const int n = pimpl->capture_->capture(data, t);
    if (n >= 0 && timestamp) {
        *timestamp = t - pimpl->timestamp_offset_;
    }
    return n;
}

int PyxCtrl::captureWithIntensity(std::vector<long>& data, std::vector<long>& intensity,
                                  long* timestamp) {
    const int n = PyxCtrl::capture(data, timestamp);
    if (n < 0) {
        return n;
    }
    if (pimpl->capture_mode_ != IntensityCapture) {
        pimpl->fail(ScanFailure::Other, "please call setCaptureMode(IntensityCapture).");
        return -1;
    }
    LockGuard guard(pimpl->mutex_);
    if (pimpl->intensity_.empty()) {
        return 0;
    }
    intensity.swap(pimpl->intensity_);
    pimpl->intensity_.clear();
    return static_cast<int>(intensity.size());
}

bool PyxCtrl::syncTimestamp(long ticks_now, int* delay_out, const int* delay_in) {
    stopCapture();
    TavoHandler& tavo = pimpl->tavo_;
    if (!tavo.setTimestampMode(true)) {
        pimpl->failAsHandler();
        return false;
    }
    const long before = ticks();
    long s = 0;
    if (tavo.sensorTimestamp(s)) {
        const long delay = delay_in ? *delay_in : ticks() - before;
        if (delay_out) {
            *delay_out = static_cast<int>(delay);
        }
        pimpl->timestamp_offset_ = s - ticks_now + delay;
    } else {
        pimpl->failAsHandler();
    }
    if (!tavo.setTimestampMode(false)) {
        pimpl->failAsHandler();
        return false;
    }
    return true;
}

bool PyxCtrl::switchLaser(bool on) {
    stopCapture();
    if (!pimpl->tavo_.laserOn(on, true)) {
        pimpl->failAsHandler();
        return false;
    }
    return true;
}

double PyxCtrl::stepToRadian(int step) const {
    return pimpl->geometry_.stepToRadian(step);
}

int PyxCtrl::radianToStep(double radian) const {
    return pimpl->geometry_.radianToStep(radian);
}

void PyxCtrl::setParameter(const SensorParameter& parameter) {
    pimpl->parameter_ = parameter;
    pimpl->geometry_ = scanGeometryOf(parameter);
    pimpl->range_first_ = parameter.first_step;
    pimpl->range_last_ = parameter.last_step;
}

SensorParameter PyxCtrl::parameter() const {
    return pimpl->parameter_;
}

void PyxCtrl::stopCapture() {
    pImpl& p = *pimpl;
    bool active = false;
    {
        LockGuard guard(p.mutex_);
        active = p.thread_active_;
    }
    const long grace_end = p.graceEnd();
    if (active) {
        // Only the send: the capture thread reads the stop's answer, until
        // the grace ends. Sending with the lock held keeps the "QT" behind
        // the stream's request.
        LockGuard guard(p.send_lock_);
        p.stop_requested_ = true;
        p.tavo_.setReadDeadline(grace_end);
        if (p.request_sent_ && p.tavo_.send("QT\r", 3) != 3) {
            p.tavo_.setReadDeadline(ticks());  // no stop went out: nothing will answer
        }
    }
    p.capture_thread_.wait();
    const bool unanswered = active && p.tavo_.isStreaming() && ticks() >= grace_end;
    if (p.capture_mode_ != ManualCapture && isConnected() && !p.stop_unanswered_ && !unanswered) {
        p.readStopAnswer();
    }
    p.stop_unanswered_ = p.stop_unanswered_ || unanswered;
    p.tavo_.setReadDeadline(p.interrupted_.load() ? p.interrupt_deadline_.load() : -1);
}

void PyxCtrl::pImpl::readStopAnswer() {
    TavoHandler& tavo = tavo_;
    const bool streaming = tavo.isStreaming();
    tavo.laserOn(false, false);
    if (!streaming) {
        return;
    }
    // The handler still counts a stream (one that ended by silence or with a
    // damaged last reply), so laserOn() only wrote "QT". No capture thread is
    // left to read the answer: read it here, or the next exchange would meet
    // it.
    const long end = graceEnd();
    tavo.setReadDeadline(end);
    std::vector<long> rest;
    while (tavo.isStreaming() && ticks() < end) {
        int remain = 0;
        const CaptureType t = tavo.receiveCaptureData(rest, nullptr, &remain, nullptr);
        if (t == TypeUnknown && remain < 0) {
            break;  // silence: the sensor does not answer
        }
    }
    stop_unanswered_ = tavo.isStreaming();
}

void PyxCtrl::setCaptureRange(int first, int last) {
    stopCapture();
    pimpl->clearScans();
    pimpl->range_first_ = first;
    pimpl->range_last_ = last;
}

void PyxCtrl::setLineGroup(int n) {
    stopCapture();
    pimpl->clearScans();
    pimpl->line_group_ = n;
}

void PyxCtrl::setFrameSkips(int n) {
    stopCapture();
    pimpl->clearScans();
    pimpl->frame_skips_ = n;
}

void PyxCtrl::setCaptureTimes(int n) {
    stopCapture();
    pimpl->clearScans();
    pimpl->capture_times_ = n;
}

ReplyCounters PyxCtrl::replyCounters() const {
    ReplyCounters counters = pimpl->tavo_.replyCounters();
    counters.dropped = pimpl->dropped_.load();
    return counters;
}

int PyxCtrl::silenceLimitMsec() const {
    return pimpl->silenceLimitMsec(
        pimpl->capture_ == &pimpl->manual_capture_ ? 0 : pimpl->frame_skips_);
}

void PyxCtrl::interrupt() {
    const long deadline = ticks() + kInterruptGraceMsec;
    pimpl->interrupt_deadline_.store(deadline);
    pimpl->interrupted_.store(true);
    const long current = pimpl->tavo_.readDeadline();
    pimpl->tavo_.setReadDeadline(current >= 0 ? std::min(current, deadline) : deadline);
}

long PyxCtrl::probingRate() const {
    return pimpl->tavo_.probingRate();
}

Connection* PyxCtrl::pImpl::lineConnection() {
    std::lock_guard<std::mutex> guard(meter_lock_);
    return meter_ && metered_ == con_ ? static_cast<Connection*>(meter_.get()) : con_;
}

void PyxCtrl::pImpl::meterConnection() {
    {
        std::lock_guard<std::mutex> guard(meter_lock_);
        if (!meter_ || metered_ != con_) {
            meter_ = std::make_unique<MeteredConnection>(con_);
            metered_ = con_;
        }
        meter_->reset();
    }
    tavo_.setConnection(meter_.get());
}

LinkStats PyxCtrl::linkStats() const {
    const ReplyCounters c = replyCounters();
    LinkStats s;
    s.host_time_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    s.replies = static_cast<std::uint64_t>(c.received);
    s.rejected.checksum = static_cast<std::uint64_t>(c.checksum);
    s.rejected.echo = static_cast<std::uint64_t>(c.echo);
    s.rejected.status = static_cast<std::uint64_t>(c.status);
    s.rejected.alphabet = static_cast<std::uint64_t>(c.alphabet);
    s.rejected.length = static_cast<std::uint64_t>(c.length);
    s.dropped = static_cast<std::uint64_t>(c.dropped);
    s.probes = static_cast<std::uint64_t>(pimpl->tavo_.probes());
    s.rate_changes = static_cast<std::uint64_t>(pimpl->tavo_.rateChanges());
    MeteredConnection::Reading r;
    {
        std::lock_guard<std::mutex> guard(pimpl->meter_lock_);
        if (!pimpl->meter_) {
            return s;
        }
        r = pimpl->meter_->reading();
    }
    s.bytes_in = r.bytes_in;
    s.bytes_out = r.bytes_out;
    s.first_byte_ms_p50 = r.first_byte.percentileMs(0.5);
    s.reply_ms_p50 = r.reply.percentileMs(0.5);
    s.reply_ms_p99 = r.reply.percentileMs(0.99);
    s.reply_ms_max = r.reply.maxMs();
    s.longest_silence_ms = r.longest_silence_ms;
    return s;
}

long PyxCtrl::pImpl::graceEnd() const {
    return interrupted_.load() ? interrupt_deadline_.load() : ticks() + kStopGraceMsec;
}

int PyxCtrl::remainingCaptureTimes() {
    return pimpl->capture_->remainingCaptureTimes();
}

void PyxCtrl::setBufferDepth(int n) {
    LockGuard guard(pimpl->mutex_);
    pimpl->capture_->setBufferDepth(n);
}

bool PyxCtrl::readVersionLines(std::vector<std::string>& lines) {
    stopCapture();
    if (!pimpl->tavo_.versionLines(lines)) {
        pimpl->failAsHandler();
        return false;
    }
    return true;
}

int PyxCtrl::waitForScan(int msec) {
    const long deadline = (msec < 0) ? -1 : ticks() + msec;
    LockGuard guard(pimpl->mutex_);
    for (;;) {
        if (!pimpl->scans_.empty()) {
            return 1;
        }
        if (!pimpl->thread_active_) {
            return -1;
        }
        long left = -1;
        if (deadline >= 0) {
            left = deadline - ticks();
            if (left <= 0) {
                return 0;
            }
        }
        pimpl->scan_arrived_.sleep(pimpl->mutex_, left < 0 ? -1 : left * 1000000LL);
    }
}

}  // namespace vlo
