#ifndef VLO_M_PYX_CTRL_H
#define VLO_M_PYX_CTRL_H

#include <memory>
#include <string>
#include <vector>

#include "sensor/RangeSensor.h"
#include "sensor/ReplyCounters.h"

namespace vlo {

class Connection;
class MonitorDataHandler;
class PyxCtrlForRecord;

// The sensor the application holds: the controller with the monitor stack
// that the command line asks for.
//
// The constructor fixes the origin of ticks() (if nothing asked for the time
// before), so the ticks of a recording and of its replay both count from the
// program's start. It reads the monitor options (MonitorModeSelector), then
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
// <name>: <reason>". Nothing is ever written through a link.
//
// Every operation is forwarded to the controller. In RecordMode and PlayMode
// each capture() and captureWithIntensity() first takes a bool record (so in
// PlayMode it does not reach the controller before its recorded tick), and
// syncTimestamp() records, or replays, the host ticks and the delay it used.
// A replay follows the recorded calls: it reproduces the run only as long as
// the caller makes the same calls in the same order.
//
// Threads: called from the GUI thread, except connect(), which in PlayMode
// may run on the window's connect thread (never at the same time as another
// call). Adds no lock of its own.
class mPyxCtrl : public RangeSensor {
public:
    // argv: argc entries (argv[0], the program name, is not looked at).
    mPyxCtrl(int argc, const char* const* argv);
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
    void stopCapture();
    bool readVersionLines(std::vector<std::string>& lines);

    // The real connection under the monitored one, for tests and diagnostics.
    Connection* realConnection();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
