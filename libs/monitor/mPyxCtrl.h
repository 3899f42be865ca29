#ifndef VLO_M_PYX_CTRL_H
#define VLO_M_PYX_CTRL_H

#include <memory>
#include <string>
#include <vector>

#include "scan/LinkStats.h"
#include "scan/ScanFailure.h"
#include "scan/ScanGeometry.h"
#include "sensor/RangeSensor.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

class Connection;
class MonitorDataHandler;
class PyxCtrlForRecord;
struct MonitorSetup;

// The sensor the application holds: the controller with the monitor stack
// that the command line asks for.
//
// The constructor fixes the origin of ticks() (if nothing asked for the time
// before), so the ticks of a recording and of its replay both count from the
// program's start. It reads the monitor options (MonitorModeSelector, or the
// MonitorSetup it is given), then
// builds a PyxCtrlForRecord, a real connection (a serial port; a TCP/IP
// connection in SimulationMode; neither is opened here), an mConnection
// around it attached to the controller, and two logs, "mPyxCtrl_N.log" for
// this object and "mPyxCtrl_thread_N.log" for the capture thread. In
// RecordMode both are created (truncated) at once; the connection's log
// follows at the first connect. In PlayMode the three are read back and the
// device is never opened.
//
// In RecordMode a log that cannot be created (a symbolic link or no regular
// file under its name, no permission: see RecordHandler.h) is reported on
// standard error at once, and the recording is not started: every connect()
// fails without touching the device, and what() answers "open log file:
// <name>: <reason>". Nothing is ever written through a link. In PlayMode a
// log of this object that cannot be opened (missing, unreadable, no regular
// file) fails every connect() the same way: a replay without it would
// follow nothing.
//
// Every operation is forwarded to the controller. In RecordMode and PlayMode
// each capture() and captureWithIntensity() first takes a bool record (so in
// PlayMode it does not reach the controller before its recorded tick), and
// syncTimestamp() records, or replays, the host ticks and the delay it used.
// A replay follows the recorded calls: it reproduces the run only as long as
// the caller makes the same calls in the same order.
//
// Threads: every operation is called from one thread at a time (the
// application's sensor thread), except replyCounters(), linkStats(), interrupt(),
// probingRate(), replayPosition() and replayEnded(), which any thread may
// call at any time. Adds no lock of its own.
class mPyxCtrl : public RangeSensor {
public:
    // argv: argc entries (argv[0], the program name, is not looked at). The
    // process-wide setup: the mode of MonitorModeSelector (which reads
    // argv), the names of LogNameRegistry::object() in the current
    // directory, the clock of PlaybackScheduler::object().
    mPyxCtrl(int argc, const char* const* argv);
    // One sensor among several: its mode, log folder, names and replay clock
    // from setup (MonitorSetup.h); MonitorModeSelector is neither read nor
    // set. In SimulationMode the simulated devices are still the
    // process-wide SimulatedDeviceRegistry's.
    explicit mPyxCtrl(const MonitorSetup& setup);
    // Ends a replay in progress (PlayMode), then destroys the controller
    // (which joins its capture thread), the monitored connection, the real
    // connection and the log, in that order. Recordings are complete once
    // this has run.
    ~mPyxCtrl() override;
    mPyxCtrl(const mPyxCtrl&) = delete;
    mPyxCtrl& operator=(const mPyxCtrl&) = delete;

    const char* what() const override;
    // In SimulationMode a registered simulated device is started first.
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
    int capture(std::vector<long>& data, long* timestamp = nullptr) override;
    int captureWithIntensity(std::vector<long>& data, std::vector<long>& intensity,
                             long* timestamp = nullptr) override;
    // The controller is always given a delay (delay_in, or 0 when it is null;
    // in PlayMode the recorded one), so it never measures the round trip; in
    // PlayMode the host ticks are the recorded ones as well.
    bool syncTimestamp(long ticks, int* delay_out = nullptr,
                       const int* delay_in = nullptr) override;
    bool switchLaser(bool on) override;
    double stepToRadian(int step) const override;
    int radianToStep(double radian) const override;
    void setParameter(const SensorParameter& parameter) override;
    SensorParameter parameter() const override;

    // Forwarded to the controller, never logged.
    void setCaptureRange(int first, int last);
    void setLineGroup(int n);
    void setFrameSkips(int n);
    void setCaptureTimes(int n);
    int remainingCaptureTimes();
    ReplyCounters replyCounters() const;  // any thread, as PyxCtrl's
    // Any thread, as PyxCtrl's, never logged: the meter sits above the
    // monitored connection, so a replay counts the recorded bytes.
    LinkStats linkStats() const;
    void stopCapture();
    bool readVersionLines(std::vector<std::string>& lines);
    // As PyxCtrl's; never logged.
    int silenceLimitMsec() const;
    // PlayMode: the calls replay a recording. Any thread.
    bool replays() const;
    // As PyxCtrl's: 1 a scan waits, -1 no stream runs and none waits, 0 msec
    // [ms] passed first. Never logged.
    int waitForScan(int msec);
    // Any thread, as PyxCtrl's: every wait on the sensor ends within about
    // 400 ms, and later operations send nothing, until the next connect().
    void interrupt();
    // Any thread: the rate [bit/s] a connect() in progress probes now; 0
    // while none runs.
    long probingRate() const;

    // Why the last failed connect() could not open the serial port, in the
    // system's words (SerialCtrl::systemReason(): "No such file or
    // directory", "Permission denied", "held by another program", ...).
    // Empty after a successful connect, after failures of another kind, with
    // the TCP/IP connection of SimulationMode and in PlayMode (no device is
    // opened). what() keeps "open failed: <device>" alone.
    std::string systemReason() const;

    // The kind of the failure that what() describes, as PyxCtrl's, never
    // logged: Other when a log could not be opened (what() "open log file:
    // ..."), NotImplemented for a connect in SimulationMode without a
    // simulated device (what() "Not implemented."); a port that did not
    // open gives the kind of systemReason() (PortNotFound, PortDenied,
    // PortBusy, PortNotSerial, else PortFailed).
    ScanFailure::Reason failureReason() const;
    ScanFailure failure() const;
    // The controller's, from parameter(). Never logged.
    ScanGeometry geometry() const;

    // PlayMode: the recorded tick [ms] of this object's record replayed last
    // (of a capture call or the sync): how far into the recording the replay
    // has come. -1 before the first and in the other modes. Any thread.
    long replayPosition() const;
    // PlayMode: this object's log ended cleanly after the record replayed
    // last, so the recording holds no further capture call, or a log of the
    // run was found cut short (a killed recording): the replay has reached
    // its end. False in the other modes, and while a damaged record still
    // lies ahead (its capture call meets the mismatch). Any thread.
    bool replayEnded() const;

    // RecordMode: why the recording is incomplete, "write log file: NAME:
    // REASON" for the first of its logs whose write failed (a full disk);
    // empty while every log was written, and in the other modes. Flushes
    // the logs to find out. Any thread.
    std::string recordingFailure() const;

    // The real connection under the monitored one, for tests and diagnostics.
    Connection* realConnection();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
