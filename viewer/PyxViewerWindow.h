#ifndef PYX_VIEWER_PYX_VIEWER_WINDOW_H
#define PYX_VIEWER_PYX_VIEWER_WINDOW_H

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "panels/ScanStatistics.h"
#include "sensor/CaptureSettings.h"
#include "session/SensorReports.h"
#include "view/PyxDrawWidget.h"

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class CaptureSettingWidget;
class DeviceInfoDialog;
class GuiScanSink;
class LengthViewWidget;
class NoticeBanner;
class PlaybackSession;
class SensorSession;
class SensorWorker;
class SessionControls;
class SerialConnectWidget;
class StepPlot;
class TimelineWidget;
class ViewerOptions;

// The viewer's main window. It owns the sensor worker and every other
// window: the connection bar and the scan view in its centre, a toolbar with
// the common actions (Connect/Disconnect, Freeze, Fit scan, Save image), and
// the capture settings, the measured data table, the sensor information and
// the step plot as dock widgets (WindowDocks.h) that the user places,
// tabifies, floats and closes; View > Reset layout puts them back. Once
// connected it asks the worker to capture, and the worker pushes each scan
// through the window's sink (GuiScanSink.h) as soon as the sensor's reply is
// in: the window hands it to the scan view and, when it asked for one, to
// the data table. Nothing waits for a timer.
//
// The window never talks to the sensor itself: the sensor worker
// (SensorWorker.h) does, on its own thread, and reports back; the window's
// widgets take the sensor's geometry from the scans and from what the worker
// reported (SensorState). So the window stays responsive whatever the line
// does; a window that falls behind shows the newest scan and counts the
// scans it skipped among the dropped ones.
//
// The status bar's permanent area always tells the state (ViewerStatus.h):
// disconnected, connecting (with the rate probed), streaming with the
// measured and the nominal rate, single scans, stopped after N scans,
// replaying, the end of a recording, a recording's folder, the damaged and
// dropped replies. Its state word and rate are never cut (StatusLabel.h);
// the whole text is its tooltip. The mouse position is the status bar's
// message on the left, and gives way to the status. A failed connect and a
// lost sensor also show a notice under the connection bar (not modal); a
// lost sensor's last scan stays, dimmed and marked as not live; a sensor
// that never started scanning leaves no picture.
//
// Inspecting the scan (the View menu): intensities as colour, a persistence
// period in which older scans fade, Freeze (the capture goes on, the view
// and the data table hold their scan, Data Update fills the table with the
// scan in view, the status line says "Frozen"), "Fit scan", a ruler
// (Shift+click twice, Escape clears it), the statistics band of the last
// scans; the point under the mouse in the status bar next to the
// mouse position; File > Save image... for a PNG of the view. Each connect
// fits the view to the sensor's range and draws the blind sector along the
// sensor's first and last step. The data table can follow every scan
// ("Live"); per-step statistics of the last 10, 100 or 1000 scans are kept
// from every scan that arrives, also while frozen.
//
// Several sensors (File > Add sensor...): each further sensor has a line,
// a status entry, a colour and a pose of its own (SessionControls.h); all
// are drawn in one frame, the robot's. The connection bar, the status text
// and the panels above stay the first sensor's, but for the data table and
// the statistics, which show the sensor chosen on the toolbar.
//
// Command line: see ViewerOptions.h (--connect connects at start as a
// click would). The window's geometry, the layout of its docks and toolbar
// ("window_layout") and the visibility of the settings and the data table
// are stored in the settings store of "Quorvi LTD." / "PYX Viewer" when the
// window is destroyed and restored when it is built (the visibility not in
// play mode); so are the View menu's choices but Freeze (among them the
// point style and size, the colours, the front's direction) and the data
// table's Live and statistics choices. A saved geometry wins over the
// default size, 1024 x 720 (made smaller where the screen is). Freeze
// during a replay also holds the replay's clock (PlaybackScheduler::pause()).
//
// The form (PyxViewerWindow.ui) is the window's own: its menus and actions
// are reached through the menu bar, or by their object names.
//
// GUI thread only.
class PyxViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    // argv: argc entries, each may be null; parsed by ViewerOptions::parse()
    // (a refused argument is ignored here: main() refuses it before).
    PyxViewerWindow(int argc, char* argv[]);
    explicit PyxViewerWindow(const ViewerOptions& options);
    // Ends the worker, then stores the settings.
    ~PyxViewerWindow() override;

    // The parts the window owns, for tests. sensorState() is the sensor as
    // last reported by the worker (the controller itself is the worker's);
    // scanSink() takes the worker's scans to the window while it captures.
    const SensorState& sensorState() const;
    SensorWorker& sensorWorker();
    GuiScanSink& scanSink();
    // File > Open ROS 2 topic... once a topic is chosen: the topic's scans
    // drawn in place of a sensor's (refused, with a notice, while a sensor
    // is connected). Returns at once; the status tells how it goes.
    void showRos2Topic(const QString& topic);
    PyxDrawWidget* drawWidget();
    SerialConnectWidget* connectWidget();
    CaptureSettingWidget* captureSettingWidget();
    LengthViewWidget* lengthViewWidget();
    NoticeBanner* noticeBanner();
    DeviceInfoDialog* deviceInfoDialog();
    StepPlot* stepPlot();
    // The sensors held at once: the connection bar's first, then those of
    // File > Add sensor... (SensorSession.h), and the window's controls of
    // them (SessionControls.h).
    SensorSession& sensorSession();
    SessionControls& sessionControls();
    // A capture was asked for and has not ended: the window takes scans.
    bool capturing() const;
    // The settings applied at the next connect or reconnect; null until the
    // first connect or the first settings from the dialog.
    const vlo::CaptureSettings* captureSettings() const;
    bool intensityMode() const;
    // The status bar's permanent text, and the notice shown (empty: none).
    QString statusText() const;
    QString noticeText() const;
    // The statistics fed with every scan.
    const ScanStatistics& statistics() const;

    // Writes the scan view's frame (PyxDrawWidget::grabFramebuffer()) as a
    // PNG file; an existing file is replaced only by a complete one. The
    // outcome is told in the status bar, a failure with its reason also in
    // the notice. False on failure, with the reason in *reason when it is
    // not null.
    bool saveImage(const QString& path, QString* reason = nullptr);

    // Opens an MCAP file or a recording folder of `pyxviewer -r` to play
    // (File > Open..., a drop, the command line): returns at once, the file
    // is read on a thread of its own; one that cannot be opened is told with
    // its reason in the notice and the status. A live sensor is
    // disconnected first. The timeline drives what plays.
    void openFile(const QString& path);
    PlaybackSession* playback();
    TimelineWidget* timeline();
    // File > Open Recent, newest first.
    QStringList recentFiles() const;

