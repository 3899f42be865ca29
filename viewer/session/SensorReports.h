#ifndef PYX_VIEWER_SENSOR_REPORTS_H
#define PYX_VIEWER_SENSOR_REPORTS_H

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <vector>

#include "sensor/CaptureMode.h"
#include "sensor/CaptureSettings.h"
#include "sensor/ReplyCounters.h"
#include "sensor/SensorParameter.h"

// The values the sensor worker sends the window: copies, never shared. Each
// is delivered by a queued signal (see SensorWorker.h).

// What the sensor's state is after a connect, a settings change or a
// capture: enough for the window to draw and to show the truth.
struct SensorState {
    bool connected = false;  // the controller's isConnected() after the flow
    vlo::CaptureMode mode = vlo::ManualCapture;
    vlo::SensorParameter parameter;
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

// The outcome of one capture request: a scan when n > 0, and how the
// capture goes on.
struct ScanReport {
    enum Kind {
        Going,     // keep asking
        Finished,  // a counted capture is complete: stop asking
        Failed,    // the capture cannot go on (reason); still connected
        Lost,      // the sensor went away or stopped answering (reason); disconnected
        Refused,   // the sensor never started scanning (reason); disconnected
        Ended,     // PlayMode: the recording has no further capture call
    };
    Kind kind = Going;
    unsigned long generation = 0;  // of the request (SensorWorker::requestScan())
    int n = 0;                     // capture()'s result: > 0 a scan of n steps
    std::vector<long> ranges;      // [mm], by step
    std::vector<long> intensities;
    long timestamp = 0;           // [ms], valid with a scan
    bool intensity = false;       // captured with intensity
    int remaining = -1;           // remainingCaptureTimes() of a counted capture, -1 otherwise
    int scans = 0;                // good scans since the last connect or settings change
    QString reason;               // with Failed, Lost and Refused
    vlo::ReplyCounters counters;  // since the last connect
    long replay_position = -1;    // PlayMode: recorded tick [ms] reached, -1 otherwise
};

// The sensor's version lines and parameters, for the device information.
struct DeviceReport {
    bool connected = false;
    QStringList version_lines;  // empty when they could not be read
    QString version_failure;    // why not; empty when they were read
    vlo::SensorParameter parameter;
};

Q_DECLARE_METATYPE(SensorState)
Q_DECLARE_METATYPE(ConnectReport)
Q_DECLARE_METATYPE(ScanReport)
Q_DECLARE_METATYPE(DeviceReport)

#endif
