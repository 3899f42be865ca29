#ifndef PYX_VIEWER_PYX_VIEWER_WINDOW_H
#define PYX_VIEWER_PYX_VIEWER_WINDOW_H

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "sensor/CaptureSettings.h"
#include "ui_PyxViewerWindow.h"

class QCloseEvent;
class QTimer;
class CaptureSettingWidget;
class LengthViewWidget;
class PyxDrawWidget;
class SerialConnectWidget;

namespace vlo {
class RangeSensor;
}

// The viewer's main window. It owns the sensor and every other window: the
// connection bar and the scan view in its own layout, the capture settings
// dialog and the measured data table as top-level windows. A timer at the
// sensor's scan period takes each new scan and hands it to the scan view and,
// when it asked for one, to the data table.
//
// Command line (argv[0] is not looked at): "-i" (exactly) forces intensity
// capture; "--port DEVICE" (or "--port=DEVICE") lists DEVICE first in the
// connection bar; the monitor options "-r", "-p", "-s" and their long forms
// choose the monitor mode. Anything else is ignored.
//
// The geometry of the three windows and the visibility of the two
// sub-windows are stored in the settings store of "Quorvi LTD." /
// "PYX Viewer" when the window is destroyed and restored when it is built
// (the visibility not in play mode).
//
// GUI thread only.
class PyxViewerWindow : public QMainWindow, public Ui::PyxViewerWindowForm {
    Q_OBJECT

public:
    // argv: argc entries, each may be null; only read during construction.
    PyxViewerWindow(int argc, char* argv[]);
    // Stores the settings first.
    ~PyxViewerWindow() override;

    // The parts the window owns, for tests.
    vlo::RangeSensor& sensor();
    PyxDrawWidget* drawWidget();
    SerialConnectWidget* connectWidget();
    CaptureSettingWidget* captureSettingWidget();
    LengthViewWidget* lengthViewWidget();
    const QTimer& captureTimer() const;
    // The settings applied at the next connect or reconnect; null until the
    // first connect or the first settings from the dialog.
    const vlo::CaptureSettings* captureSettings() const;
    bool intensityMode() const;

signals:
    void reconnectCompleted();

public slots:
    void connectDevice();
    void disconnectDevice();
    void captureHandler();
    void initializeView();
    void updateStatusBar(bool active, long x_mm, long y_mm);
    void aboutApplication();
    void autoPlay();
    void zoomSmaller();
    void zoomLarger();
    void closeEvent(QCloseEvent* event) override;
    void showCaptureSettingWidget();
    void receiveCaptureSettings(const vlo::CaptureSettings& settings);
    void receiveReconnectRequest();
    void showLengthViewWidget();
    void receiveLengthViewRequest();
    void receiveWidgetClose(const std::string& widget_name);
    void receiveDrawLine(const std::vector<int>& indexes);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
