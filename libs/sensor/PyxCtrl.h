#ifndef VLO_PYX_CTRL_H
#define VLO_PYX_CTRL_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinates/Coordinate.h"
#include "scan/LinkStats.h"
#include "scan/ScanFailure.h"
#include "scan/ScanGeometry.h"
#include "sensor/RangeSensor.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

// The sensor controller: a RangeSensor that drives a PYX sensor over the TAVO
// 2.0 protocol.
//
// It owns its protocol handler and, when no connection is set on it, a serial
// port of its own; a connection given with setConnection() is borrowed. Scans
// are captured by one strategy per CaptureMode: ManualCapture sends one "GD"
// request per capture() and reads the reply at once; AutoCapture and
// IntensityCapture stream ("MD", or "ME" / "MD" with the intensity flag by
// model) on a capture thread that decodes every reply into a small bounded
// queue, from which capture() takes the oldest scan. A reader that falls
// behind loses the oldest scans; memory never grows with a slow reader.
//
// Only replies that check out become scans (TavoHandler::receiveCaptureData()
// lists the checks): a damaged reply costs its own scan, in every mode and at
// any place in a stream, and the stream goes on. replyCounters() tells what
// was received and lost.
//
// Every wait has a bound. A stream ends when the sensor stays silent, or
// sends no good scan, for silenceLimitMsec(); a single scan waits as long for
// its reply. A stop ends the capture thread within about 1.5 s whatever the
// sensor does; interrupt() ends every wait within about 0.4 s.
//
// Threads: every public operation is called from one thread at a time (the
// caller's thread), except replyCounters(), linkStats(), interrupt() and
// probingRate(), which any thread may call at any time. The capture thread runs only in the
// continuous modes, from the capture() that finds no stream and no buffered
// scan until the stream ends; while it runs it is the only reader of the connection. Every
// operation that talks to the sensor, and every setting, stops the stream
// first (stopCapture()), so changed settings always go out in a fresh
// request. The scan lock guards the queue, the remaining count and the
// stream's state; scanStoredHook() runs on the capture thread with it held,
// right before the scan is queued, and may release it for a wait through
// waitWithoutScanLock().
//
// Requests are built only from values that fit their fields (range 0-9999,
// cluster 0-99, skips 0-9, count 0-99); out-of-field settings are stored as
// given, and the capture then fails with a what() text that names the field,
// without anything going on the wire.
//
// The virtual slot order is fixed (Coordinate's slots first, then
// scanStoredHook(), then the RangeSensor operations): subclasses and recorded
// logs rely on it.
class PyxCtrl : public Coordinate, public RangeSensor {
public:
    // A root frame, ManualCapture, range 0-0, cluster 1, no skips, endless,
    // buffer depth 1, no connection.
    PyxCtrl();
    // Ends a running stream (as stopCapture() does, without waiting longer
    // than the stream's own reply timeouts) and joins the capture thread.
    // A connection given with setConnection() is not closed or destroyed.
    ~PyxCtrl() override;
    PyxCtrl(const PyxCtrl&) = delete;
    PyxCtrl& operator=(const PyxCtrl&) = delete;

    // Called on the capture thread, with the scan lock held, right before
    // each scan is queued: the scan is queued (and can be taken) once the
    // hook has returned, so a hook that waits for a moment (a replay's
    // recorded one) holds the scan back until then. A wait of any length
    // goes through waitWithoutScanLock(), so that the caller's thread is
    // not held up meanwhile. Does nothing here; must not call back into this
    // controller.
    virtual void scanStoredHook();

    // RangeSensor
    const char* what() const override;
    bool connect(const char* device, long baudrate) override;
    void setConnection(Connection* con) override;
    Connection* connection() override;
    void disconnect() override;
    bool isConnected() const override;
    int minDistance() const override;
    int maxDistance() const override;
    int scanStepCount() const override;
    int scanPeriodMsec() const override;
    void setCaptureMode(CaptureMode mode) override;
    CaptureMode captureMode() const override;
    // In IntensityCapture both arrays are indexed by step (see
    // captureWithIntensity()); the ranges then hold distances only. With
    // parameters that leave no scan to request (parameterProblem()) -1 at
    // once, with that reason in what(), and nothing is sent.
    int capture(std::vector<long>& data, long* timestamp = nullptr) override;
    // intensity gets one value per step, laid out like data: 0 below the
    // range's first step and wherever the distance is below minDistance().
    int captureWithIntensity(std::vector<long>& data, std::vector<long>& intensity,
                             long* timestamp = nullptr) override;
    // The kind of the failure that what() describes, set with its text, for
    // callers that act on it (the codes of ScanFailure):
    //   connect():  PortNotFound, PortDenied, PortBusy, PortNotSerial (the
    //               own serial port, or one given with setConnection(), did
    //               not open: its systemReason() says more), PortFailed (any
    //               other connection that did not open), NoSensor,
    //               ProtocolRefused, ParametersBad, LinkLost;
    //   capture():  SettingsRefused (a setting outside its field),
    //               NotSupported (the model has no intensity capture),
    //               RequestRefused (the sensor refused the request),
    //               SensorSilent (no reply, or no good scan, within
    //               silenceLimitMsec()), Interrupted (interrupt() ended the
    //               stream; what() keeps its text), LinkLost (a send failed);
    //   Other for the rest: a damaged reply (the stream goes on), a failed
    //   exchange of another command.
    // The controller never asks the connection whether it is still there
    // (in record and replay that would be a logged call of its own): a line
    // that went away during a stream reads as SensorSilent here; a caller
    // that can ask (isConnected()) tells the two apart. None before the
    // first failure; a success never resets it, as it leaves what().
    ScanFailure::Reason failureReason() const;
    // The reason and the text together.
    ScanFailure failure() const;

