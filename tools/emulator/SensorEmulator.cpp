#include "SensorEmulator.h"

namespace pyxemu {

struct SensorEmulator::pImpl {
    EmulatorOptions options;
    std::string error = "not started";
};

SensorEmulator::SensorEmulator(const EmulatorOptions& options) : pimpl(new pImpl) {
    pimpl->options = options;
}

SensorEmulator::~SensorEmulator() {
    stop();
}

bool SensorEmulator::startPty(const std::string&) {
    return false;
}
bool SensorEmulator::startTcp(int) {
    return false;
}
void SensorEmulator::stop() {}
std::string SensorEmulator::devicePath() const {
    return {};
}
int SensorEmulator::tcpPort() const {
    return 0;
}
const char* SensorEmulator::what() const {
    return pimpl->error.c_str();
}
void SensorEmulator::setChecksumErrorRate(double) {}
void SensorEmulator::setDropByteRate(double) {}
void SensorEmulator::stallAfter(int) {}
void SensorEmulator::hangupAfter(int) {}
std::vector<std::string> SensorEmulator::receivedCommands() const {
    return {};
}
std::vector<long> SensorEmulator::lastScanRanges() const {
    return {};
}
std::vector<long> SensorEmulator::lastScanIntensities() const {
    return {};
}
long SensorEmulator::lastScanTimestamp() const {
    return 0;
}
long SensorEmulator::sensorTime() const {
    return 0;
}
long SensorEmulator::currentBaudrate() const {
    return pimpl->options.baud;
}
bool SensorEmulator::laserOn() const {
    return false;
}
bool SensorEmulator::streaming() const {
    return false;
}
int SensorEmulator::scansSent() const {
    return 0;
}
bool SensorEmulator::waitForScans(int, int) const {
    return false;
}

}  // namespace pyxemu
