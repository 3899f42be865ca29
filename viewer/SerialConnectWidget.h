#ifndef PYX_VIEWER_SERIAL_CONNECT_WIDGET_H
#define PYX_VIEWER_SERIAL_CONNECT_WIDGET_H

#include <memory>
#include <string>

#include "ConnectWidget.h"

namespace vlo {
class RangeSensor;
class Registry;
}  // namespace vlo

// The connection bar for a sensor on a serial port: lists the machine's
// serial ports with the sensor's USB ports first, and connects the sensor at
// 115200 bit/s.
class SerialConnectWidget : public ConnectWidget {
    Q_OBJECT

public:
    // sensor: not owned, not null; must outlive the widget. registry: where
    // the ports are listed from (not owned; null: the machine's). Lists the
    // ports at once.
    explicit SerialConnectWidget(vlo::RangeSensor* sensor, QWidget* parent = nullptr,
                                 vlo::Registry* registry = nullptr);
    ~SerialConnectWidget() override;

    // Emits connectEvent() on success, in the calling thread.
    bool connectDevice(const char* device) override;
    // Always emits disconnectEvent().
    void disconnectDevice() override;
    void rescan() override;

    // A device placed first in every list from now on, whether a scan finds
    // it or not (the --port option: a pseudo-terminal, a by-id link). Empty:
    // none. Rescans.
    void setFirstDevice(const std::string& device);

signals:
    void connectEvent();
    void disconnectEvent();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
