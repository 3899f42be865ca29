/*
 * Gives widget tests scans and sensor limits of their own choosing, with no hardware behind them.
 * One parameter set, taken at construction or replaced by setParameter(), feeds the distance
 * limits, step count, scan period, angle conversions and geometry(), so these stay consistent. A
 * test fills scan and scan_timestamp first; the next capture() takes the scan and leaves it empty.
 * Captures ignore the connection flag and the capture mode.
 */
#ifndef PYX_TEST_TEST_RANGE_SENSOR_H
#define PYX_TEST_TEST_RANGE_SENSOR_H

#include <cmath>
#include <vector>

#include "TypicalParameter.h"
#include "scan/ScanGeometry.h"
#include "sensor/RangeSensor.h"

namespace pyxtest {

// A sensor without a device for the widget tests: its parameters fix the
// angles and the valid distance band, capture() hands out the scan the test
// set, and connect() only flips isConnected().
class TestRangeSensor : public vlo::RangeSensor {
public:
    // 1024 steps per revolution, front step 384, 20 to 5600 mm, steps 44 to
    // 725: a typical small sensor.
    static vlo::SensorParameter typicalParameter() {
        // The qualifier picks the namespace's function; unqualified, this would call itself
        // without end.
        vlo::SensorParameter p = pyxtest::typicalParameter();
        p.model = "TEST-1(test sensor)";
        return p;
    }

    explicit TestRangeSensor(const vlo::SensorParameter& p = typicalParameter()) : parameter_(p) {}

    std::vector<long> scan;  // what the next capture() delivers, once
    long scan_timestamp = 0;

    const char* what() const override { return "no error."; }
    bool connect(const char*, long) override { return connected_ = true; }
    void setConnection(vlo::Connection*) override {}
    vlo::Connection* connection() override { return nullptr; }
    void disconnect() override { connected_ = false; }
    bool isConnected() const override { return connected_; }
    int minDistance() const override { return parameter_.min_distance; }
    int maxDistance() const override { return parameter_.max_distance; }
    // Counts from step 0, not from first_step: a last step of 725 gives 726.
    int scanStepCount() const override { return parameter_.last_step + 1; }
    int scanPeriodMsec() const override {
        // Integer milliseconds: 600 rpm gives 100. A speed of zero or less gives 1 instead of a
        // division by zero.
        return parameter_.scan_rpm > 0 ? 60000 / parameter_.scan_rpm : 1;
    }
    void setCaptureMode(vlo::CaptureMode mode) override { mode_ = mode; }
    vlo::CaptureMode captureMode() const override { return mode_; }
    int capture(std::vector<long>& data, long* timestamp) override {
        if (scan.empty()) {
            // With no scan set, data and *timestamp keep their old contents.
            return 0;
        }
        data.swap(scan);
        // After the swap scan holds the caller's old data, which the next capture() would
        // otherwise deliver.
        scan.clear();
        if (timestamp) {
            *timestamp = scan_timestamp;
        }
        return static_cast<int>(data.size());
    }
    int captureWithIntensity(std::vector<long>& data, std::vector<long>&,
                             long* timestamp) override {
        return capture(data, timestamp) < 0 ? -1 : 0;
    }
    bool syncTimestamp(long, int*, const int*) override { return true; }
    bool switchLaser(bool) override { return true; }
    double stepToRadian(int step) const override {
        return (step - parameter_.front_step) * 2.0 * M_PI / parameter_.steps_per_revolution;
    }
    int radianToStep(double radian) const override {
        // Truncates towards zero before the offset: with 1024 steps and front step 384, -pi/2
        // gives -256 + 384 = 128.
        const double step = std::trunc(parameter_.steps_per_revolution * radian / (2.0 * M_PI)) +
                            parameter_.front_step;
        // Written as a negation so that NaN also ends at 0; both limits apply before the cast,
        // which is undefined for values outside int.
        if (!(step > 0.0)) {
            return 0;
        }
        return step > parameter_.last_step ? parameter_.last_step : static_cast<int>(step);
    }
    void setParameter(const vlo::SensorParameter& p) override { parameter_ = p; }
    // What its scans look like, as the view and the window take it.
    vlo::ScanGeometry geometry() const {
        vlo::ScanGeometry g;
        g.model = parameter_.model;
        g.min_distance = parameter_.min_distance;
        g.max_distance = parameter_.max_distance;
        g.steps_per_revolution = parameter_.steps_per_revolution;
        g.first_step = parameter_.first_step;
        g.last_step = parameter_.last_step;
        g.front_step = parameter_.front_step;
        g.scan_rpm = parameter_.scan_rpm;
        return g;
    }
    vlo::SensorParameter parameter() const override { return parameter_; }

private:
    vlo::SensorParameter parameter_;
    vlo::CaptureMode mode_ = vlo::ManualCapture;
    bool connected_ = false;
};

}  // namespace pyxtest

#endif
