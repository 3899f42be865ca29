#ifndef PYX_VIEWER_SENSOR_SNAPSHOT_H
#define PYX_VIEWER_SENSOR_SNAPSHOT_H

#include <memory>

#include "sensor/RangeSensor.h"

// The sensor as the window's thread last heard of it from the sensor
// worker: its parameters, whether it is connected, its capture mode. The
// window's widgets read the sensor through it (the settings dialog's Load,
// the scan view's conversion of ranges into points), so they never touch
// the controller that the worker drives.
//
// The conversions (stepToRadian(), radianToStep(), the distances, the step
// count, the period) are exactly those of the sensor controller for these
// parameters. Everything that would talk to the sensor does nothing and
// fails: connect() false, capture() -1, with what() saying why.
//
// GUI thread only.
class SensorSnapshot : public vlo::RangeSensor {
public:
    // Disconnected, ManualCapture, the controller's default parameters.
    SensorSnapshot();
    ~SensorSnapshot() override;
    SensorSnapshot(const SensorSnapshot&) = delete;
    SensorSnapshot& operator=(const SensorSnapshot&) = delete;

    // What the worker reported.
    void setConnected(bool connected);
    void setCaptureModeReported(vlo::CaptureMode mode);

    // "the sensor is driven by the sensor worker."
    const char* what() const override;
    bool connect(const char* device, long baudrate) override;
    void setConnection(vlo::Connection* con) override;
    vlo::Connection* connection() override;  // null
    void disconnect() override;              // nothing
    bool isConnected() const override;
    int minDistance() const override;
    int maxDistance() const override;
    int scanStepCount() const override;
    int scanPeriodMsec() const override;
    // Stores the mode as setCaptureModeReported(); the sensor is not told.
    void setCaptureMode(vlo::CaptureMode mode) override;
    vlo::CaptureMode captureMode() const override;
    int capture(std::vector<long>& data, long* timestamp = nullptr) override;
    int captureWithIntensity(std::vector<long>& data, std::vector<long>& intensity,
                             long* timestamp = nullptr) override;
    bool syncTimestamp(long ticks, int* delay_out = nullptr,
                       const int* delay_in = nullptr) override;
    bool switchLaser(bool on) override;
    double stepToRadian(int step) const override;
    int radianToStep(double radian) const override;
    // Stores the parameters (what the worker reported); sends nothing.
    void setParameter(const vlo::SensorParameter& parameter) override;
    vlo::SensorParameter parameter() const override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
