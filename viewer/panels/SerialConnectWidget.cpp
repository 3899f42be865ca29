/*
 * Fills a connection bar's device list from a port scan and turns connect and disconnect calls
 * into signals. The constructor and setFirstDevice() both build the list through rescan(), which
 * puts the chosen first device back at the top each time.
 */
#include "panels/SerialConnectWidget.h"

#include <algorithm>

#include "connections/discovery/ComPortScanner.h"
#include "connections/discovery/PyxUsbCom.h"

struct SerialConnectWidget::pImpl {
    // The scanner borrows the checker: declared after it, destroyed before.
    vlo::PyxUsbCom checker_;
    vlo::ComPortScanner scanner_;
    std::string first_device_;

    explicit pImpl(vlo::Registry* registry) : checker_(registry), scanner_(&checker_, registry) {}
};

SerialConnectWidget::SerialConnectWidget(QWidget* parent, vlo::Registry* registry)
    : ConnectWidget(parent), pimpl(std::make_unique<pImpl>(registry)) {
    // Needs pimpl, built above. Called from a constructor, this runs this class's rescan(), even
    // where a subclass overrides it.
    rescan();
}

SerialConnectWidget::~SerialConnectWidget() = default;

void SerialConnectWidget::connectDevice(const char* device) {
    emit connectRequest(QString::fromLocal8Bit(device));
}

void SerialConnectWidget::disconnectDevice() {
    emit disconnectEvent();
}

void SerialConnectWidget::connectFinished(bool ok) {
    if (ok) {
        emit connectEvent();
    }
    ConnectWidget::connectFinished(ok);
}

void SerialConnectWidget::rescan() {
    std::vector<std::string> devices = pimpl->scanner_.find();
    if (!pimpl->first_device_.empty()) {
        // Removed before it is put in front, so that a scanned device is not listed twice: found
        // {a, b} with first device b gives {b, a}.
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
