#ifndef VLO_RANGE_SENSOR_H
#define VLO_RANGE_SENSOR_H

#include <vector>

#include "sensor/CaptureMode.h"
#include "sensor/SensorParameter.h"

namespace vlo {

class Connection;

// The interface through which the application talks to a 2-D range sensor.
//
// Header only, so that the coordinates library can take a sensor without
// depending on the sensor library. The slot order is fixed: implementations
// (and recorded logs) rely on it.
//
// Range arrays are indexed by step: entries below the capture range's first
// step hold 0, and each value of a cluster is repeated over the steps of the
// cluster. Distances are millimetres, times milliseconds.
class RangeSensor {
public:
    virtual ~RangeSensor() = default;

    // Text of the most recent failure; "no error." before the first one.
    // A success never resets it.
    virtual const char* what() const = 0;

    // Ends any stream, closes a previous connection, opens device, brings the
    // link up at baudrate and reads the parameters.
    virtual bool connect(const char* device, long baudrate) = 0;

    // The next connect() uses con (not owned; null returns to the sensor's
    // own serial port).
    virtual void setConnection(Connection* con) = 0;
    // The connection in use, or null.
    virtual Connection* connection() = 0;

    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;

    virtual int minDistance() const = 0;  // [mm]
    virtual int maxDistance() const = 0;  // [mm]
    // last_step + 1: the length of a full range array.
    virtual int scanStepCount() const = 0;
    // 60000 / scan_rpm [ms]; 1 when scan_rpm <= 0.
    virtual int scanPeriodMsec() const = 0;

    virtual void setCaptureMode(CaptureMode mode) = 0;
    virtual CaptureMode captureMode() const = 0;

    // Delivers the oldest scan not yet delivered into data. Returns the length
    // of data; 0 = no new scan (data untouched); negative = error.
    // timestamp may be null; it is valid only when the result is positive.
    virtual int capture(std::vector<long>& data, long* timestamp = nullptr) = 0;

    // As capture(); then, in IntensityCapture, the intensities that came with
    // the scan. Returns their count, 0 when none, -1 outside IntensityCapture.
    virtual int captureWithIntensity(std::vector<long>& data, std::vector<long>& intensity,
                                     long* timestamp = nullptr) = 0;

    // Makes later timestamps read in host milliseconds. Either pointer may be
    // null.
    // ticks is the host time [ms] now; delay_in, when given, is used as the
    // exchange delay [ms] instead of measuring it; the delay used is stored
    // behind delay_out.
    virtual bool syncTimestamp(long ticks, int* delay_out = nullptr,
                               const int* delay_in = nullptr) = 0;

    virtual bool switchLaser(bool on) = 0;

    // (step - front_step) * 2 pi / steps_per_revolution.
    virtual double stepToRadian(int step) const = 0;
    // Inverse of stepToRadian, truncated toward zero and clamped to
    // [0, last_step]. Defined for every input, NaN included.
    virtual int radianToStep(double radian) const = 0;

    // Replaces the parameters and resets the capture range; sends nothing.
    virtual void setParameter(const SensorParameter& parameter) = 0;
    virtual SensorParameter parameter() const = 0;
};

}  // namespace vlo

#endif
