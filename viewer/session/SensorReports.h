#ifndef PYX_VIEWER_SENSOR_REPORTS_H
#define PYX_VIEWER_SENSOR_REPORTS_H

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <vector>

#include "scan/ScanFailure.h"
#include "scan/ScanGeometry.h"
#include "sensor/CaptureMode.h"
#include "sensor/CaptureSettings.h"
#include "sensor/SensorParameter.h"

// The values the sensor worker sends the window: copies, never shared. Each
// is delivered by a queued signal (see SensorWorker.h); the scans themselves
// go to the worker's sinks as shared, immutable values (scan/Scan.h).

// What the sensor's state is after a connect, a settings change or a
// capture: enough for the window to draw and to show the truth.
struct SensorState {
    bool connected = false;  // the controller's isConnected() after the flow
    vlo::CaptureMode mode = vlo::ManualCapture;
    vlo::SensorParameter parameter;
    // What the scans look like: the parameters with the minimum distance
    // read at the connect. The view and the table take the angles and the
    // limits from it.
    vlo::ScanGeometry geometry;
    int scan_period_msec = 100;  // scanPeriodMsec()
    int min_distance = 0;        // minDistance() [mm]
    // The capture range and settings cannot be requested from this sensor
    // (outside its steps, first after last): why, for the user; empty when
    // they can. Nothing is captured while this is set.
    QString unusable_settings;
};

// The outcome of a connect with its flow (open, link setup, parameters, the
// capture settings, the timestamp sync).
struct ConnectReport {
    bool ok = false;
    QString device;
    // Why the connect failed, for the user (the library's text, the system's
    // reason and a hint); empty on success.
    QString reason;
    SensorState state;
    // The worker made the default settings from the sensor's range (no
    // settings were given): they are in settings.
    bool made_defaults = false;
    vlo::CaptureSettings settings;
};

// How a capture goes on (SensorWorker::requestCapture()): sent while it
// runs, at most every few hundred milliseconds, and once when it ends. The
// scans are not in it: they go to the worker's sinks.
struct CaptureReport {
    enum Kind {
        Going,     // still capturing
        Finished,  // a counted capture is complete
        Failed,    // the capture cannot go on (reason); still connected
        Lost,      // the sensor went away or stopped answering (reason); disconnected
        Refused,   // the sensor never started scanning (reason); disconnected
        Ended,     // PlayMode: the recording has no further capture call
    };
    Kind kind = Going;
    unsigned long generation = 0;  // of the request (SensorWorker::requestCapture())
    int remaining = -1;            // remainingCaptureTimes() of a counted capture, -1 otherwise
    int scans = 0;                 // good scans since the last connect or settings change
    QString reason;                // with Failed, Lost and Refused
    // Why, as a code (None with Going, Finished and Ended).
    vlo::ScanFailure::Reason failure = vlo::ScanFailure::None;
    long replay_position = -1;  // PlayMode: recorded tick [ms] reached, -1 otherwise
};

// The sensor's version lines and parameters, for the device information.
struct DeviceReport {
    bool connected = false;
    QStringList version_lines;  // empty when they could not be read
    QString version_failure;    // why not; empty when they were read
    vlo::SensorParameter parameter;
};

// A recording of the session (SensorWorker::requestRecording()) began,
// ended, or could not begin or go on.
struct RecordingReport {
    // The sensor's exchange goes to the folder's logs from now on.
    bool recording = false;
    QString folder;  // of the recording that began or ended
    // Why the recording did not begin, or ended before it was asked to (the
    // sensor was lost, a log could not be written); empty when it did as
    // asked.
    QString reason;
};

Q_DECLARE_METATYPE(SensorState)
Q_DECLARE_METATYPE(ConnectReport)
Q_DECLARE_METATYPE(CaptureReport)
Q_DECLARE_METATYPE(DeviceReport)
Q_DECLARE_METATYPE(RecordingReport)

#endif
