#include "sensor/PyxCtrl.h"

#include <cmath>
#include <limits>
#include <utility>

#include "connections/ConnectionUtils.h"
#include "coordinates/Truncate.h"
#include "sensor/PyxCtrlPrivate.h"
#include "system/qt/LockGuard.h"
#include "system/qt/ticks.h"

namespace vlo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// After a stop was asked for, the capture thread reads on until the QT echo
// ends the stream; a sensor that keeps sending scans without ever echoing the
// stop is left after this long [ms].
constexpr long kStopGraceMsec = 2000;

// A reply read that returns after this long [ms] without a line met the
// handler's echo timeout (1000 ms), not an empty line.
constexpr long kSilenceMsec = 900;

// The controller whose scanStoredHook() runs on this thread, with its scan
// lock held; null outside the hook.
thread_local const PyxCtrl* hook_owner = nullptr;

// Reads the rest of a damaged reply, up to its empty line. False when the
// line went silent first (or no end came within the longest reply's lines).
bool skipRestOfReply(Connection* con) {
    if (con == nullptr) {
        return false;
    }
    // A reply of 10000 steps with intensity holds under 1000 lines.
    constexpr int kMaxReplyLines = 2048;
    char line[81];
    for (int i = 0; i < kMaxReplyLines; ++i) {
        const int n = readline(con, line, sizeof(line), 100);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            return false;
        }
    }
    return false;
}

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

