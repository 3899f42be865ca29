#ifndef PYX_VIEWER_SENSOR_WORKER_H
#define PYX_VIEWER_SENSOR_WORKER_H

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/MonitorMode.h"
#include "sensor/CaptureSettings.h"
#include "session/SensorReports.h"

namespace vlo {
struct MonitorSetup;
class mPyxCtrl;
class ScanSink;
}  // namespace vlo

// The one thread that talks to the sensor. It owns the monitored controller
// (mPyxCtrl) and is its only caller once the window is up: the connect with
// its link probe and the window's connect flow, every capture, the settings
// (each stops a stream), the version lines, the disconnect. So a slow,
// silent or flooding line holds up this thread, never the window's.
//
// The window asks with the request*() calls: each queues one call, and the
// calls run one after another on this thread in the order asked, as the
// window made them itself before, so that a recording and its replay see
// the same calls in the same order. The outcome of each comes back as the
// queued signal named with it, carrying copies of every value (texts,
// states): nothing mutable is shared with the window.
//
// The scans are pushed, not asked for: requestCapture() starts a capture
// that runs on this thread until it ends or the next connect, settings or
// disconnect. Each scan goes to every sink (addSink()) as soon as the
// controller has stored it, as a shared, immutable vlo::Scan. The capture
// rules are CaptureLoop's (sensor/CaptureLoop.h), stepped from this thread's
// event loop: a continuous capture waits on the controller's queue and takes
// each scan as it is stored; single scans are asked for one request after
// another, a scan period apart at the closest. In PlayMode each capture call
// waits for its recorded moment instead, so a replay makes the recorded
// calls. Between two steps the thread takes the next request, so a connect,
// settings or disconnect wait about 50 ms at most for a capture to give way.
//
// How a capture ends (CaptureReport::Kind):
//   - Lost: the line went away (a hang-up, the device unplugged), a stream
//     ended on its own, or no good scan came for 700 ms (three times the
//     time between two scans when that is longer): the sensor has been
//     disconnected, after the report went out. The silence limit does not
//     apply in PlayMode, where only the recording decides.
//   - Refused: as Lost, before the first scan of the stream (a model that
//     cannot do what was asked, a refused request).
//   - Failed: the request cannot be built; still connected, nothing more is
//     captured until the next settings.
//   - Finished: the last scan of a counted capture went out.
//   - Ended: PlayMode, the recording has no further capture call.
// The sinks get the end too (onEnd(), with the reason code), after the
// capture's last scan and a last link stats snapshot.
//
// Threads: construction, the request*() calls, shutdown() and destruction
// on the window's (GUI) thread; probingRate(), mode(), addSink() and
// removeSink() from any thread. The signals are emitted, and the sinks
// called, on the worker's thread.
class SensorWorker : public QObject {
    Q_OBJECT

public:
    // monitor_arguments: the program name and the monitor option
    // (ViewerOptions::monitorArguments()): the controller sets the process's
    // monitor mode from them. intensity: every connect and settings change
    // selects IntensityCapture ("-i"). Starts the thread.
    SensorWorker(const std::vector<std::string>& monitor_arguments, bool intensity);
    // One sensor of several: its controller runs by setup (MonitorSetup.h;
    // the process's monitor mode is neither read nor set), and its scans
    // carry sensor_id (Scan::sensor_id; empty as with the other constructor).
    SensorWorker(const vlo::MonitorSetup& setup, const std::string& sensor_id, bool intensity);
    // shutdown(), then the controller is destroyed (its logs completed).
    ~SensorWorker() override;
    SensorWorker(const SensorWorker&) = delete;
    SensorWorker& operator=(const SensorWorker&) = delete;

    // Connect to device at 115200 bit/s, then the connect flow: the
    // parameters are checked, default settings made when settings is null
    // (copied: the caller keeps it), the capture mode and range set, the
    // minimum distance read, the timestamps synchronised. connectFinished().
    void requestConnect(const QString& device, const vlo::CaptureSettings* settings);
    // The settings from the dialog (reconnect flow): the capture mode and
    // range. settingsApplied().
    void requestSettings(const vlo::CaptureSettings& settings);
    // Starts capturing with the settings applied last, until the capture
    // ends (captureProgress() with a Kind other than Going) or the next
    // connect, settings or disconnect; nothing when the settings cannot be
    // captured with. generation is handed back in the reports.
    void requestCapture(unsigned long generation);
    // disconnected().
    void requestDisconnect();
    // The version lines (read anew, which stops a stream; the next capture
    // starts it again) and the parameters. Not read in RecordMode and
    // PlayMode: the exchange would not belong to the recording. deviceInfo().
    void requestDeviceInfo();

    // Ends the worker at close, whatever the sensor does: the requests not
    // yet started are dropped, every wait on the sensor ends within about
    // 400 ms (the controller's interrupt(); a replay's waits end at the
    // playback scheduler's terminate(), which the caller does first), the
    // sensor is disconnected and the thread ends. Returns once it has (in
    // about 1 s at worst). No request starts after it began (one already
    // running may still report). Idempotent.
    void shutdown();

    // The rate [bit/s] that a connect in progress probes now; 0 while none
    // runs. Any thread.
    long probingRate() const;
    // The process's monitor mode, fixed at construction. Any thread.
    vlo::MonitorMode mode() const;

    // Where the scans go: sink is not owned, must not be null, and must stay
    // alive until it is removed (or the worker is destroyed). Once
    // removeSink() returns, the sink is not called again. See
    // scan/ScanSource.h.
    void addSink(vlo::ScanSink* sink);
    void removeSink(vlo::ScanSink* sink);

    // The name the scans carry from the next capture on (Scan::sensor_id).
    void setSensorId(const std::string& sensor_id);

    // For tests: runs fn with the controller on the worker's thread, after
    // the requests before it, and waits for it. Not for the window's own
    // paths (the window never waits on the line).
    void runOnSensorThread(const std::function<void(vlo::mPyxCtrl&)>& fn);

signals:
    void connectFinished(const ConnectReport& report);
    void settingsApplied(const SensorState& state);
    void captureProgress(const CaptureReport& report);
    void disconnected();
    void deviceInfo(const DeviceReport& report);

private:
    void start();

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
