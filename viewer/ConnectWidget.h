#ifndef PYX_VIEWER_CONNECT_WIDGET_H
#define PYX_VIEWER_CONNECT_WIDGET_H

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui_ConnectWidget.h"

// The connection bar: a device list (editable, so that a path no scan can
// know may be typed), a rescan button and a Connect/Disconnect toggle.
// Subclasses say what a device is and how to open it.
//
// States: disconnected (list and rescan enabled, button unchecked
// "Connect") and connected (both disabled, button checked "Disconnect"). A
// failed connect leaves the bar disconnected. GUI thread only, except that
// connectDevice() may be called from another thread when the subclass allows
// it (see ConnectThread); that path does not touch the controls.
class ConnectWidget : public QWidget, public Ui::ConnectWidgetForm {
    Q_OBJECT

public:
    explicit ConnectWidget(QWidget* parent = nullptr);
    ~ConnectWidget() override;

    // Opens the named device (not null); true on success.
    virtual bool connectDevice(const char* device) = 0;
    // Closes the device. Cannot fail.
    virtual void disconnectDevice() = 0;
    // Refills the device list.
    virtual void rescan() = 0;

    // The device list, in order; the first entry is shown.
    void setDevices(const std::vector<std::string>& devices);

public slots:
    void rescanPressed();
    // The toggle was clicked; checked is its new state.
    void connectPressed(bool checked);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
