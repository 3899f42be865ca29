/*
 * Joins the port list and the sensor: rescan() fills the bar's list from the scanner, and
 * connecting or disconnecting goes straight to the sensor, then out as a signal. The preferred
 * device lives in first_device_ and is merged in anew at each rescan().
 */
#include "SerialConnectWidget.h"

#include <algorithm>

#include "connections/ComPortScanner.h"
#include "connections/PyxUsbCom.h"
#include "sensor/RangeSensor.h"

namespace {

constexpr long SensorBaudrate = 115200;

}  // namespace

struct SerialConnectWidget::pImpl {
    SerialConnectWidget* widget_;
    // The scanner borrows the checker: declared after it, destroyed before.
    vlo::PyxUsbCom checker_;
    vlo::ComPortScanner scanner_;
    vlo::RangeSensor* sensor_;
    std::string first_device_;

    pImpl(SerialConnectWidget* widget, vlo::RangeSensor* sensor, vlo::Registry* registry)
        : widget_(widget), checker_(registry), scanner_(&checker_, registry), sensor_(sensor) {}
};

SerialConnectWidget::SerialConnectWidget(vlo::RangeSensor* sensor, QWidget* parent,
                                         vlo::Registry* registry)
    : ConnectWidget(parent), pimpl(std::make_unique<pImpl>(this, sensor, registry)) {
    // Needs pimpl in place, as the scanner lives there. A virtual call in a constructor runs this
    // class's own rescan(), not one of a derived class.
    rescan();
}

SerialConnectWidget::~SerialConnectWidget() = default;

bool SerialConnectWidget::connectDevice(const char* device) {
    const bool ok = pimpl->sensor_->connect(device, SensorBaudrate);
    if (ok) {
        emit connectEvent();
    }
    return ok;
}

void SerialConnectWidget::disconnectDevice() {
    pimpl->sensor_->disconnect();
    emit disconnectEvent();
}

void SerialConnectWidget::rescan() {
    std::vector<std::string> devices = pimpl->scanner_.find();
    if (!pimpl->first_device_.empty()) {
        // Removed before it is inserted, so that a port the scan also found is listed once: A, B
        // with B preferred becomes B, A.
        devices.erase(std::remove(devices.begin(), devices.end(), pimpl->first_device_),
                      devices.end());
        devices.insert(devices.begin(), pimpl->first_device_);
    }
    setDevices(devices);
}

void SerialConnectWidget::setFirstDevice(const std::string& device) {
    pimpl->first_device_ = device;
    rescan();
}
