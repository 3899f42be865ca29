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
class mPyxCtrl;
}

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
// queued signal named with it, carrying copies of every value (scans as
// vectors, texts, counters): nothing mutable is shared with the window.
//
// A capture request stands for one tick of the window's capture timer. The
// window asks for the next one only once the report of the last one has
// come back, so a slow line never builds a backlog.
//
// What a capture report says (ScanReport::Kind):
//   - Lost: the line went away (a hang-up, the device unplugged), a stream
//     ended on its own, or no good scan came for 700 ms (three times the
//     time between two scans when that is longer): the sensor has been
//     disconnected, after the report went out. A hang-up shows one capture
//     tick later; the silence limit does not apply in PlayMode, where only
//     the recording decides.
//   - Refused: as Lost, before the first scan of the stream (a model that
//     cannot do what was asked, a refused request).
//   - Failed: the request cannot be built; still connected, nothing more is
//     asked until the next settings.
//   - Ended: PlayMode, the recording has no further capture call.
// After any of these, and after the last scan of a counted capture
// (finished), capture requests report Nothing until the next connect or
// settings.
//
// Threads: construction, the request*() calls, shutdown() and destruction
// on the window's (GUI) thread; probingRate() and mode() from any thread.
// The signals are emitted on the worker's thread.
class SensorWorker : public QObject {
    Q_OBJECT

public:
    // monitor_arguments: the program name and the monitor option
    // (ViewerOptions::monitorArguments()): the controller sets the process's
    // monitor mode from them. intensity: every connect and settings change
    // selects IntensityCapture ("-i"). Starts the thread.
    SensorWorker(const std::vector<std::string>& monitor_arguments, bool intensity);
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
    // One capture tick; generation is handed back in the report.
    // scanCaptured().
    void requestScan(unsigned long generation);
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

    // For tests: runs fn with the controller on the worker's thread, after
    // the requests before it, and waits for it. Not for the window's own
    // paths (the window never waits on the line).
    void runOnSensorThread(const std::function<void(vlo::mPyxCtrl&)>& fn);

signals:
    void connectFinished(const ConnectReport& report);
    void settingsApplied(const SensorState& state);
    void scanCaptured(const ScanReport& report);
    void disconnected();
    void deviceInfo(const DeviceReport& report);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