int PyxCtrl::pImpl::stream(bool& ended) {
    std::string reason;
    const std::string c = capture_->captureCommand(&reason);
    if (c.empty()) {
        LockGuard guard(mutex_);
        thread_error_ = reason;
        return -1;
    }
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
        LockGuard guard(mutex_);
        thread_error_ = c + " fail.";
        return -1;
    }

    std::vector<long> ranges;
    long timestamp = -1;
    int remain = 100;
    int total = 0;
    long stop_deadline = -1;
    for (;;) {
        CaptureType t;
        do {
            t = tavo_.receiveCaptureData(ranges, &timestamp, &remain, &total);
        } while (t == TypeMxAck);
        if (t == TypeInvalid && !stopRequested() && skipRestOfReply(tavo_.connection())) {
            // A damaged reply (a data line with a wrong checksum, a garbled
            // echo) costs its own scan only; the stream goes on.
            ranges.clear();
            timestamp = -1;
            continue;
        }
        if (t != TypeMD && t != 5 && t != TypeME) {
            break;
        }
        if (ranges.empty()) {
            // A reply without the data lines: the sensor refused the request
            // (an error status) or stopped mid-reply. Not a scan: queueing it
            // would hand the reader an empty "scan".
            LockGuard guard(mutex_);
            thread_error_ =
                "the sensor answered " + c.substr(0, c.size() - 1) + " without scan data.";
            break;
        }
        {
            LockGuard guard(mutex_);
            // Before the scan is visible: a hook that waits holds it back.
            hook_owner = parent_;
            parent_->scanStoredHook();
            hook_owner = nullptr;
            const std::size_t depth = static_cast<std::size_t>(capture_->bufferDepth());
            while (scans_.size() > depth) {
                scans_.pop_front();
            }
            scans_.push_back(ScanData{ranges, timestamp});
            ranges.clear();
            timestamp = -1;
            remain_times_ = remain;
            if (scan_arrived_.isWaiting()) {
                scan_arrived_.wakeOne();
            }
            if (total > 0 && remain == 0) {
                // Ended together with the last store, so that a reader who
                // takes this scan and asks again starts the next request.
                thread_active_ = false;
                ended = true;
                break;
            }
        }
        if (stopRequested()) {
            const long now = ticks();
            if (stop_deadline < 0) {
                stop_deadline = now + kStopGraceMsec;
            } else if (now > stop_deadline) {
                break;
            }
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
    {
        LockGuard guard(pimpl->mutex_);
        if (!pimpl->thread_error_.empty()) {
            pimpl->error_message_.swap(pimpl->thread_error_);
            pimpl->thread_error_.clear();
        }
    }
    return pimpl->error_message_.c_str();
}

bool PyxCtrl::connect(const char* device, long baudrate) {
    stopCapture();
    if (pimpl->con_) {
        pimpl->con_->disconnect();
    }
    if (!pimpl->con_) {
        if (!pimpl->serial_) {
            pimpl->serial_ = std::make_unique<SerialCtrl>();
        }
        pimpl->con_ = pimpl->serial_.get();
    }
    pimpl->tavo_.setConnection(pimpl->con_);
    pimpl->stop_unanswered_ = false;
    if (!pimpl->tavo_.connect(device, baudrate)) {
        pimpl->error_message_ = pimpl->tavo_.what();
        return false;
    }
    SensorParameter p;
    if (!pimpl->tavo_.loadParameter(p)) {
        pimpl->error_message_ = pimpl->tavo_.what();
        return false;
    }
    pimpl->parameter_ = p;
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
        pimpl->con_->disconnect();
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
    const int rpm = pimpl->parameter_.scan_rpm;
    return (rpm <= 0) ? 1 : 60000 / rpm;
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
    if (pimpl->capture_ != &pimpl->manual_capture_) {
        // A continuous request that cannot be built fails here, before a
        // thread is started for it; an unsupported model is the capture
        // thread's failure (capture() keeps returning 0).
        const std::string error = pimpl->settingsError();
        if (!error.empty() && error != "This pyx is not support intensity capture.") {
            pimpl->error_message_ = error;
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
        pimpl->error_message_ = "please call setCaptureMode(IntensityCapture).";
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
        pimpl->error_message_ = tavo.what();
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
        pimpl->error_message_ = tavo.what();
    }
    if (!tavo.setTimestampMode(false)) {
        pimpl->error_message_ = tavo.what();
        return false;
    }
    return true;
}

bool PyxCtrl::switchLaser(bool on) {
    stopCapture();
    if (!pimpl->tavo_.laserOn(on, true)) {
        pimpl->error_message_ = pimpl->tavo_.what();
        return false;
    }
    return true;
}

double PyxCtrl::stepToRadian(int step) const {
    const SensorParameter& p = pimpl->parameter_;
    return (static_cast<double>(step) - p.front_step) * 2.0 * kPi / p.steps_per_revolution;
}

int PyxCtrl::radianToStep(double radian) const {
    const SensorParameter& p = pimpl->parameter_;
    // truncateToInt saturates (and gives 0 for NaN), and the sum is taken in
    // 64 bits, so no angle overflows anything.
    long long step = truncateToInt(p.steps_per_revolution * radian / (2.0 * kPi));
    step += p.front_step;
    if (step > p.last_step) {
        step = p.last_step;
    }
    if (step < 0) {
        step = 0;
    }
    return static_cast<int>(step);
}

void PyxCtrl::setParameter(const SensorParameter& parameter) {
    pimpl->parameter_ = parameter;
    pimpl->range_first_ = parameter.first_step;
    pimpl->range_last_ = parameter.last_step;
}

SensorParameter PyxCtrl::parameter() const {
    return pimpl->parameter_;
}

void PyxCtrl::stopCapture() {
    bool active = false;
    {
        LockGuard guard(pimpl->mutex_);
        active = pimpl->thread_active_;
    }
    if (active) {
        // Only the send: the capture thread reads the stop's echo. Sending
        // with the lock held keeps the "QT" behind the stream's request.
        LockGuard guard(pimpl->send_lock_);
        pimpl->stop_requested_ = true;
        if (pimpl->request_sent_) {
            pimpl->tavo_.send("QT\r", 3);
        }
    }
    pimpl->capture_thread_.wait();
    if (pimpl->capture_mode_ == ManualCapture || !isConnected() || pimpl->stop_unanswered_) {
        return;
    }
    TavoHandler& tavo = pimpl->tavo_;
    const bool streaming = tavo.isStreaming();
    tavo.laserOn(false, false);
    if (!streaming) {
        return;
    }
    // The handler still counts a stream (one that ended by its count or by
    // silence), so laserOn() only wrote "QT". No capture thread is left to
    // read the reply: read it here, or the next exchange would meet it.
    std::vector<long> rest;
    const long deadline = ticks() + kStopGraceMsec;
    while (tavo.isStreaming() && ticks() < deadline) {
        const long before = ticks();
        const CaptureType t = tavo.receiveCaptureData(rest, nullptr, nullptr, nullptr);
        // TypeUnknown also ends the rest of a damaged reply (its empty line);
        // only one that took the whole echo wait is silence.
        if (t == TypeUnknown && tavo.isStreaming() && ticks() - before >= kSilenceMsec) {
            pimpl->stop_unanswered_ = true;
            break;
        }
    }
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
        pimpl->error_message_ = pimpl->tavo_.what();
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
        if (!pimpl->scan_arrived_.wait(pimpl->mutex_, static_cast<int>(left))) {
            // A wait that timed out leaves the waiting flag set; clear it so
            // that the next wait really waits.
            pimpl->scan_arrived_.wakeOne();
        }
    }
}

}  // namespace vlo