    // The geometry of the scans, from parameter() (scanGeometryOf()).
    ScanGeometry geometry() const;

    // Stops the stream first. TM0, TM1, TM2; the offset changes only when
    // TM1 answered.
    bool syncTimestamp(long ticks, int* delay_out = nullptr,
                       const int* delay_in = nullptr) override;
    // Stops the stream first, then sends "BM" or "QT" unconditionally.
    bool switchLaser(bool on) override;
    double stepToRadian(int step) const override;
    int radianToStep(double radian) const override;
    void setParameter(const SensorParameter& parameter) override;
    SensorParameter parameter() const override;

    // Ends a continuous capture: "QT" to a running stream (its reply is read
    // by the capture thread), then waits for the thread to end, which it does
    // at the QT echo, or at the latest 1.5 s after the stop, whatever the
    // sensor sends (at once after interrupt()). A stop that went unanswered
    // is not waited for again until the next stream or connect. Buffered
    // scans stay.
    void stopCapture();

    // Each stops the stream, empties the queue and stores the value(s); they
    // take effect with the next request. Nothing is sent.
    void setCaptureRange(int first, int last);  // steps
    void setLineGroup(int n);                   // cluster count; 0 counts as 1
    void setFrameSkips(int n);
    void setCaptureTimes(int n);  // scans per request; 0 = endless

    // Scans still to come in a counted stream, as the sensor last reported
    // (a damaged reply counts: 0 once the last reply arrived, damaged or
    // not); 100 for an endless stream; 0 in ManualCapture.
    int remainingCaptureTimes();

    // What the scan requests brought since the last connect(): replies
    // received, rejected by fault, and good scans dropped because the reader
    // fell behind (the queue was full). A snapshot; any thread, also while
    // the capture thread runs.
    ReplyCounters replyCounters() const;

    // The link since the last connect(): the reply counters, the probes and
    // line-speed changes of the link setup, and what crossed the line (bytes
    // each way, request to first byte and to whole reply, the longest
    // silence while a reply was owed), measured between the protocol handler
    // and the connection, so in a replay the bytes are the recorded ones.
    // sensor_id empty and scans 0: the capture loop fills them in. All zero
    // (latencies -1) before the first connect(). Any thread, as
    // replyCounters(); never a call on the connection.
    LinkStats linkStats() const;

    // The longest the sensor may stay silent, or send no good scan, before a
    // stream counts as dead [ms]; also the wait for a single scan's reply:
    // twice the time between two delivered scans (60000 / scan_rpm, times
    // the frame skips plus one; no skips for single scans) plus 1800 ms, at
    // most 60000. 2000 for a 600 rpm sensor without skips.
    int silenceLimitMsec() const;

    // Makes every wait on the sensor end within about 400 ms, now and until
    // the next connect(), so that a program can shut down at once (Ctrl-C)
    // whatever the sensor does: a sensor that answers the stop in that time
    // is left clean; later operations send nothing and fail as on a silent
    // line. Any thread.
    void interrupt();

    // The rate [bit/s] that a connect() in progress is probing now; 0 while
    // none runs. Any thread, also while connect() runs on another.
    long probingRate() const;

    // Scans the queue keeps beyond the newest (continuous modes; negative
    // counts as 0). Right after a store the queue holds at most n + 1 scans.
    void setBufferDepth(int n);

    // "VV": appends the sensor's version lines to lines. Stops the stream
    // first.
    bool readVersionLines(std::vector<std::string>& lines);

    // Waits for a continuous capture: returns 1 as soon as a scan waits in
    // the queue, -1 when none does and no stream runs (it ended, failed, or
    // was never started: capture() starts one), 0 when msec [ms] passed
    // first (negative waits without limit). One caller thread at a time.
    int waitForScan(int msec);

protected:
    // For scanStoredHook() only: runs wait with the scan lock released, then
    // takes the lock again before the hook goes on. The queue and the
    // settings may change meanwhile (the caller's thread takes scans, or
    // stops the stream); the scan of this hook is queued after it. Called
    // from anywhere else, it just runs wait.
    void waitWithoutScanLock(const std::function<void()>& wait);

private:
    friend class Capture;
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
