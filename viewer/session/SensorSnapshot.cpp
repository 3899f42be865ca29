/*
 * Answers the sensor interface from stored values only. Parameters go into a private controller
 * that is never connected, and the step, angle, distance and period questions are passed to it, so
 * their answers follow the last setParameter(). The connected flag and capture mode are kept
 * beside it, as the private controller cannot know them.
 */
#include "session/SensorSnapshot.h"

#include "sensor/PyxCtrl.h"

namespace {

const char* const kNotHere = "the sensor is driven by the sensor worker.";

}  // namespace

struct SensorSnapshot::pImpl {
    // Never connected: it only holds the parameters and does the
    // controller's own arithmetic on them.
    vlo::PyxCtrl conversions;
    bool connected = false;
    vlo::CaptureMode mode = vlo::ManualCapture;
};

SensorSnapshot::SensorSnapshot() : pimpl(std::make_unique<pImpl>()) {}

// Must stand after pImpl's definition, since unique_ptr needs the complete type to delete it.
SensorSnapshot::~SensorSnapshot() = default;

void SensorSnapshot::setConnected(bool connected) {
    pimpl->connected = connected;
}

void SensorSnapshot::setCaptureModeReported(vlo::CaptureMode mode) {
    pimpl->mode = mode;
}

const char* SensorSnapshot::what() const {
    return kNotHere;
}

bool SensorSnapshot::connect(const char*, long) {
    return false;
}

void SensorSnapshot::setConnection(vlo::Connection*) {}

vlo::Connection* SensorSnapshot::connection() {
    return nullptr;
}

void SensorSnapshot::disconnect() {}

bool SensorSnapshot::isConnected() const {
    // The reported flag, not the private controller's own state, which would stay disconnected.
    return pimpl->connected;
}

int SensorSnapshot::minDistance() const {
    return pimpl->conversions.minDistance();
}

int SensorSnapshot::maxDistance() const {
    return pimpl->conversions.maxDistance();
}

int SensorSnapshot::scanStepCount() const {
    return pimpl->conversions.scanStepCount();
}

int SensorSnapshot::scanPeriodMsec() const {
    return pimpl->conversions.scanPeriodMsec();
}

void SensorSnapshot::setCaptureMode(vlo::CaptureMode mode) {
    // Writes the same field as setCaptureModeReported(), so whichever was called last decides
    // captureMode().
    pimpl->mode = mode;
}

vlo::CaptureMode SensorSnapshot::captureMode() const {
    return pimpl->mode;
}

int SensorSnapshot::capture(std::vector<long>&, long*) {
    // The data vector and the timestamp are left untouched, so a caller must check for -1 before
    // reading them.
    return -1;
}

int SensorSnapshot::captureWithIntensity(std::vector<long>&, std::vector<long>&, long*) {
    return -1;
}

bool SensorSnapshot::syncTimestamp(long, int*, const int*) {
    // Nothing is written to the delay output.
    return false;
}

bool SensorSnapshot::switchLaser(bool) {
    return false;
}

double SensorSnapshot::stepToRadian(int step) const {
    return pimpl->conversions.stepToRadian(step);
}

int SensorSnapshot::radianToStep(double radian) const {
    return pimpl->conversions.radianToStep(radian);
}

void SensorSnapshot::setParameter(const vlo::SensorParameter& parameter) {
    pimpl->conversions.setParameter(parameter);
}

vlo::SensorParameter SensorSnapshot::parameter() const {
    return pimpl->conversions.parameter();
}