signals:
    void reconnectCompleted();

public slots:
    // The connect succeeded (the connection bar's connectEvent()): the
    // window's part of the connect flow.
    void connectDevice();
    void disconnectDevice();
    void initializeView();
    void updateStatusBar(bool active, long x_mm, long y_mm);
    void aboutApplication();
    void autoPlay();
    void zoomSmaller();
    void zoomLarger();
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showCaptureSettingWidget();
    void receiveCaptureSettings(const vlo::CaptureSettings& settings);
    void receiveReconnectRequest();
    void showLengthViewWidget();
    void receiveLengthViewRequest();
    // Unchecks the menu entry of the sub-window that sent it; widget_name
    // is not looked at (a call without a sender does nothing).
    void receiveWidgetClose(const std::string& widget_name);
    void receiveDrawLine(const std::vector<int>& indexes);
    void showDeviceInfo();
    // File > Save image...: asks for a file name, then saveImage().
    void saveImagePressed();
    void setFrozen(bool frozen);
    void fitScan();

private slots:
    void startConnect(const QString& device);
    void connectFinished(const ConnectReport& report);
    void settingsApplied(const SensorState& state);
    void captureProgress(const CaptureReport& report);
    void deviceInfoReceived(const DeviceReport& report);
    void showProbingRate();
    void showHoveredPoint(const PyxDrawWidget::ScanPoint& point);
    void statisticsWindowChanged(int scans);

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
