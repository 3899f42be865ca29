#ifndef PYX_VIEWER_CONNECT_WIDGET_H
#define PYX_VIEWER_CONNECT_WIDGET_H

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QToolButton;

// The connection bar: a device list (editable, so that a path no scan can
// know may be typed), a rescan button and a Connect/Disconnect toggle.
// Subclasses say what a device is and how to open it.
//
// A connect runs in the background: connectDevice() only starts it, and the
// outcome comes back through connectFinished(). States:
//   Disconnected  list and rescan enabled, button unchecked "Connect"
//   Connecting    all three disabled, button checked "Connecting…"
//   Connected     list and rescan disabled, button checked "Disconnect"
// A failed connect and a lost connection return the bar to Disconnected.
//
// GUI thread only.
class ConnectWidget : public QWidget {
    Q_OBJECT

public:
    enum State { Disconnected, Connecting, Connected };

    explicit ConnectWidget(QWidget* parent = nullptr);
    ~ConnectWidget() override;

    // Starts opening the named device (not null); the outcome is told with
    // connectFinished().
    virtual void connectDevice(const char* device) = 0;
    // Closes the device. Cannot fail.
    virtual void disconnectDevice() = 0;
    // Refills the device list.
    virtual void rescan() = 0;

    // The device list, in order; the first entry is shown.
    void setDevices(const std::vector<std::string>& devices);
    State state() const;

    // The bar's controls, for tests and benchmarks that drive the bar as a
    // user does. Owned by the bar; never null after construction.
    QComboBox* deviceList() const;
    QToolButton* rescanButton() const;
    QPushButton* connectButton() const;

signals:
    // After every change of the bar's state (its button's text follows it):
    // a ConnectWidget::State.
    void stateChanged(int state);

public slots:
    void rescanPressed();
    // The toggle was clicked; checked is its new state.
    void connectPressed(bool checked);
    // The outcome of a connect: Connected, or back to Disconnected. Changes
    // the controls only when the bar started the connect (it is
    // Connecting); a connect made without the bar leaves them alone.
    virtual void connectFinished(bool ok);
    // The device went away or stopped answering: back to Disconnected,
    // without disconnectDevice() (it is closed already).
    void connectionLost();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
