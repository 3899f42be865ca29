#ifndef PYX_TESTS_WINDOW_CALLS_H
#define PYX_TESTS_WINDOW_CALLS_H

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

#include "MonitorChild.h"
#include "monitor/mPyxCtrl.h"
#include "sensor/CaptureMode.h"
#include "sensor/SensorParameter.h"
#include "system/qt/ticks.h"

// The calls the viewer's main window makes on a connected sensor, in its
// order, for the monitor cases that record or replay them: a replay follows
// the recorded calls one by one, so both sides must make the same ones.
namespace pyxtest {

// The window's settings after the connect: a stream over the sensor's whole
// range, every step, no skips, no end; then `connected_checks` isConnected()
// calls (each is a record of its own), the minimum distance and the time
// stamp synchronisation. Returns the sensor's parameters.
inline vlo::SensorParameter applyWindowSettings(vlo::mPyxCtrl& sensor, int connected_checks) {
    const vlo::SensorParameter p = sensor.parameter();
    sensor.setCaptureMode(vlo::AutoCapture);
    sensor.setCaptureRange(p.first_step, p.last_step);
    sensor.setLineGroup(1);
    sensor.setFrameSkips(0);
    sensor.setCaptureTimes(0);
    for (int i = 0; i < connected_checks; ++i) {
        CHILD_CHECK(sensor.isConnected());
    }
    sensor.minDistance();
    sensor.syncTimestamp(vlo::ticks(), nullptr, nullptr);
    return p;
}

// One capture call per scan period on a timer of app's event loop, `calls`
// times: each call's result n, ranges and time stamp go to on_capture; after
// the last one, on_last runs and the loop ends. Returns when it has.
inline void captureOnTimer(
    QCoreApplication& app, vlo::mPyxCtrl& sensor, int calls,
    const std::function<void(int n, const std::vector<long>& ranges, long timestamp)>& on_capture,
    const std::function<void()>& on_last) {
    QTimer timer;
    timer.setInterval(sensor.scanPeriodMsec());
    int done = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::vector<long> ranges;
        long timestamp = 0;
        const int n = sensor.capture(ranges, &timestamp);
        on_capture(n, ranges, timestamp);
        if (++done == calls) {
            timer.stop();
            on_last();
            app.quit();
        }
    });
    timer.start();
    app.exec();
}

}  // namespace pyxtest

#endif
