#ifndef PYX_VIEWER_SERIAL_CONNECT_WIDGET_H
#define PYX_VIEWER_SERIAL_CONNECT_WIDGET_H

#include <QString>
#include <memory>
#include <string>

#include "panels/ConnectWidget.h"

namespace vlo {
class Registry;
}  // namespace vlo

// The connection bar for a sensor on a serial port: lists the machine's
// serial ports with the sensor's USB ports first. It opens nothing itself:
// a connect is asked for with connectRequest(), and whoever drives the
// sensor tells the outcome with connectFinished().
class SerialConnectWidget : public ConnectWidget {
    Q_OBJECT

public:
    // registry: where the ports are listed from (not owned; null: the
    // machine's). Lists the ports at once.
    explicit SerialConnectWidget(QWidget* parent = nullptr, vlo::Registry* registry = nullptr);
    ~SerialConnectWidget() override;

    // Emits connectRequest(device).
    void connectDevice(const char* device) override;
    // Always emits disconnectEvent().
    void disconnectDevice() override;
    void rescan() override;
    // On success emits connectEvent() first, then changes the controls.
    void connectFinished(bool ok) override;

    // A device placed first in every list from now on, whether a scan finds
    // it or not (the --port option: a pseudo-terminal, a by-id link). Empty:
    // none. Rescans.
    void setFirstDevice(const std::string& device);

signals:
    void connectEvent();
    void disconnectEvent();
    // The user asked to connect to device (at 115200 bit/s).
    void connectRequest(const QString& device);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
