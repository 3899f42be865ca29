#ifndef VLO_PYX_CTRL_PRIVATE_H
#define VLO_PYX_CTRL_PRIVATE_H

// The controller's state, shared by PyxCtrl and its capture strategies only;
// not part of the interface.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connections/MeteredConnection.h"
#include "connections/SerialCtrl.h"
#include "scan/ScanFailure.h"
#include "scan/ScanGeometry.h"
#include "sensor/PyxCtrl.h"
#include "sensor/RawAutoCapture.h"
#include "sensor/RawIntensityCapture.h"
#include "sensor/RawManualCapture.h"
#include "sensor/SensorParameter.h"
#include "sensor/TavoHandler.h"
#include "system/qt/ConditionVariable.h"
#include "system/qt/Lock.h"
#include "system/qt/Thread.h"

namespace vlo {

// One received scan, as queued by the capture thread.
struct ScanData {
    std::vector<long> ranges;  // indexed by step
    long timestamp = -1;       // sensor time [ms]; -1 when unset
};

struct PyxCtrl::pImpl {
    explicit pImpl(PyxCtrl* parent);

    // The reader side of both continuous strategies: starts the stream when
    // none runs and the queue is empty, else takes the oldest scan. Caller
    // holds mutex_.
    int takeScanLocked(std::vector<long>& ranges, long& timestamp);

    // The continuous strategies' remaining scans: 100 for a stream without
    // a count, else the scans still to come. Takes mutex_.
    int remainingStreamTimes();

    // Why the current settings cannot make the strategy's request; empty when
    // they can. Checks only the fields the request carries.
    std::string settingsError() const;

    // Empties the queue and the intensity buffer.
    void clearScans();

    static int captureThread(void* self);
    // The stream itself; ended is set when it already marked the stream as
    // ended (with mutex_ held, together with its last scan).
    int stream(bool& ended);
    bool stopRequested();

    // What a stream knows about its replies.
    struct StreamState {
        int limit = 0;         // silence limit [ms]
        bool counted = false;  // the request asked for a number of scans
        bool acked = false;    // a reply of this request has arrived
        int expected = 0;      // replies of a counted stream still to come
        int acks = 0;          // acknowledgements of the request
        long last_good = 0;    // [ticks] of the last good scan, or of the request
    };
    // The stream's request on the wire: 1 sent, 0 stopped before it went out,
    // -1 failed (thread_error_ says why).
    int sendRequest(const std::string& request);
    // Builds the request of the current capture mode into request and sends
    // it; the result as sendRequest()'s (-1 too when it cannot be built).
    int startStream(std::string& request);
    // Hands a good scan (ranges and timestamp, both taken) to the readers, the
    // oldest dropped beyond the buffer depth; remain and total as the handler
    // gave them. True when it was the last scan of a counted stream, which
    // then counts as ended. Takes mutex_.
    bool storeScan(std::vector<long>& ranges, long& timestamp, int remain, int total);
    // After a reply that brought no scan (t, remain as the handler gave
    // them): true when the stream goes on.
    bool goesOnWithoutScan(StreamState& s, CaptureType t, int remain, const std::string& request);
    // The capture thread's failure, for what() and failureReason() to take
    // over. Takes mutex_.
    void setThreadError(ScanFailure::Reason reason, const std::string& text);
    // The caller's failure: the text of what() and its reason.
    void fail(ScanFailure::Reason reason, const std::string& text);
    // The protocol handler's last failure, as it gives it.
    void failAsHandler();
    // The failure of the capture thread, once it left one. Caller's thread.
    void takeThreadFailure();
    // Why a reply that brought no scan was refused: a refusal of the
    // request, or damage.
    ScanFailure::Reason replyFaultReason() const;

    // [ms] a stream with these frame skips waits for the sensor at most.
    int silenceLimitMsec(int skips) const;

    // After the capture thread has ended: the answer to the stop that the
    // thread did not read. Caller's thread.
    void readStopAnswer();

    // Caller's thread only. The capture thread leaves its failures in
    // thread_error_, which what() takes over.
    mutable std::string error_message_ = "no error.";
    mutable ScanFailure::Reason reason_ = ScanFailure::None;  // the kind of error_message_
    PyxCtrl* parent_;
    Connection* con_ = nullptr;
    std::unique_ptr<SerialCtrl> serial_;
    TavoHandler tavo_;
    SensorParameter parameter_;
    ScanGeometry geometry_;  // of parameter_, set with it
    std::string model_name_;
    long timestamp_offset_ = 0;
    CaptureMode capture_mode_ = ManualCapture;
    RawManualCapture manual_capture_;
    RawAutoCapture auto_capture_;
    RawIntensityCapture intensity_capture_;
    // Changed only while no stream runs.
    Capture* capture_;

    // The settings of the next request. Written by the caller only while no
    // stream runs (every setter stops it first), read by the capture thread.
    int range_first_ = 0;
    int range_last_ = 0;
    int line_group_ = 1;
    int frame_skips_ = 0;
    int capture_times_ = 0;
    // The silence limit of the stream that runs [ms]; set before it starts.
    int stream_limit_ = 0;

    // The last stop went unanswered (the line is silent): a further stop
    // does not wait for its reply again. Caller's thread only; cleared by
    // every new stream and connect.
    bool stop_unanswered_ = false;

    // Guards scans_, intensity_, remain_times_, the strategies' buffer
    // depths, thread_active_, thread_failed_, thread_error_, thread_reason_
    // and scan_arrived_.
    Lock mutex_;
    // Woken when a scan is queued and when the stream ends.
    ConditionVariable scan_arrived_;
    std::deque<ScanData> scans_;
    std::vector<long> intensity_;  // of the scan last taken in IntensityCapture
    int remain_times_ = 0;
    // From the start of a stream until its thread function has finished.
    bool thread_active_ = false;
    // A failure of the capture thread not yet taken over by what() (its
    // text may be empty: an interrupt changes only the reason).
    mutable bool thread_failed_ = false;
    mutable std::string thread_error_;
    mutable ScanFailure::Reason thread_reason_ = ScanFailure::None;

    // Guards stop_requested_ and request_sent_, and orders the stream's
    // request before a stop's "QT" on the wire: both are sent with it held.
    Lock send_lock_;
    bool stop_requested_ = false;
    bool request_sent_ = false;

    // Good scans dropped because the reader fell behind (the capture thread
    // counts, any thread reads); interrupt() asked every wait to end. Both
    // reset by connect().
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<bool> interrupted_{false};
    std::atomic<long> interrupt_deadline_{-1};  // [ticks] set by interrupt()

    // [ticks] the reads after a stop end at: its grace, or the interrupt's.
    long graceEnd() const;

    // Puts a meter, counted from zero, between the handler and con_ (a new
    // one when con_ is another connection than the last one's). Caller's
    // thread, no stream running.
    void meterConnection();
    // con_ through its meter when it has one, so the meter knows the line
    // was closed; con_ itself otherwise.
    Connection* lineConnection();
    // Between the handler and con_: what crosses the line. Replaced only by
    // meterConnection(); meter_lock_ guards the pointer, for linkStats() on
    // any thread (the meter locks its own counts).
    mutable std::mutex meter_lock_;
    std::unique_ptr<MeteredConnection> meter_;
    Connection* metered_ = nullptr;  // the connection under meter_

    // Last, so that it is joined before anything it uses goes away.
    Thread capture_thread_;
};

}  // namespace vlo

#endif
