#include "PyxViewerWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "SessionControls.h"
#include "ShortcutList.h"
#include "StatusLabel.h"
#include "ViewerOptions.h"
#include "ViewerResources.h"
#include "ViewerStatus.h"
#include "WindowDocks.h"
#include "coordinates/Point.h"
#include "coordinates/Truncate.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/PlaybackScheduler.h"
#include "panels/CaptureSettingWidget.h"
#include "panels/DeviceInfoDialog.h"
#include "panels/LengthViewWidget.h"
#include "panels/LinkPanel.h"
#include "panels/NoticeBanner.h"
#include "panels/Ros2PublishDialog.h"
#include "panels/Ros2TopicDialog.h"
#include "panels/SerialConnectWidget.h"
#include "panels/StepPlot.h"
#include "playback/LinkReplay.h"
#include "playback/PlaybackSession.h"
#include "playback/PlaybackSink.h"
#include "playback/TimelineWidget.h"
#include "scan/Scan.h"
#include "sensor/replyCountersOf.h"
#include "session/DdsThread.h"
#include "session/FoxglovePublishing.h"
#include "session/GuiRecording.h"
#include "session/GuiScanSink.h"
#include "session/Ros2Publishing.h"
#include "session/Ros2TopicView.h"
#include "session/SensorReturnWatch.h"
#include "session/SensorSession.h"
#include "session/SensorWorker.h"
#include "session/SessionSensor.h"
#include "ui_PyxViewerWindow.h"
#include "view/PyxDrawWidget.h"

namespace {

const char* const Organization = "Quorvi LTD.";
const char* const Application = "PYX Viewer";
const char* const BugReportAddress = "pyx-viewer-bugs@quorvi.example";

constexpr double DegreesPerRadian = 57.29577951308232;
// The persistence choices of the View menu [ms], in its order.
constexpr int PersistenceChoices[] = {0, 500, 1000, 2000, 5000};
// How long a message of the status bar's left part stays [ms].
constexpr int MessageMsec = 60000;
// How often the status shows the rate a connect is probing [ms].
constexpr int ProbeDisplayMsec = 100;
// The connect of a replay comes this long after the window [ms].
constexpr int AutoPlayDelayMsec = 1000;
// The further sensors of a file that plays several make at most one frame
// this often [ms] beside the first sensor's frames: a frame per scan of each
// would cost the GUI thread several times the display's rate.
constexpr int FurtherFrameMsec = 25;

bool isPlayMode() {
    return vlo::MonitorModeSelector::object().mode() == vlo::PlayMode;
}

QString modelName(const vlo::SensorParameter& p) {
    return QString::fromStdString(p.model.substr(0, p.model.find('(')));
}

// Scans per second that the sensor promises for these settings; 0 for
// single scans, which come as fast as they are asked for and the line takes.
double nominalRate(const SensorState& state, const vlo::CaptureSettings& s) {
    if (state.mode == vlo::ManualCapture || state.parameter.scan_rpm <= 0) {
        return 0.0;
    }
    const int skips = std::min(std::max(s.frame_skips, 0), 9);
    return state.parameter.scan_rpm / 60.0 / (skips + 1);
}

}  // namespace

struct PyxViewerWindow::pImpl {
    PyxViewerWindow* window_;
    Ui::PyxViewerWindowForm ui_;
    // First: its controller fixes the process's monitor mode.
    SensorWorker worker_;
    CaptureSettingWidget capture_setting_widget_;
    LengthViewWidget length_view_widget_;
    // The ranges of the steps selected in the data table over time.
    StepPlot step_plot_;
    PyxDrawWidget draw_widget_;
    SerialConnectWidget connect_widget_;
    NoticeBanner notice_;
    DeviceInfoDialog device_info_;
    bool intensity_mode_;
    // Takes the worker's scans to this thread; attached to the worker while
    // a capture runs (capturing_).
    GuiScanSink sink_;
    // ROS 2: the DDS calls' thread (destroyed last of the three: the other
    // two leave the domain on it), the worker's scans published, a topic
    // shown in place of a sensor. Actions owned by the window.
    DdsThread dds_;
    Ros2Publishing ros2_publishing_{worker_, dds_};
    Ros2TopicView ros2_view_{sink_, dds_};
    QAction* action_ros2_publish_ = nullptr;
    QAction* action_ros2_close_ = nullptr;
    // The Foxglove server of Publish > Publish to Foxglove; its clients
    // counted once a second while it serves.
    FoxglovePublishing foxglove_{worker_};
    QAction* action_foxglove_ = nullptr;
    QTimer foxglove_clients_;
    // File > Record to folder... (the toolbar's Record) and the figures of
    // a recording for the status line.
    GuiRecording recording_{worker_, window_};
    // Once a second while a topic is shown: has a message come lately?
    QTimer topic_quiet_;
    long last_topic_scan_ms_ = 0;       // clock_ of the topic's last scan
    bool showing_topic_ = false;        // ros2_view_ feeds sink_
    vlo::ScanGeometry topic_geometry_;  // of the topic's last scan
    bool capturing_ = false;
    // Shows the rate being probed while a connect runs.
    QTimer probe_timer_;
    vlo::SensorParameter parameter_;
    std::unique_ptr<vlo::CaptureSettings> capture_settings_;
    bool length_view_requested_ = false;
    std::vector<int> draw_line_indexes_;
    std::vector<vlo::Point<long>> line_points_;
    // Fed with every scan, frozen or not.
    ScanStatistics statistics_;
    bool frozen_ = false;
    // The scan the view shows (the newest drawn): what Data Update puts in
    // the table while the drawing is frozen. Shared with the worker's other
    // sinks, never copied.
    vlo::ScanPtr shown_;
    // The angle of each step [degrees] for the data table, made anew when
    // the geometry or the scan length change.
    std::vector<double> angles_;
    vlo::ScanGeometry angles_geometry_;
    QActionGroup* persistence_group_ = nullptr;
    // The left of the status bar: the mouse position, then the point under
    // it and the ruler's length.
    QString mouse_text_;
    // Owned by the status bar.
    StatusLabel* status_label_ = nullptr;
    // The status bar's temporary message (the mouse position, the point
    // under it, the ruler, how a save went), shown left of the status. The
    // labels leave the bar's own message area no width, so the message is
    // mirrored here. Owned by the status bar.
    StatusLabel* message_label_ = nullptr;
    ViewerStatus status_;
    QElapsedTimer clock_;
    QString port_;
    // Capture reports of an older generation (before the last connect,
    // settings or disconnect) change nothing.
    unsigned long generation_ = 0;
    // The link's counters as last reported; the status adds the scans the
    // sink dropped.
    vlo::ReplyCounters counters_;
    // The worker made the default settings: the dialog loads the sensor's
    // range at the window's part of the connect flow.
    bool load_pending_ = false;
    // The sensor as the worker last reported it.
    SensorState state_;
    bool closing_ = false;
    // The panels' docks; owned by the window.
    WindowDocks* docks_ = nullptr;
    // The toolbar's Connect/Disconnect: mirrors the connection bar's button.
    // Owned by the window.
    QAction* action_connect_ = nullptr;
    // "Reconnect when the sensor returns" (View menu) and its wait.
    QAction* action_reconnect_ = nullptr;
    SensorReturnWatch return_watch_{[this] { attemptReturn(); }};
    QString loss_reason_;  // of the loss being waited out
    // A file or recording that plays: its sink, its session and the
    // timeline under the view (hidden while live). file_status_ is the
    // status line of an open that failed or is under way (empty: none).
    PlaybackSink playback_sink_;
    PlaybackSession playback_{&playback_sink_};
    // A frame for the further sensors of a file that plays several: at
    // most one per FurtherFrameMsec beside the first sensor's.
    QTimer playback_frame_;
    TimelineWidget timeline_{&playback_};
    QString file_status_;
    QMenu* recent_menu_ = nullptr;
    QList<QShortcut*> playback_keys_;
    // The Link panel (View menu), fed every link snapshot of the capture,
    // or while a file plays its link statistics at the scan shown.
    LinkPanel* link_panel_ = nullptr;
    std::unique_ptr<LinkReplay> link_replay_;
    // The sensors beside the connection bar's (SensorSession.h), and the
    // window's controls of them; the controls go first.
    std::unique_ptr<SensorSession> session_;
    std::unique_ptr<SessionControls> session_controls_;

    pImpl(PyxViewerWindow* window, const ViewerOptions& options)
        : window_(window),
          worker_(options.monitorArguments(), options.intensity),
          intensity_mode_(options.intensity),
          sink_(window, GuiScanSink::Handlers{[this](const vlo::ScanPtr& s) { scanArrived(s); },
                                              [this](const vlo::LinkStats& s) { linkStats(s); },
                                              {}}),
          playback_sink_(window,
                         PlaybackSink::Handlers{[this](const vlo::ScanPtr& s) { playbackScan(s); },
                                                [this](const std::string&) { playbackJump(); },
                                                {}}) {
        sink_.detach();
        clock_.start();
        if (!options.port.empty()) {
            connect_widget_.setFirstDevice(options.port);
        }
        if (intensity_mode_) {
            capture_setting_widget_.setIntensityMode();
        }
    }

    void wire();
    void wireDocks();
    void wirePointStyle();
    void redrawShown();
    void wireToolbarAndHelp();
    void wireRos2();
    void startPublishing();
    void wireFoxglove(QMenu* menu);
    void showServing();
    void showTopic(const QString& topic);
    void stopTopic();
    void wirePlayback();
    void wireRecording();
    void recordingEnded(const QString& folder, const QString& reason, bool recorded);
    void wireSession();
    void selectedScan(const vlo::ScanPtr& scan);
    void selectionChanged();
    bool tableFollowsFirst() const { return session_->selected() == 0; }
    void wirePlaybackKeys();
    void openFile(const QString& path);
    void closePlayback();
    void playbackOpened();
    void playbackFailed(const QString& reason);
    void playbackScan(const vlo::ScanPtr& scan);
    void playbackJump();
    void placePlaybackSensors();
    // Draws scan beside the first sensor's when it is of a further sensor
    // of a file that plays several; false for the first sensor's, and for
    // every scan of a file that plays one.
    bool drawFurtherSensor(const vlo::ScanPtr& scan);
    void fillRecentMenu();
    QStringList recentFiles() const;
    // The time the view orders the scans by [ms]: the sensor's, or for a
    // file that plays, from its first scan (files of other tools carry no
    // sensor time).
    long scanTimestamp(const vlo::Scan& scan) const;
    void wireWorker();
    void wireInspection();
    void placeStatusAndNotice();
    void refreshStatus();
    void startCapturing(const SensorState& state);
    // No scan of the capture running comes to the window from here on.
    void stopCapturing();
    void sensorReported(const SensorState& state);
    void scanArrived(const vlo::ScanPtr& scan);
    void linkStats(const vlo::LinkStats& stats);
    void showCounters();
    void drawScan(const vlo::ScanPtr& scan);
    // The table from a scan, when asked for (Data Update) or live.
    void fillTable(const vlo::Scan& scan);
    void addLinePoints(const vlo::Scan& scan);
    const std::vector<double>& anglesOf(const vlo::ScanGeometry& geometry, std::size_t steps);
    void showScanArea(const vlo::ScanGeometry& geometry);
    void refreshBand();
    void showMeasuringArea(const vlo::SensorParameter& p, const vlo::CaptureSettings& s);
    void showMessage(const QString& text);
    void endCapture(const CaptureReport& r);
    void sensorGone(const CaptureReport& r);
    void clearReadout();
    void attemptReturn();
    QString lostText(const QString& reason) const;
    void notice(const QString& text);
    void loadSettings();
    void loadViewSettings(QSettings& settings);
    void saveSettings();
};

void PyxViewerWindow::pImpl::wire() {
    PyxViewerWindow* w = window_;
    action_reconnect_ =
        ui_.menu_View_->addAction(PyxViewerWindow::tr("Reconnect when the sensor returns"));
    action_reconnect_->setObjectName(QStringLiteral("action_reconnect_"));
    action_reconnect_->setCheckable(true);
    action_reconnect_->setChecked(true);
    connect(action_reconnect_, &QAction::toggled, w,
            [this](bool on) { return_watch_.setEnabled(on); });
    link_panel_ = new LinkPanel(w);
    link_replay_ = std::make_unique<LinkReplay>(link_panel_);
    w->addDockWidget(Qt::RightDockWidgetArea, link_panel_);
    link_panel_->hide();
    QAction* show_link = link_panel_->toggleViewAction();
    show_link->setText(PyxViewerWindow::tr("&Link"));
    show_link->setObjectName(QStringLiteral("action_link_panel_"));
    ui_.menu_Window_->addAction(show_link);
    ui_.dummy_label_1_->hide();
    ui_.dummy_label_2_->hide();
    ui_.main_layout_->addWidget(&draw_widget_);
    ui_.connect_layout_->addWidget(&connect_widget_);

    connect(ui_.action_quit_, &QAction::triggered, w, &QWidget::close);
    connect(ui_.action_about_, &QAction::triggered, w, &PyxViewerWindow::aboutApplication);
    connect(ui_.action_zoomIn_, &QAction::triggered, w, &PyxViewerWindow::zoomLarger);
    connect(ui_.action_zoomOut_, &QAction::triggered, w, &PyxViewerWindow::zoomSmaller);
    connect(ui_.action_capture_setting_, &QAction::triggered, w,
            &PyxViewerWindow::showCaptureSettingWidget);
    connect(ui_.action_length_view_, &QAction::triggered, w,
            &PyxViewerWindow::showLengthViewWidget);
    connect(&connect_widget_, &SerialConnectWidget::connectEvent, w,
            &PyxViewerWindow::connectDevice);
    connect(&connect_widget_, &SerialConnectWidget::disconnectEvent, w,
            &PyxViewerWindow::disconnectDevice);
    connect(&connect_widget_, &SerialConnectWidget::connectEvent, &capture_setting_widget_,
            &CaptureSettingWidget::connectDevice);
    connect(&connect_widget_, &SerialConnectWidget::disconnectEvent, &capture_setting_widget_,
            &CaptureSettingWidget::disconnectDevice);
    connect(&draw_widget_, &PyxDrawWidget::position, w, &PyxViewerWindow::updateStatusBar);

    // What each key does is its "what's this" text, for Help > Keyboard
    // shortcuts.
    const auto shortcut = [w](const QKeySequence& keys, void (PyxViewerWindow::*slot)(),
                              const QString& does) {
        auto* key = new QShortcut(keys, w);
        key->setWhatsThis(does);
        connect(key, &QShortcut::activated, w, slot);
    };
    const QString zoom_out = PyxViewerWindow::tr("Zoom out");
    const QString zoom_in = PyxViewerWindow::tr("Zoom in");
    shortcut(QKeySequence(Qt::Key_Return), &PyxViewerWindow::initializeView,
             PyxViewerWindow::tr("Reset the view: no pan, 20 mm per pixel"));
    shortcut(QKeySequence(Qt::Key_Less), &PyxViewerWindow::zoomSmaller, zoom_out);
    shortcut(QKeySequence(Qt::Key_Comma), &PyxViewerWindow::zoomSmaller, zoom_out);
    shortcut(QKeySequence(Qt::Key_Greater), &PyxViewerWindow::zoomLarger, zoom_in);
    shortcut(QKeySequence(Qt::Key_Period), &PyxViewerWindow::zoomLarger, zoom_in);

    connect(&capture_setting_widget_, &CaptureSettingWidget::setCaptureSettings, w,
            &PyxViewerWindow::receiveCaptureSettings);
    connect(&capture_setting_widget_, &CaptureSettingWidget::reconnectRequest, w,
            &PyxViewerWindow::receiveReconnectRequest);
    connect(&length_view_widget_, &LengthViewWidget::lengthViewRequest, w,
            &PyxViewerWindow::receiveLengthViewRequest);
    connect(&capture_setting_widget_, &CaptureSettingWidget::widgetClose, w,
            &PyxViewerWindow::receiveWidgetClose);
    connect(&length_view_widget_, &LengthViewWidget::widgetClose, w,
            &PyxViewerWindow::receiveWidgetClose);
    connect(&length_view_widget_, &LengthViewWidget::quit, w, &QWidget::close);
    connect(&capture_setting_widget_, &CaptureSettingWidget::quit, w, &QWidget::close);
    connect(&length_view_widget_, &LengthViewWidget::drawLineRequest, w,
            &PyxViewerWindow::receiveDrawLine);
    connect(w, &PyxViewerWindow::reconnectCompleted, &capture_setting_widget_,
            &CaptureSettingWidget::reconnectCompleted);
    auto* close_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), w);
    close_key->setWhatsThis(PyxViewerWindow::tr("Close the window and end the program"));
    connect(close_key, &QShortcut::activated, w, &QWidget::close);
    wireWorker();
    wireInspection();
    wirePointStyle();
    wireDocks();
    wireToolbarAndHelp();
    wireRos2();
    wirePlayback();
    wireRecording();
    wireSession();
    recording_.follow(*session_);
}

// View > Points (points only, rays only, both; the point size), range as
// colour beside intensity as colour, the colour range held, and the
// sensor's front to the right. Object names for the settings and the tests.
void PyxViewerWindow::pImpl::wirePointStyle() {
    PyxViewerWindow* w = window_;
    QMenu* view = ui_.menu_View_;
    const auto checkable = [w](const QString& text, const char* name, QActionGroup* group) {
        auto* action = new QAction(text, w);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        if (group) {
            group->addAction(action);
        }
        return action;
    };
    QMenu* points = new QMenu(PyxViewerWindow::tr("P&oints"), w);
    points->setObjectName(QStringLiteral("menu_points_"));
    auto* shapes = new QActionGroup(w);
    const std::pair<const char*, int> shape_choices[] = {
        {"action_points_only_", PyxDrawWidget::kPointsOnly},
        {"action_rays_only_", PyxDrawWidget::kRaysOnly},
        {"action_rays_and_points_", PyxDrawWidget::kRaysAndPoints}};
    const QString shape_texts[] = {PyxViewerWindow::tr("Points &only"),
                                   PyxViewerWindow::tr("&Rays only"),
                                   PyxViewerWindow::tr("Rays &and points")};
    for (std::size_t i = 0; i < std::size(shape_choices); ++i) {
        QAction* a = checkable(shape_texts[i], shape_choices[i].first, shapes);
        a->setData(shape_choices[i].second);
        connect(a, &QAction::triggered, w, [this, a] {
            draw_widget_.setDrawLines(a->data().toInt());
            draw_widget_.redraw();
        });
        points->addAction(a);
    }
    shapes->actions().last()->setChecked(true);
    points->addSeparator();
    auto* sizes = new QActionGroup(w);
    const std::pair<const char*, int> size_choices[] = {{"action_point_size_auto_", 0},
                                                        {"action_point_size_2_", 2},
                                                        {"action_point_size_4_", 4},
                                                        {"action_point_size_6_", 6}};
    for (const auto& [name, pixels] : size_choices) {
        QAction* a = checkable(pixels == 0 ? PyxViewerWindow::tr("Automatic si&ze")
                                           : PyxViewerWindow::tr("%1 pixels").arg(pixels),
                               name, sizes);
        a->setData(pixels);
        connect(a, &QAction::triggered, w,
                [this, a] { draw_widget_.setPointSize(a->data().toInt()); });
        points->addAction(a);
    }
    sizes->actions().first()->setChecked(true);
    view->insertMenu(ui_.action_intensity_colours_, points);

    // Intensity or range as colour, or neither.
    auto* colours = new QActionGroup(w);
    colours->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    colours->addAction(ui_.action_intensity_colours_);
    QAction* range =
        checkable(PyxViewerWindow::tr("&Range as colour"), "action_range_colours_", colours);
    QAction* held =
        checkable(PyxViewerWindow::tr("&Hold colour range"), "action_hold_colours_", nullptr);
    held->setToolTip(PyxViewerWindow::tr("Keep the colour map's ends from scan to scan"));
    connect(range, &QAction::toggled, &draw_widget_, &PyxDrawWidget::setRangeColours);
    connect(held, &QAction::toggled, &draw_widget_, &PyxDrawWidget::setColourRangeHeld);
    const QList<QAction*> after = view->actions();
    const int at = after.indexOf(ui_.action_intensity_colours_);
    QAction* before = at + 1 < after.size() ? after[at + 1] : nullptr;
    view->insertActions(before, {range, held});

    QAction* right = checkable(PyxViewerWindow::tr("Front to the ri&ght (x forward)"),
                               "action_forward_right_", nullptr);
    connect(right, &QAction::toggled, w, [this](bool on) {
        draw_widget_.setForwardRight(on);
        showScanArea(state_.geometry);
        redrawShown();
    });
    view->insertAction(before, right);
    view->insertSeparator(right);
}

// The scan in view drawn again (the axis turned while frozen, or between
// two scans).
void PyxViewerWindow::pImpl::redrawShown() {
    if (!shown_) {
        draw_widget_.redraw();
        return;
    }
    const vlo::Scan& s = *shown_;
    const long timestamp = scanTimestamp(s);
    if (s.settings.mode == vlo::ScanSettings::Intensity) {
        draw_widget_.setIntensityData(s.intensities, s.geometry, timestamp);
    }
    draw_widget_.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
    draw_widget_.setRangeData(s.ranges, s.geometry, timestamp);
    refreshBand();
    draw_widget_.redraw();
}

// The data table and the sensor information on the right, on tabs; the
// settings, laid out wide, float as a window of their own until the user
// docks them. The default layout is kept for View > Reset layout.
void PyxViewerWindow::pImpl::wireDocks() {
    docks_ = new WindowDocks(window_);
    ui_.action_device_info_->setCheckable(true);
    docks_->addPanel(&length_view_widget_, QStringLiteral("length_view_dock_"),
                     Qt::RightDockWidgetArea, ui_.action_length_view_);
    docks_->addPanel(&device_info_, QStringLiteral("device_info_dock_"), Qt::RightDockWidgetArea,
                     ui_.action_device_info_);
    docks_->tabify(&length_view_widget_, &device_info_);
    docks_->addPanel(&capture_setting_widget_, QStringLiteral("capture_setting_dock_"),
                     Qt::BottomDockWidgetArea, ui_.action_capture_setting_, true);
    auto* plot_entry = new QAction(PyxViewerWindow::tr("Step &Plot"), window_);
    plot_entry->setObjectName(QStringLiteral("action_step_plot_"));
    plot_entry->setCheckable(true);
    ui_.menu_Window_->addAction(plot_entry);
    docks_->addPanel(&step_plot_, QStringLiteral("step_plot_dock_"), Qt::BottomDockWidgetArea,
                     plot_entry);
    connect(plot_entry, &QAction::triggered, window_, [this] { docks_->showPanel(&step_plot_); });
}

// The toolbar with the common actions; View > Reset layout; Help >
// Keyboard shortcuts and Documentation.
void PyxViewerWindow::pImpl::wireToolbarAndHelp() {
    PyxViewerWindow* w = window_;
    QToolBar* bar = w->addToolBar(PyxViewerWindow::tr("Main"));
    bar->setObjectName(QStringLiteral("main_toolbar_"));
    action_connect_ = new QAction(PyxViewerWindow::tr("Connect"), w);
    action_connect_->setObjectName(QStringLiteral("action_connect_"));
    action_connect_->setCheckable(true);
    action_connect_->setToolTip(PyxViewerWindow::tr("Connect to the device chosen in the bar"));
    QPushButton* button = connect_widget_.connectButton();
    connect(action_connect_, &QAction::triggered, button, [this, button] {
        // The bar's button decides; the action only mirrors it.
        action_connect_->setChecked(button->isChecked());
        button->click();
    });
    connect(&connect_widget_, &ConnectWidget::stateChanged, action_connect_, [this, button] {
        action_connect_->setChecked(button->isChecked());
        action_connect_->setEnabled(button->isEnabled() && connect_widget_.isEnabled());
        action_connect_->setText(button->text());
    });
    bar->addAction(action_connect_);
    bar->addSeparator();
    bar->addAction(ui_.action_freeze_);
    bar->addAction(ui_.action_fit_scan_);
    bar->addAction(ui_.action_save_image_);
    ui_.menu_View_->addSeparator();
    QAction* toolbar_entry = bar->toggleViewAction();
    toolbar_entry->setText(PyxViewerWindow::tr("&Toolbar"));
    ui_.menu_View_->addAction(toolbar_entry);
    QAction* reset = ui_.menu_View_->addAction(PyxViewerWindow::tr("&Reset layout"));
    reset->setObjectName(QStringLiteral("action_reset_layout_"));
    connect(reset, &QAction::triggered, w, [this] { docks_->resetLayout(); });

    QAction* keys = new QAction(PyxViewerWindow::tr("&Keyboard shortcuts"), w);
    keys->setObjectName(QStringLiteral("action_shortcuts_"));
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    connect(keys, &QAction::triggered, w, [w] { ShortcutList::showDialog(w); });
    QAction* docs = new QAction(PyxViewerWindow::tr("&Documentation"), w);
    docs->setObjectName(QStringLiteral("action_documentation_"));
    connect(docs, &QAction::triggered, w, [this] {
        const QString why = ShortcutList::openDocumentation();
        if (!why.isEmpty()) {
            notice(why);
        }
    });
    ui_.menu_Help_->insertActions(ui_.action_device_info_, {keys, docs});
    ui_.menu_Help_->insertSeparator(ui_.action_device_info_);
}

// File > Open... and Open Recent, the timeline under the view, its keys.
void PyxViewerWindow::pImpl::wirePlayback() {
    PyxViewerWindow* w = window_;
    w->setAcceptDrops(true);
    auto* open = new QAction(PyxViewerWindow::tr("&Open..."), w);
    open->setObjectName(QStringLiteral("action_open_"));
    open->setShortcut(QKeySequence::Open);
    open->setWhatsThis(PyxViewerWindow::tr("Open an MCAP file or a recording folder"));
    connect(open, &QAction::triggered, w, [this, w] {
        QFileDialog dialog(w, PyxViewerWindow::tr("Open an MCAP file or a recording folder"));
        dialog.setNameFilters({PyxViewerWindow::tr("MCAP files (*.mcap)"),
                               PyxViewerWindow::tr("Recordings (mConnection_0.log)"),
                               PyxViewerWindow::tr("All files (*)")});
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return;
        }
        // A recording is its folder; its log is what the dialog shows.
        QString path = dialog.selectedFiles().front();
        if (QFileInfo(path).fileName() == QStringLiteral("mConnection_0.log")) {
            path = QFileInfo(path).absolutePath();
        }
        openFile(path);
    });
    recent_menu_ = new QMenu(PyxViewerWindow::tr("Open &Recent"), w);
    recent_menu_->setObjectName(QStringLiteral("menu_recent_"));
    connect(recent_menu_, &QMenu::aboutToShow, w, [this] { fillRecentMenu(); });
    QAction* first = ui_.menu_File_->actions().value(0);
    ui_.menu_File_->insertAction(first, open);
    ui_.menu_File_->insertMenu(first, recent_menu_);
    ui_.menu_File_->insertSeparator(first);
    // The toolbar's first action.
    if (auto* bar = w->findChild<QToolBar*>(QStringLiteral("main_toolbar_"))) {
        bar->insertAction(bar->actions().value(0), open);
    }

    timeline_.hide();
    ui_.main_layout_->addWidget(&timeline_);
    playback_frame_.setSingleShot(true);
    playback_frame_.setInterval(FurtherFrameMsec);
    connect(&playback_frame_, &QTimer::timeout, w, [this] { draw_widget_.redraw(); });
    connect(&playback_, &PlaybackSession::opened, w, [this] { playbackOpened(); });
    connect(&playback_, &PlaybackSession::failed, w,
            [this](const QString& reason) { playbackFailed(reason); });
    connect(&playback_, &PlaybackSession::progress, w, [this](int percent) {
        file_status_ =
            PyxViewerWindow::tr("Opening %1\u2026 %2%").arg(playback_.name()).arg(percent);
        refreshStatus();
    });
    connect(&playback_, &PlaybackSession::stateChanged, w, [this] { refreshStatus(); });
    connect(&playback_, &PlaybackSession::linkStatsRead, w, [this] {
        link_replay_->setSnapshots(playback_.linkStats());
        // A cut or damaged file was told as it opened; this is for a part
        // of the statistics alone that does not read.
        if (!playback_.linkDamage().isEmpty() && playback_.damage().isEmpty()) {
            notice(PyxViewerWindow::tr("The link statistics of %1 are read in part: %2")
                       .arg(playback_.name(), playback_.linkDamage()));
        }
    });
    connect(&timeline_, &TimelineWidget::channelChosen, w,
            [this](const QString& topic) { playback_.open(playback_.path(), topic); });
    wirePlaybackKeys();
}

// Record: in the File menu after Open, on the toolbar after Connect; its
// figures in the status line, its end told with the way to open it.
void PyxViewerWindow::pImpl::wireRecording() {
    PyxViewerWindow* w = window_;
    QAction* record = recording_.action();
    ui_.menu_File_->insertAction(ui_.action_save_image_, record);
    ui_.menu_File_->insertSeparator(ui_.action_save_image_);
    if (auto* bar = w->findChild<QToolBar*>(QStringLiteral("main_toolbar_"))) {
        const QList<QAction*> actions = bar->actions();
        bar->insertAction(actions.value(actions.indexOf(action_connect_) + 1), record);
    }
    connect(&recording_, &GuiRecording::changed, w, [this] {
        status_.setRecordingFolder(recording_.folder());
        status_.setRecordingProgress(
            recording_.active() && !recording_.pending() ? recording_.elapsedMsec() : -1,
            recording_.bytes());
        refreshStatus();
    });
    connect(&recording_, &GuiRecording::ended, w,
            [this](const QString& folder, const QString& reason, bool recorded) {
                recordingEnded(folder, reason, recorded);
            });
    connect(&recording_, &GuiRecording::sensorFailed, w,
            [this](const QString& sensor, const QString& reason) {
                if (!closing_) {
                    notice(PyxViewerWindow::tr("%1 is no longer recorded: %2").arg(sensor, reason));
                }
            });
}

// A recording that ended is offered to the timeline and kept among the
// recent files; one that did not begin says why.
void PyxViewerWindow::pImpl::recordingEnded(const QString& folder, const QString& reason,
                                            bool recorded) {
    if (closing_) {
        return;
    }
    if (!recorded) {
        notice(PyxViewerWindow::tr("Cannot record to %1: %2").arg(folder, reason));
        return;
    }
    GuiRecording::addRecent(folder);
    const QString figures =
        QStringLiteral("%1, %2").arg(ViewerStatus::durationText(recording_.lastElapsedMsec()),
                                     ViewerStatus::sizeText(GuiRecording::recordingBytes(folder)));
    const QString text =
        reason.isEmpty()
            ? PyxViewerWindow::tr("Recording saved in %1 (%2)").arg(folder, figures)
            : PyxViewerWindow::tr("The recording in %1 stopped: %2. It is complete up to then (%3)")
                  .arg(folder, reason, figures);
    notice_.showNotice(text, PyxViewerWindow::tr("Open in timeline"),
                       [this, folder] { openFile(folder); });
}

// Space, Left, Right, Home and End drive the timeline while a file is open.
// File > Add sensor... before Quit, and on the toolbar after Connect.
void PyxViewerWindow::pImpl::wireSession() {
    PyxViewerWindow* w = window_;
    session_ = std::make_unique<SensorSession>(intensity_mode_);
    SessionControls::Hooks hooks;
    hooks.frozen = [this] { return frozen_; };
    hooks.selected_scan = [this](const vlo::ScanPtr& scan) { selectedScan(scan); };
    hooks.selection_changed = [this] { selectionChanged(); };
    hooks.first_serial_wanted = [this] {
        if (capturing_ && worker_.mode() == vlo::NormalMode) {
            worker_.requestDeviceInfo();
        }
    };
    hooks.add_refused = [this] {
        if (isPlayMode() || playback_.isOpen() || playback_.opening()) {
            return PyxViewerWindow::tr("a recording is open");
        }
        if (showing_topic_) {
            return PyxViewerWindow::tr("a ROS 2 topic is shown");
        }
        return QString();
    };
    hooks.ports = [this] {
        QStringList ports;
        const QComboBox* list = connect_widget_.deviceList();
        for (int i = 0; i < list->count(); ++i) {
            ports << list->itemText(i);
        }
        return ports;
    };
    session_->setReturnWatched(action_reconnect_->isChecked());
    connect(action_reconnect_, &QAction::toggled, session_.get(),
            [this](bool on) { session_->setReturnWatched(on); });
    session_controls_ = std::make_unique<SessionControls>(
        w, session_.get(), &draw_widget_, ui_.menu_File_, ui_.action_quit_,
        w->findChild<QToolBar*>(QStringLiteral("main_toolbar_")), action_connect_,
        std::move(hooks));
}

// A further sensor is the one the table and the statistics show.
void PyxViewerWindow::pImpl::selectedScan(const vlo::ScanPtr& scan) {
    const vlo::Scan& s = *scan;
    statistics_.add(s.ranges);
    step_plot_.addScan(static_cast<long>(clock_.elapsed()), s.ranges, s.intensities);
    if (!frozen_) {
        fillTable(s);
    }
}

void PyxViewerWindow::pImpl::selectionChanged() {
    const int index = session_->selected();
    const int min_distance =
        index == 0 ? state_.min_distance : session_->sensor(index).state().min_distance;
    statistics_.clear();
    statistics_.setMinDistance(min_distance);
    step_plot_.clear();
    step_plot_.setMinDistance(min_distance);
    length_view_widget_.setMinDistance(min_distance);
    refreshBand();
    draw_widget_.redraw();
}

void PyxViewerWindow::pImpl::wirePlaybackKeys() {
    PyxViewerWindow* w = window_;
    const auto key = [this, w](Qt::Key k, const QString& does, std::function<void()> act) {
        auto* shortcut = new QShortcut(QKeySequence(k), w);
        shortcut->setWhatsThis(does);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, w, std::move(act));
        playback_keys_ << shortcut;
    };
    key(Qt::Key_Space, PyxViewerWindow::tr("Play or pause the file"),
        [this] { playback_.togglePaused(); });
    key(Qt::Key_Left, PyxViewerWindow::tr("One scan back"), [this] { playback_.step(-1); });
    key(Qt::Key_Right, PyxViewerWindow::tr("One scan forward"), [this] { playback_.step(1); });
    key(Qt::Key_Home, PyxViewerWindow::tr("To the file's first scan"),
        [this] { playback_.toStart(); });
    key(Qt::Key_End, PyxViewerWindow::tr("To the file's last scan"), [this] { playback_.toEnd(); });
}

void PyxViewerWindow::pImpl::openFile(const QString& given) {
    if (closing_ || given.isEmpty()) {
        return;
    }
    const QString path = QFileInfo(given).absoluteFilePath();
    // A file and a live sensor do not share the view.
    if (connect_widget_.state() != ConnectWidget::Disconnected) {
        connect_widget_.connectButton()->click();
    }
    session_->removeFurther();
    closePlayback();
    playback_sink_.attach();
    file_status_ = PyxViewerWindow::tr("Opening %1\u2026").arg(QFileInfo(path).fileName());
    refreshStatus();
    playback_.open(path);
}

void PyxViewerWindow::pImpl::closePlayback() {
    playback_.close();
    // The view is the session's again.
    draw_widget_.clearOtherSensors();
    draw_widget_.setSensorPose(session_->sensor(0).pose());
    link_replay_->close();
    playback_sink_.detach();
    file_status_.clear();
    timeline_.hide();
    for (QShortcut* k : playback_keys_) {
        k->setEnabled(false);
    }
    refreshStatus();
}

void PyxViewerWindow::pImpl::playbackOpened() {
    file_status_.clear();
    GuiRecording::addRecent(playback_.path());
    link_replay_->open(playback_.startTimeNs(),
                       playback_.startTimeNs() +
                           static_cast<std::int64_t>(std::llround(playback_.totalSeconds() * 1e9)));
    placePlaybackSensors();
    timeline_.showChannels();
    timeline_.show();
    timeline_.refresh();
    for (QShortcut* k : playback_keys_) {
        k->setEnabled(true);
    }
    if (!playback_.damage().isEmpty()) {
        notice(PyxViewerWindow::tr("%1 is read in part: %2")
                   .arg(playback_.name(), playback_.damage()));
    }
    refreshStatus();
}

void PyxViewerWindow::pImpl::playbackFailed(const QString& reason) {
    file_status_ = PyxViewerWindow::tr("Cannot open %1: %2").arg(playback_.name(), reason);
    notice(file_status_);
    timeline_.hide();
    refreshStatus();
}

void PyxViewerWindow::pImpl::playbackScan(const vlo::ScanPtr& scan) {
    if (closing_ || !playback_.isOpen()) {
        return;
    }
    if (!drawFurtherSensor(scan)) {
        drawScan(scan);
    }
    link_replay_->showAt(scan->host_time_ns);
    timeline_.refresh();
    refreshStatus();
}

// A seek, a step back or a loop: what the view and the statistics hold
// belongs to another time; the history that follows rebuilds them.
void PyxViewerWindow::pImpl::playbackJump() {
    shown_.reset();
    draw_widget_.clear();
    draw_widget_.clearOtherSensors();
    statistics_.clear();
    step_plot_.clear();
}

// A file of several sensors played together, as a session of several is
// drawn: the first is the records' sensor (the table, the statistics, the
// readout), placed by its pose from the file; the others beside it, each
// by its pose and in its colour. One sensor alone is drawn in its own
// frame, as always.
void PyxViewerWindow::pImpl::placePlaybackSensors() {
    draw_widget_.clearOtherSensors();
    const auto& sensors = playback_.sensors();
    draw_widget_.setSensorPose(playback_.playsAll() && !sensors.empty()
                                   ? playback_.poseOf(sensors.front().sensor_id)
                                   : vlo::SensorPose());
}

bool PyxViewerWindow::pImpl::drawFurtherSensor(const vlo::ScanPtr& scan) {
    const auto& sensors = playback_.sensors();
    if (!playback_.playsAll()) {
        return false;
    }
    std::size_t k = 0;
    while (k < sensors.size() && sensors[k].sensor_id != scan->sensor_id) {
        ++k;
    }
    if (k == 0 || k == sensors.size()) {
        return false;  // the records' sensor
    }
    if (frozen_) {
        return true;
    }
    draw_widget_.setOtherSensor(scan->sensor_id, scan->ranges, scan->geometry,
                                playback_.poseOf(scan->sensor_id),
                                SensorSession::colourOf(static_cast<int>(k)), false);
    if (!playback_frame_.isActive()) {
        playback_frame_.start();
    }
    return true;
}

long PyxViewerWindow::pImpl::scanTimestamp(const vlo::Scan& scan) const {
    if (playback_.isOpen()) {
        return static_cast<long>((scan.host_time_ns - playback_.startTimeNs()) / 1000000);
    }
    return static_cast<long>(scan.sensor_time_ms);
}

QStringList PyxViewerWindow::pImpl::recentFiles() const {
    return QSettings().value(QStringLiteral("Recent_files")).toStringList();
}

void PyxViewerWindow::pImpl::fillRecentMenu() {
    recent_menu_->clear();
    const QStringList recent = recentFiles();
    for (const QString& path : recent) {
        QAction* entry = recent_menu_->addAction(path);
        connect(entry, &QAction::triggered, window_, [this, path] { openFile(path); });
    }
    if (recent.isEmpty()) {
        recent_menu_->addAction(PyxViewerWindow::tr("(none)"))->setEnabled(false);
    }
}

// The View menu's inspection choices, the image export, the readout in the
// status bar, the data table's statistics window.
void PyxViewerWindow::pImpl::wireInspection() {
    PyxViewerWindow* w = window_;
    connect(ui_.action_save_image_, &QAction::triggered, w, &PyxViewerWindow::saveImagePressed);
    connect(ui_.action_fit_scan_, &QAction::triggered, w, &PyxViewerWindow::fitScan);
    connect(ui_.action_freeze_, &QAction::toggled, w, &PyxViewerWindow::setFrozen);
    connect(ui_.action_clear_measurement_, &QAction::triggered, &draw_widget_,
            &PyxDrawWidget::clearRuler);
    connect(ui_.action_intensity_colours_, &QAction::toggled, &draw_widget_,
            &PyxDrawWidget::setIntensityColours);
    connect(ui_.action_statistics_band_, &QAction::toggled, w, [this] {
        refreshBand();
        draw_widget_.redraw();
    });
    persistence_group_ = new QActionGroup(w);
    QAction* const choices[] = {ui_.action_persistence_off_, ui_.action_persistence_500_,
                                ui_.action_persistence_1000_, ui_.action_persistence_2000_,
                                ui_.action_persistence_5000_};
    for (std::size_t i = 0; i < std::size(choices); ++i) {
        QAction* action = choices[i];
        action->setData(PersistenceChoices[i]);
        persistence_group_->addAction(action);
        connect(action, &QAction::triggered, w,
                [this, action] { draw_widget_.setDrawPeriod(action->data().toInt()); });
    }
    ui_.action_persistence_off_->setChecked(true);
    connect(&draw_widget_, &PyxDrawWidget::pointHovered, w, &PyxViewerWindow::showHoveredPoint);
    connect(&draw_widget_, &PyxDrawWidget::rulerChanged, w,
            [w] { w->showHoveredPoint(w->drawWidget()->hoveredPoint()); });
    connect(&length_view_widget_, &LengthViewWidget::statisticsWindowChanged, w,
            &PyxViewerWindow::statisticsWindowChanged);
}

// The requests from the connection bar and the menu, the worker's reports
// back (queued: they are emitted on the worker's thread).
void PyxViewerWindow::pImpl::wireWorker() {
    PyxViewerWindow* w = window_;
    connect(&connect_widget_, &SerialConnectWidget::connectRequest, w,
            &PyxViewerWindow::startConnect);
    connect(ui_.action_device_info_, &QAction::triggered, w, &PyxViewerWindow::showDeviceInfo);
    connect(&worker_, &SensorWorker::connectFinished, w, &PyxViewerWindow::connectFinished);
    connect(&worker_, &SensorWorker::settingsApplied, w, &PyxViewerWindow::settingsApplied);
    connect(&worker_, &SensorWorker::captureProgress, w, &PyxViewerWindow::captureProgress);
    connect(&worker_, &SensorWorker::deviceInfo, w, &PyxViewerWindow::deviceInfoReceived);
    probe_timer_.setInterval(ProbeDisplayMsec);
    connect(&probe_timer_, &QTimer::timeout, w, &PyxViewerWindow::showProbingRate);
}

// The state on the right of the status bar, where the mouse position (the
// bar's message, on the left) leaves it alone; the notice under the bar.
void PyxViewerWindow::pImpl::placeStatusAndNotice() {
    // The status takes the width of its whole text where the bar has it,
    // and never less than its state word and rate (StatusLabel elides the
    // port, model and folder first, then the reason): its names and details
    // give way to the readout, the state word and the rate to nothing. The
    // readout gets what is left and is elided at its end.
    status_label_ = new StatusLabel(ui_.statusbar);
    status_label_->setObjectName(QStringLiteral("status_label_"));
    status_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    message_label_ = new StatusLabel(ui_.statusbar);
    message_label_->setObjectName(QStringLiteral("message_label_"));
    message_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    message_label_->setContentsMargins(0, 0, 16, 0);
    message_label_->hide();
    ui_.statusbar->addPermanentWidget(message_label_, 1);
    ui_.statusbar->addPermanentWidget(status_label_, 0);
    status_label_->yieldTo(message_label_);
    StatusLabel* message = message_label_;
    StatusLabel* status = status_label_;
    connect(ui_.statusbar, &QStatusBar::messageChanged, message,
            [message, status](const QString& text) {
                message->setPieces({{text, StatusLabel::Detail}});
                message->setVisible(!text.isEmpty());
                status->updateGeometry();
            });
    ui_.verticalLayout_2->insertWidget(1, &notice_);
    if (vlo::MonitorModeSelector::object().mode() == vlo::RecordMode) {
        status_.setRecordingFolder(QDir::currentPath());
    }
    refreshStatus();
}

// Publish > Publish to ROS 2 (also on the toolbar) and its settings; File >
// Open ROS 2 topic... and Close ROS 2 topic. The DDS calls run on dds_, the
// outcomes come back as signals.
void PyxViewerWindow::pImpl::wireRos2() {
    PyxViewerWindow* w = window_;
    QMenu* menu = new QMenu(PyxViewerWindow::tr("P&ublish"), w);
    menu->setObjectName(QStringLiteral("menu_publish_"));
    w->menuBar()->insertMenu(ui_.menu_Help_->menuAction(), menu);
    action_ros2_publish_ = menu->addAction(PyxViewerWindow::tr("Publish to &ROS 2"));
    action_ros2_publish_->setObjectName(QStringLiteral("action_ros2_publish_"));
    action_ros2_publish_->setCheckable(true);
    action_ros2_publish_->setToolTip(
        PyxViewerWindow::tr("Publish the scans as a sensor_msgs/msg/LaserScan topic"));
    QAction* settings = menu->addAction(PyxViewerWindow::tr("ROS 2 &publishing..."));
    settings->setObjectName(QStringLiteral("action_ros2_settings_"));
    if (QToolBar* bar = w->findChild<QToolBar*>(QStringLiteral("main_toolbar_"))) {
        bar->addAction(action_ros2_publish_);
    }
    connect(action_ros2_publish_, &QAction::toggled, w, [this](bool on) {
        if (on) {
            startPublishing();
        } else {
            ros2_publishing_.stop();
            status_.setPublishing(QString(), 0);
            refreshStatus();
        }
    });
    connect(settings, &QAction::triggered, w, [this] {
        QSettings store(Organization, Application);
        Ros2PublishDialog dialog(store.value("Ros2_topic", "/scan").toString(),
                                 store.value("Ros2_frame_id", "laser").toString(), window_);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        store.setValue("Ros2_topic", dialog.topic());
        store.setValue("Ros2_frame_id", dialog.frameId());
        if (action_ros2_publish_->isChecked()) {
            startPublishing();
        }
    });
    connect(&ros2_publishing_, &Ros2Publishing::started, w, [this](bool ok, const QString& why) {
        if (!ok) {
            const QSignalBlocker quiet(action_ros2_publish_);
            action_ros2_publish_->setChecked(false);
            status_.setPublishing(QString(), 0);
            notice(PyxViewerWindow::tr("Publishing to ROS 2 failed: %1").arg(why));
        } else {
            status_.setPublishing(ros2_publishing_.topic(), ros2_publishing_.subscribers());
        }
        refreshStatus();
    });
    connect(&ros2_publishing_, &Ros2Publishing::subscribersChanged, w, [this](int n) {
        status_.setPublishing(ros2_publishing_.topic(), n);
        refreshStatus();
    });
    wireFoxglove(menu);

    QAction* open = new QAction(PyxViewerWindow::tr("Open ROS 2 &topic..."), w);
    open->setObjectName(QStringLiteral("action_ros2_open_"));
    action_ros2_close_ = new QAction(PyxViewerWindow::tr("C&lose ROS 2 topic"), w);
    action_ros2_close_->setObjectName(QStringLiteral("action_ros2_close_"));
    action_ros2_close_->setEnabled(false);
    const QList<QAction*> file = ui_.menu_File_->actions();
    QAction* before = file.isEmpty() ? nullptr : file.last();
    ui_.menu_File_->insertAction(before, open);
    ui_.menu_File_->insertAction(before, action_ros2_close_);
    ui_.menu_File_->insertSeparator(before);
    connect(open, &QAction::triggered, w, [this] {
        QSettings store(Organization, Application);
        Ros2TopicDialog dialog(dds_, store.value("Ros2_shown_topic", "/scan").toString(), window_);
        if (dialog.exec() == QDialog::Accepted && !dialog.topic().isEmpty()) {
            store.setValue("Ros2_shown_topic", dialog.topic());
            showTopic(dialog.topic());
        }
    });
    connect(action_ros2_close_, &QAction::triggered, w, [this] {
        stopTopic();
        status_.setDisconnected();
        refreshStatus();
    });
    topic_quiet_.setInterval(1000);
    connect(&topic_quiet_, &QTimer::timeout, w, [this] {
        // Quiet after two seconds without a message: no rate that is not true.
        if (clock_.elapsed() - last_topic_scan_ms_ > 2000) {
            status_.setTopicQuiet(true);
            refreshStatus();
        }
    });
    connect(&ros2_view_, &Ros2TopicView::started, w, [this](bool ok, const QString& why) {
        if (!ok) {
            const QString topic = ros2_view_.topic();
            stopTopic();
            status_.setTopicFailed(topic, why);
            notice(PyxViewerWindow::tr("Cannot show ROS 2 %1: %2").arg(topic, why));
            refreshStatus();
        }
    });
    connect(&ros2_view_, &Ros2TopicView::notice, w, [this](const QString& text) {
        status_.setRefused(ros2_view_.refused());
        notice(text);
        refreshStatus();
    });
}

// Publish > Publish to Foxglove (also on the toolbar): the server of
// "pyx-capture --serve", on the settings' address and port (127.0.0.1:8765).
void PyxViewerWindow::pImpl::wireFoxglove(QMenu* menu) {
    PyxViewerWindow* w = window_;
    menu->addSeparator();
    action_foxglove_ = menu->addAction(PyxViewerWindow::tr("Publish to &Foxglove"));
    action_foxglove_->setObjectName(QStringLiteral("action_foxglove_"));
    action_foxglove_->setCheckable(true);
    action_foxglove_->setToolTip(
        PyxViewerWindow::tr("Serve the scans live to Foxglove over its WebSocket protocol"));
    if (QToolBar* bar = w->findChild<QToolBar*>(QStringLiteral("main_toolbar_"))) {
        bar->addAction(action_foxglove_);
    }
    foxglove_clients_.setInterval(1000);
    connect(&foxglove_clients_, &QTimer::timeout, w, [this] { showServing(); });
    connect(action_foxglove_, &QAction::toggled, w, [this](bool on) {
        if (!on) {
            foxglove_.stop();
            foxglove_clients_.stop();
            showServing();
            return;
        }
        QSettings store(Organization, Application);
        const QString address = store.value("Foxglove_address", "127.0.0.1").toString();
        const int port = store.value("Foxglove_port", 8765).toInt();
        if (port < 0 || port > 65535 ||
            !foxglove_.start(address, static_cast<std::uint16_t>(port))) {
            const QSignalBlocker quiet(action_foxglove_);
            action_foxglove_->setChecked(false);
            notice(PyxViewerWindow::tr("Publishing to Foxglove failed: %1")
                       .arg(foxglove_.what().isEmpty()
                                ? PyxViewerWindow::tr("%1 is no port").arg(port)
                                : foxglove_.what()));
        } else {
            foxglove_clients_.start();
        }
        showServing();
    });
}

void PyxViewerWindow::pImpl::showServing() {
    status_.setServing(foxglove_.url(), foxglove_.clients());
    refreshStatus();
}

void PyxViewerWindow::pImpl::startPublishing() {
    QSettings store(Organization, Application);
    const QString topic = store.value("Ros2_topic", "/scan").toString();
    ros2_publishing_.start(topic, store.value("Ros2_frame_id", "laser").toString());
    status_.setPublishing(topic, -1);
    refreshStatus();
}

// A topic takes the place of the sensor: only while none is connected.
void PyxViewerWindow::pImpl::showTopic(const QString& topic) {
    if (connect_widget_.state() != ConnectWidget::Disconnected) {
        notice(PyxViewerWindow::tr("Disconnect the sensor to show a ROS 2 topic."));
        return;
    }
    if (session_->furtherActive()) {
        notice(PyxViewerWindow::tr("Disconnect the further sensors to show a ROS 2 topic."));
        return;
    }
    // The topic in place of the sensor: no retries of a lost one meanwhile.
    return_watch_.stop();
    stopTopic();
    stopCapturing();
    shown_.reset();
    draw_widget_.clear();
    clearReadout();
    showing_topic_ = true;
    topic_geometry_ = vlo::ScanGeometry{};
    sink_.attach();
    ros2_view_.show(topic);
    status_.setShowingTopic(topic);
    topic_quiet_.start();
    action_ros2_close_->setEnabled(true);
    refreshStatus();
}

void PyxViewerWindow::pImpl::stopTopic() {
    if (!showing_topic_) {
        return;
    }
    showing_topic_ = false;
    topic_quiet_.stop();
    ros2_view_.stop();
    sink_.detach();
    action_ros2_close_->setEnabled(false);
}

void PyxViewerWindow::pImpl::refreshStatus() {
    if (playback_.isOpen()) {
        status_label_->setPieces({{playback_.statusText(), StatusLabel::Kept}});
    } else if (!file_status_.isEmpty()) {
        status_label_->setPieces({{file_status_, StatusLabel::Detail}});
    } else {
        status_label_->setPieces(status_.pieces());
    }
}

void PyxViewerWindow::pImpl::notice(const QString& text) {
    notice_.showNotice(text);
}

// The settings were applied on a connected sensor: capture, unless nothing
// can be requested with them.
void PyxViewerWindow::pImpl::startCapturing(const SensorState& state) {
    state_ = state;
    if (!state.unusable_settings.isEmpty()) {
        stopCapturing();
        status_.setNothingRequested(state.unusable_settings);
        notice(PyxViewerWindow::tr("Nothing is captured: %1.").arg(state.unusable_settings));
        capture_setting_widget_.setApplyEnabled(true);
        refreshStatus();
        return;
    }
    const vlo::CaptureSettings settings =
        capture_settings_ ? *capture_settings_ : vlo::CaptureSettings{};
    status_.setCapturing(modelName(state.parameter), nominalRate(state, settings),
                         state.mode == vlo::ManualCapture, isPlayMode());
    showMeasuringArea(state.parameter, settings);
    stopCapturing();
    capturing_ = true;
    sink_.attach();
    worker_.addSink(&sink_);
    worker_.requestCapture(generation_);
    refreshStatus();
}

void PyxViewerWindow::pImpl::stopCapturing() {
    if (!capturing_) {
        return;
    }
    capturing_ = false;
    // Once removed, the worker's thread never calls the sink again; what it
    // queued before is dropped by the detach.
    worker_.removeSink(&sink_);
    sink_.detach();
}

namespace {

// The parameters as the sensor's "PP" answer names them, for the Link
// panel's diagnostics.
QStringList parameterLines(const vlo::SensorParameter& p) {
    return {QStringLiteral("MODL:%1").arg(QString::fromStdString(p.model)),
            QStringLiteral("DMIN:%1").arg(p.min_distance),
            QStringLiteral("DMAX:%1").arg(p.max_distance),
            QStringLiteral("ARES:%1").arg(p.steps_per_revolution),
            QStringLiteral("AMIN:%1").arg(p.first_step),
            QStringLiteral("AMAX:%1").arg(p.last_step),
            QStringLiteral("AFRT:%1").arg(p.front_step),
            QStringLiteral("SCAN:%1").arg(p.scan_rpm)};
}

}  // namespace

// What the worker reported about the sensor after a connect or settings.
void PyxViewerWindow::pImpl::sensorReported(const SensorState& state) {
    state_ = state;
    if (state.connected) {
        link_panel_->setSensorAnswers({}, parameterLines(state.parameter));
        link_panel_->setNominalScanRate(state.scan_period_msec > 0 ? 1000.0 / state.scan_period_msec
                                                                   : 0);
    }
    capture_setting_widget_.setSensor(state.connected ? &state.parameter : nullptr);
    showScanArea(state.geometry);
}

void PyxViewerWindow::pImpl::scanArrived(const vlo::ScanPtr& scan) {
    if (closing_ || !(capturing_ || showing_topic_)) {
        return;
    }
    // A topic's geometry is its messages': it may change from one to the next.
    if (showing_topic_) {
        if (!(scan->geometry == topic_geometry_)) {
            topic_geometry_ = scan->geometry;
            showScanArea(topic_geometry_);
        }
        last_topic_scan_ms_ = static_cast<long>(clock_.elapsed());
        status_.setTopicQuiet(false);
    }
    drawScan(scan);
    showCounters();
}

void PyxViewerWindow::pImpl::linkStats(const vlo::LinkStats& stats) {
    if (showing_topic_) {
        // A topic's refused messages, told as such, not as damaged replies.
        status_.setRefused(stats.rejected.length);
        refreshStatus();
        return;
    }
    link_panel_->addSnapshot(stats);
    counters_ = vlo::replyCountersOf(stats);
    showCounters();
}

// The scans dropped are the controller's (its queue was full) and the
// sink's (this thread fell behind).
void PyxViewerWindow::pImpl::showCounters() {
    vlo::ReplyCounters shown = counters_;
    shown.dropped += static_cast<std::int64_t>(sink_.droppedScans());
    status_.setCounters(shown);
    refreshStatus();
}

// Frozen, the scan only goes into the statistics: the view and the table
// hold what they show.
void PyxViewerWindow::pImpl::drawScan(const vlo::ScanPtr& scan) {
    const vlo::Scan& s = *scan;
    // The table and the statistics may show another sensor of the session.
    const bool table_follows = tableFollowsFirst();
    if (table_follows) {
        statistics_.add(s.ranges);
        // A file's scans go by its time: a seek delivers its history at once.
        step_plot_.addScan(
            playback_.isOpen() ? scanTimestamp(s) : static_cast<long>(clock_.elapsed()), s.ranges,
            s.intensities);
    }
    status_.addScan(static_cast<long>(clock_.elapsed()));
    if (frozen_) {
        if (table_follows && length_view_requested_ && shown_) {
            fillTable(*shown_);
        }
        return;
    }
    shown_ = scan;
    if (table_follows) {
        fillTable(s);
    }
    addLinePoints(s);
    const long timestamp = scanTimestamp(s);
    draw_widget_.setDrawColor(Color(0.0, 1.0, 0.0, 1.0));
    draw_widget_.setPointData(line_points_, timestamp);
    // The view takes the points over; the list is rebuilt for every scan.
    line_points_.clear();
    if (s.settings.mode == vlo::ScanSettings::Intensity) {
        draw_widget_.setIntensityData(s.intensities, s.geometry, timestamp);
    }
    draw_widget_.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
    draw_widget_.setRangeData(s.ranges, s.geometry, timestamp);
    refreshBand();
    draw_widget_.redraw();
}

void PyxViewerWindow::pImpl::fillTable(const vlo::Scan& scan) {
    if (!length_view_requested_ && !length_view_widget_.isLive()) {
        return;
    }
    length_view_requested_ = false;
    length_view_widget_.setLength(scan.ranges);
    if (scan.settings.mode == vlo::ScanSettings::Intensity) {
        length_view_widget_.setIntensity(scan.intensities);
    }
    length_view_widget_.setAngles(anglesOf(scan.geometry, scan.ranges.size()));
    length_view_widget_.setStatistics(statistics_.all());
}

// A selected step's line ends at the step's point of this scan; where the
// step has no valid range, at the sensor's maximum distance.
void PyxViewerWindow::pImpl::addLinePoints(const vlo::Scan& scan) {
    const vlo::ScanGeometry& g = scan.geometry;
    for (int index : draw_line_indexes_) {
        const auto at = static_cast<std::size_t>(index);
        const long range = index >= 0 && at < scan.ranges.size() ? scan.ranges[at] : 0;
        const double length = g.measures(range) ? range : g.max_distance;
        const double a = g.stepToRadian(index) + draw_widget_.sensorFrontAngle();
        const vlo::Point<double> origin = draw_widget_.sensorOrigin();
        // Defined for any parameters: NaN gives 0, the rest saturates.
        line_points_.emplace_back(vlo::truncateToLong(std::cos(a) * length + origin.x),
                                  vlo::truncateToLong(std::sin(a) * length + origin.y));
    }
}

const std::vector<double>& PyxViewerWindow::pImpl::anglesOf(const vlo::ScanGeometry& g,
                                                            std::size_t steps) {
    const bool same = angles_.size() == steps &&
                      g.steps_per_revolution == angles_geometry_.steps_per_revolution &&
                      g.front_step == angles_geometry_.front_step;
    if (!same) {
        angles_.resize(steps);
        for (std::size_t i = 0; i < steps; ++i) {
            angles_[i] = g.stepToRadian(static_cast<int>(i)) * DegreesPerRadian;
        }
        angles_geometry_ = g;
    }
    return angles_;
}

// Without usable steps (none per revolution, the first after the last, an
// angle that is not finite) the borders stay those of the default picture.
void PyxViewerWindow::pImpl::showScanArea(const vlo::ScanGeometry& g) {
    if (g.steps_per_revolution <= 0 || g.first_step > g.last_step) {
        draw_widget_.clearScanArea();
        return;
    }
    draw_widget_.setScanArea(g.stepToRadian(g.first_step), g.stepToRadian(g.last_step));
}

// Row i is step i while the steps are not grouped; the steps outside both
// the sensor's area and the capture range are not measured.
void PyxViewerWindow::pImpl::showMeasuringArea(const vlo::SensorParameter& p,
                                               const vlo::CaptureSettings& s) {
    if (s.line_group > 1 || p.first_step > p.last_step) {
        length_view_widget_.setMeasuringArea(0, -1);
        return;
    }
    const int first = s.range_first >= 0 ? std::max(p.first_step, s.range_first) : p.first_step;
    const int last = s.range_last >= 0 ? std::min(p.last_step, s.range_last) : p.last_step;
    length_view_widget_.setMeasuringArea(first, last);
}

void PyxViewerWindow::pImpl::refreshBand() {
    // The band is drawn about the first sensor: not while the statistics
    // are another's.
    if (ui_.action_statistics_band_->isChecked() && statistics_.scans() > 0 &&
        tableFollowsFirst()) {
        draw_widget_.setStatisticsBand(statistics_.all(),
                                       shown_ ? shown_->geometry : state_.geometry);
    } else {
        draw_widget_.clearStatisticsBand();
    }
}

void PyxViewerWindow::pImpl::showMessage(const QString& text) {
    if (text.isEmpty()) {
        ui_.statusbar->clearMessage();
    } else {
        ui_.statusbar->showMessage(text, MessageMsec);
    }
}

// A capture that ends while the sensor stays: a count reached, a request
// that cannot be built, the end of a recording.
void PyxViewerWindow::pImpl::endCapture(const CaptureReport& r) {
    stopCapturing();
    switch (r.kind) {
        case CaptureReport::Finished:
            capture_setting_widget_.setApplyEnabled(true);
            status_.setStopped(r.scans);
            break;
        case CaptureReport::Failed:
            capture_setting_widget_.setApplyEnabled(true);
            status_.setCaptureFailed(r.reason);
            link_panel_->setLastFailure({r.failure, r.reason.toStdString()});
            notice(PyxViewerWindow::tr("The capture stopped: %1").arg(r.reason));
            break;
        case CaptureReport::Ended:
            status_.setReplayEnded();
            break;
        default:
            break;
    }
}

// The worker has disconnected the sensor: it went away, stopped answering,
// or never started scanning. A lost sensor's last picture stays, marked as
// not live; a sensor that never scanned left no picture, and the status,
// the notice and the view tell that one story.
void PyxViewerWindow::pImpl::sensorGone(const CaptureReport& r) {
    ++generation_;
    stopCapturing();
    state_.connected = false;
    capture_setting_widget_.setSensor(nullptr);
    connect_widget_.connectionLost();
    capture_setting_widget_.disconnectDevice();
    capture_setting_widget_.setApplyEnabled(true);
    link_panel_->setLastFailure({r.failure, r.reason.toStdString()});
    if (r.kind == CaptureReport::Lost) {
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
        draw_widget_.setStale(PyxViewerWindow::tr("Not live: the sensor was lost at %1").arg(time));
        // A replay's sensor does not come back.
        loss_reason_ = r.reason;
        if (!isPlayMode() && return_watch_.lost()) {
            status_.setLost(lostText(r.reason));
            notice(PyxViewerWindow::tr("Sensor lost at %1: %2").arg(time, lostText(r.reason)));
            return;
        }
        status_.setLost(r.reason);
        notice(PyxViewerWindow::tr("Sensor lost at %1: %2").arg(time, r.reason));
    } else {
        draw_widget_.clear();
        clearReadout();
        status_.setNeverStreamed(port_, r.reason);
        notice(PyxViewerWindow::tr("%1 did not start scanning: %2").arg(port_, r.reason));
    }
}

// The statistics band and the hover readout belong to a live picture.
void PyxViewerWindow::pImpl::clearReadout() {
    draw_widget_.clearStatisticsBand();
    mouse_text_.clear();
    showMessage(QString());
}

QString PyxViewerWindow::pImpl::lostText(const QString& reason) const {
    return PyxViewerWindow::tr("%1; trying %2 again every second").arg(reason, port_);
}

// The Connect button's own path, for the same port: the connect takes the
// settings of the lost connection (capture_settings_).
void PyxViewerWindow::pImpl::attemptReturn() {
    if (closing_ || connect_widget_.state() != ConnectWidget::Disconnected) {
        return_watch_.stop();
        return;
    }
    connect_widget_.deviceList()->setEditText(port_);
    connect_widget_.connectButton()->click();
}

void PyxViewerWindow::pImpl::loadSettings() {
    QSettings settings(Organization, Application);
    // The default size, where the screen is smaller: within its free area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size();
        window_->resize(window_->size().boundedTo(room));
    }
    window_->restoreGeometry(settings.value("geometry").toByteArray());
    docks_->keepDefaultLayout();
    loadViewSettings(settings);
    if (!isPlayMode()) {
        ui_.action_length_view_->setChecked(settings.value("LengthView_showed", false).toBool());
        ui_.action_capture_setting_->setChecked(
            settings.value("CaptureSetting_showed", false).toBool());
    }
    // The places of the docks and the toolbar; then the docks whose
    // entries are checked show.
    docks_->restoreLayout(settings.value("window_layout").toByteArray());
    if (ui_.action_length_view_->isChecked()) {
        window_->showLengthViewWidget();
    }
}

// The View menu's choices and the data table's, each through its action or
// control so that everything that follows a choice follows it here too.
void PyxViewerWindow::pImpl::loadViewSettings(QSettings& settings) {
    ui_.action_intensity_colours_->setChecked(
        settings.value("View_intensity_colours", false).toBool());
    action_reconnect_->setChecked(settings.value("View_reconnect", true).toBool());
    ui_.action_statistics_band_->setChecked(settings.value("View_statistics_band", false).toBool());
    const auto pick = [this](const QString& name) {
        if (QAction* a = window_->findChild<QAction*>(name)) {
            a->trigger();
        }
    };
    pick(settings.value("View_points", "action_rays_and_points_").toString());
    pick(settings.value("View_point_size", "action_point_size_auto_").toString());
    for (const char* name :
         {"action_range_colours_", "action_hold_colours_", "action_forward_right_"}) {
        if (settings.value(QStringLiteral("View_") + name, false).toBool()) {
            window_->findChild<QAction*>(name)->setChecked(true);
        }
    }
    const int period = settings.value("View_persistence_msec", 0).toInt();
    for (QAction* action : persistence_group_->actions()) {
        if (action->data().toInt() == period) {
            action->trigger();
        }
    }
    length_view_widget_.setLive(settings.value("LengthView_live", false).toBool());
    length_view_widget_.setStatisticsShown(settings.value("LengthView_statistics", false).toBool());
    length_view_widget_.setStatisticsWindow(
        settings.value("LengthView_statistics_scans", 100).toInt());
    statistics_.setWindow(length_view_widget_.statisticsWindow());
}

void PyxViewerWindow::pImpl::saveSettings() {
    QSettings settings(Organization, Application);
    settings.setValue("geometry", window_->saveGeometry());
    settings.setValue("window_layout", docks_->saveLayout());
    settings.setValue("View_intensity_colours", ui_.action_intensity_colours_->isChecked());
    settings.setValue("View_reconnect", action_reconnect_->isChecked());
    settings.setValue("View_statistics_band", ui_.action_statistics_band_->isChecked());
    const auto checked = [this](const QStringList& names) {
        for (const QString& name : names) {
            const QAction* a = window_->findChild<QAction*>(name);
            if (a && a->isChecked()) {
                return name;
            }
        }
        return names.first();
    };
    settings.setValue("View_points", checked({"action_rays_and_points_", "action_points_only_",
                                              "action_rays_only_"}));
    settings.setValue("View_point_size", checked({"action_point_size_auto_", "action_point_size_2_",
                                                  "action_point_size_4_", "action_point_size_6_"}));
    for (const char* name :
         {"action_range_colours_", "action_hold_colours_", "action_forward_right_"}) {
        settings.setValue(QStringLiteral("View_") + name,
                          window_->findChild<QAction*>(name)->isChecked());
    }
    settings.setValue("View_persistence_msec", draw_widget_.drawPeriod());
    settings.setValue("LengthView_live", length_view_widget_.isLive());
    settings.setValue("LengthView_statistics", length_view_widget_.statisticsShown());
    settings.setValue("LengthView_statistics_scans", length_view_widget_.statisticsWindow());
    settings.setValue("LengthView_geometry", length_view_widget_.saveGeometry());
    settings.setValue("CaptureSetting_geometry", capture_setting_widget_.saveGeometry());
    if (!isPlayMode()) {
        settings.setValue("LengthView_showed", ui_.action_length_view_->isChecked());
        settings.setValue("CaptureSetting_showed", ui_.action_capture_setting_->isChecked());
    }
}

PyxViewerWindow::PyxViewerWindow(int argc, char* argv[])
    : PyxViewerWindow(ViewerOptions::parse(argc, argv)) {}

PyxViewerWindow::PyxViewerWindow(const ViewerOptions& given) : QMainWindow(nullptr) {
    initViewerResources();
    // A replay captures as its recording did, told or not.
    std::string note;
    const ViewerOptions options = given.asRecorded(&note);
    if (!note.empty()) {
        std::fprintf(stderr, "pyxviewer: %s\n", note.c_str());
    }
    pimpl = std::make_unique<pImpl>(this, options);
    pimpl->ui_.setupUi(this);
    pimpl->wire();
    pimpl->placeStatusAndNotice();
    pimpl->loadSettings();
    for (const ViewerOptions::NamedPose& p : options.poses) {
        pimpl->session_->presetPose(QString::fromStdString(p.name),
                                    vlo::SensorPose(p.x_mm, p.y_mm, p.yaw_deg));
    }
    if (!options.sensors.empty() && !isPlayMode()) {
        // Once the event loop runs, as the user's File > Add sensor would.
        const std::vector<std::string> sensors = options.sensors;
        QTimer::singleShot(0, this, [this, sensors] {
            for (const std::string& device : sensors) {
                pimpl->session_controls_->addSensor(QString::fromStdString(device));
            }
        });
    }

    if (isPlayMode()) {
        pimpl->connect_widget_.setEnabled(false);
        QTimer::singleShot(AutoPlayDelayMsec, this, &PyxViewerWindow::autoPlay);
        pimpl->ui_.menu_Window_->setEnabled(false);
        pimpl->action_connect_->setEnabled(false);
    } else if (!options.file.empty()) {
        const QString file = QString::fromStdString(options.file);
        QTimer::singleShot(0, this, [this, file] { openFile(file); });
    } else if (options.connect) {
        // Once the event loop runs, as the user's click would come.
        QPushButton* button = pimpl->connect_widget_.connectButton();
        QTimer::singleShot(0, button, [button] {
            if (!button->isChecked()) {
                button->click();
            }
        });
    }
}

PyxViewerWindow::~PyxViewerWindow() {
    pimpl->docks_->setClosing(true);
    pimpl->worker_.shutdown();
    pimpl->stopCapturing();
    pimpl->saveSettings();
}

const SensorState& PyxViewerWindow::sensorState() const {
    return pimpl->state_;
}

SensorWorker& PyxViewerWindow::sensorWorker() {
    return pimpl->worker_;
}

PyxDrawWidget* PyxViewerWindow::drawWidget() {
    return &pimpl->draw_widget_;
}

SerialConnectWidget* PyxViewerWindow::connectWidget() {
    return &pimpl->connect_widget_;
}

CaptureSettingWidget* PyxViewerWindow::captureSettingWidget() {
    return &pimpl->capture_setting_widget_;
}

LengthViewWidget* PyxViewerWindow::lengthViewWidget() {
    return &pimpl->length_view_widget_;
}

NoticeBanner* PyxViewerWindow::noticeBanner() {
    return &pimpl->notice_;
}

StepPlot* PyxViewerWindow::stepPlot() {
    return &pimpl->step_plot_;
}

DeviceInfoDialog* PyxViewerWindow::deviceInfoDialog() {
    return &pimpl->device_info_;
}

void PyxViewerWindow::showRos2Topic(const QString& topic) {
    pimpl->showTopic(topic);
}

GuiScanSink& PyxViewerWindow::scanSink() {
    return pimpl->sink_;
}

bool PyxViewerWindow::capturing() const {
    return pimpl->capturing_;
}

void PyxViewerWindow::openFile(const QString& path) {
    pimpl->openFile(path);
}

GuiRecording* PyxViewerWindow::recording() {
    return &pimpl->recording_;
}

PlaybackSession* PyxViewerWindow::playback() {
    return &pimpl->playback_;
}

TimelineWidget* PyxViewerWindow::timeline() {
    return &pimpl->timeline_;
}

QStringList PyxViewerWindow::recentFiles() const {
    return pimpl->recentFiles();
}

// A file or folder dragged from a file manager.
void PyxViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().front().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void PyxViewerWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) {
        event->acceptProposedAction();
        openFile(urls.front().toLocalFile());
    }
}

const vlo::CaptureSettings* PyxViewerWindow::captureSettings() const {
    return pimpl->capture_settings_.get();
}

bool PyxViewerWindow::intensityMode() const {
    return pimpl->intensity_mode_;
}

QString PyxViewerWindow::statusText() const {
    if (pimpl->playback_.isOpen()) {
        return pimpl->playback_.statusText();
    }
    return pimpl->file_status_.isEmpty() ? pimpl->status_.text() : pimpl->file_status_;
}

QString PyxViewerWindow::noticeText() const {
    return pimpl->notice_.text();
}

void PyxViewerWindow::startConnect(const QString& device) {
    pImpl& p = *pimpl;
    if (p.closing_) {
        return;
    }
    ++p.generation_;
    if (!p.return_watch_.isAttempting()) {
        p.return_watch_.stop();  // the user connects himself
    }
    // A replay names no device of its own.
    p.port_ = isPlayMode() ? tr("the recorded sensor") : device;
    p.stopCapturing();
    p.notice_.dismiss();
    p.status_.setConnecting(p.port_, 0);
    p.refreshStatus();
    p.probe_timer_.start();
    p.worker_.requestConnect(device, p.capture_settings_.get());
}

void PyxViewerWindow::showProbingRate() {
    pImpl& p = *pimpl;
    if (p.status_.state() == ViewerStatus::Connecting) {
        p.status_.setConnecting(p.port_, p.worker_.probingRate());
        p.refreshStatus();
    }
}

void PyxViewerWindow::connectFinished(const ConnectReport& report) {
    pImpl& p = *pimpl;
    p.probe_timer_.stop();
    if (p.closing_) {
        return;
    }
    const bool returning = p.return_watch_.isAttempting();
    p.return_watch_.attemptEnded(report.ok);
    if (!report.ok && returning) {
        // Not back yet: the loss stays what the user reads.
        p.status_.setLost(p.lostText(p.loss_reason_));
        p.refreshStatus();
        p.connect_widget_.connectFinished(false);
        return;
    }
    if (report.ok && returning) {
        p.notice(tr("The sensor is back on %1: the capture goes on with the same settings")
                     .arg(p.port_));
    }
    if (!report.ok) {
        p.status_.setConnectFailed(p.port_, report.reason);
        p.notice(tr("Could not connect to %1: %2").arg(p.port_, report.reason));
        p.refreshStatus();
        p.connect_widget_.connectFinished(false);
        return;
    }
    p.sensorReported(report.state);
    // Settings that came from the dialog meanwhile win; they are applied by
    // the reconnect asked for after this connect.
    if (!p.capture_settings_ && report.made_defaults) {
        p.parameter_ = report.state.parameter;
        p.capture_settings_ = std::make_unique<vlo::CaptureSettings>(report.settings);
        p.load_pending_ = true;
    }
    p.connect_widget_.connectFinished(true);
}

void PyxViewerWindow::connectDevice() {
    pImpl& p = *pimpl;
    p.closePlayback();
    if (p.load_pending_) {
        p.load_pending_ = false;
        p.capture_setting_widget_.loadPressed();
    }
    p.stopTopic();
    p.stopCapturing();
    p.shown_.reset();
    p.draw_widget_.clear();
    // A new picture: not frozen, fitted to what the sensor can see, new
    // statistics.
    pimpl->ui_.action_freeze_->setChecked(false);
    p.draw_widget_.fitRange(p.state_.parameter.max_distance);
    p.statistics_.clear();
    p.statistics_.setMinDistance(p.state_.min_distance);
    p.step_plot_.clear();
    p.step_plot_.setMinDistance(p.state_.min_distance);
    p.length_view_widget_.setMinDistance(p.state_.min_distance);
    p.startCapturing(p.state_);
    // Among several sensors the pose is remembered by the serial number.
    if (p.session_->count() > 1 && p.session_->sensor(0).serial().isEmpty() &&
        p.worker_.mode() == vlo::NormalMode) {
        p.worker_.requestDeviceInfo();
    }
}

void PyxViewerWindow::disconnectDevice() {
    pImpl& p = *pimpl;
    p.return_watch_.stop();
    ++p.generation_;
    p.stopCapturing();
    p.shown_.reset();
    p.draw_widget_.clear();
    p.clearReadout();
    p.capture_setting_widget_.setApplyEnabled(true);
    p.state_.connected = false;
    p.capture_setting_widget_.setSensor(nullptr);
    p.worker_.requestDisconnect();
    p.recording_.setConnected(false);
    p.status_.setDisconnected();
    p.refreshStatus();
}

void PyxViewerWindow::captureProgress(const CaptureReport& report) {
    pImpl& p = *pimpl;
    if (p.closing_) {
        return;
    }
    // The worker has disconnected whatever was asked since.
    if (report.kind == CaptureReport::Lost || report.kind == CaptureReport::Refused) {
        p.sensorGone(report);
        p.showCounters();
        return;
    }
    if (report.generation != p.generation_) {
        return;
    }
    p.status_.setReplayPosition(report.replay_position);
    if (report.kind != CaptureReport::Going) {
        p.endCapture(report);
    }
    p.refreshStatus();
}

void PyxViewerWindow::initializeView() {
    pimpl->draw_widget_.initializeView();
}

void PyxViewerWindow::updateStatusBar(bool active, long x_mm, long y_mm) {
    pImpl& p = *pimpl;
    p.mouse_text_ = active ? tr("X: %1 [mm], Y: %2 [mm]").arg(x_mm).arg(y_mm) : QString();
    p.showMessage(p.mouse_text_);
}

// After the mouse position: the point under the mouse and the ruler.
void PyxViewerWindow::showHoveredPoint(const PyxDrawWidget::ScanPoint& point) {
    pImpl& p = *pimpl;
    QString text = p.mouse_text_;
    if (point.found) {
        QString readout = tr("Step %1: %2°, %3 mm")
                              .arg(point.step)
                              .arg(point.angle_deg, 0, 'f', 2)
                              .arg(point.range_mm);
        if (point.has_intensity) {
            readout += tr(", intensity %1").arg(point.intensity);
        }
        text = text.isEmpty() ? readout : tr("%1   %2").arg(text, readout);
    }
    const double ruler = p.draw_widget_.rulerLength();
    if (ruler >= 0) {
        const QString length = tr("Ruler: %1").arg(ScanOverlay::rulerText(ruler));
        text = text.isEmpty() ? length : tr("%1   %2").arg(text, length);
    }
    p.showMessage(text);
}

void PyxViewerWindow::statisticsWindowChanged(int scans) {
    pimpl->statistics_.setWindow(scans);
    pimpl->refreshBand();
}

const ScanStatistics& PyxViewerWindow::statistics() const {
    return pimpl->statistics_;
}

void PyxViewerWindow::setFrozen(bool frozen) {
    pImpl& p = *pimpl;
    p.frozen_ = frozen;
    // A frozen replay holds its clock too: it goes on from the same moment
    // of the recording when the drawing does.
    if (isPlayMode()) {
        if (frozen) {
            vlo::PlaybackScheduler::object().pause();
        } else {
            vlo::PlaybackScheduler::object().resume();
        }
    }
    if (pimpl->ui_.action_freeze_->isChecked() != frozen) {
        pimpl->ui_.action_freeze_->setChecked(frozen);
    }
    p.status_.setFrozen(frozen);
    p.refreshStatus();
}

void PyxViewerWindow::fitScan() {
    pimpl->draw_widget_.fitScan();
}

void PyxViewerWindow::saveImagePressed() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save image"), QStringLiteral("scan.png"), tr("PNG (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    saveImage(path);
}

bool PyxViewerWindow::saveImage(const QString& path, QString* reason) {
    pImpl& p = *pimpl;
    QString why;
    const QImage image = p.draw_widget_.grabFramebuffer();
    if (image.isNull()) {
        why = p.draw_widget_.glFailure().isEmpty() ? tr("the scan view gave no picture")
                                                   : p.draw_widget_.glFailure();
    } else {
        QSaveFile file(path);
        QImageWriter writer(&file, "png");
        if (!file.open(QIODevice::WriteOnly)) {
            why = file.errorString();
        } else if (!writer.write(image)) {
            why = writer.errorString();
            file.cancelWriting();
        } else if (!file.commit()) {
            why = file.errorString();
        }
    }
    if (why.isEmpty()) {
        pimpl->ui_.statusbar->showMessage(tr("Saved the image to %1").arg(path), MessageMsec);
        return true;
    }
    p.notice(tr("Could not save the image %1: %2").arg(path, why));
    pimpl->ui_.statusbar->showMessage(tr("Could not save the image %1: %2").arg(path, why),
                                      MessageMsec);
    if (reason) {
        *reason = why;
    }
    return false;
}

void PyxViewerWindow::aboutApplication() {
    QMessageBox::about(this, tr("About PYX Viewer"),
                       tr("<h2>PYX Viewer ($Rev: 381 $)</h2>"
                          "<p>Demo Application for PYX sensor</p>"
                          "<p>Report bugs to &lt;") +
                           BugReportAddress + tr("&gt;</p>") +
                           tr("<p>Version %1</p>").arg(QStringLiteral(PYX_VIEWER_VERSION)));
}

// A replay connects by itself, without the connection bar: the recorded
// connect is replayed whatever the device's name.
void PyxViewerWindow::autoPlay() {
    startConnect(QStringLiteral("dummy"));
}

void PyxViewerWindow::zoomSmaller() {
    pimpl->draw_widget_.zoom(+1);
}

void PyxViewerWindow::zoomLarger() {
    pimpl->draw_widget_.zoom(-1);
}

void PyxViewerWindow::closeEvent(QCloseEvent* event) {
    pImpl& p = *pimpl;
    p.closing_ = true;
    // The docks go with the window; their entries keep their marks.
    p.docks_->setClosing(true);
    for (QWidget* panel : std::initializer_list<QWidget*>{
             &p.capture_setting_widget_, &p.length_view_widget_, &p.device_info_}) {
        p.docks_->dockOf(panel)->hide();
    }
    p.stopCapturing();
    p.playback_.close();
    p.probe_timer_.stop();
    // First release every thread that waits for a recorded tick: from here
    // on a replay reads no record that lies ahead. Then the worker ends
    // whatever the sensor does (its waits end within about 400 ms), and
    // disconnects it on the way. Outside play mode there is nobody to
    // release.
    vlo::PlaybackScheduler::object().terminate();
    p.worker_.shutdown();
    event->accept();
}

void PyxViewerWindow::showCaptureSettingWidget() {
    pimpl->docks_->showPanel(&pimpl->capture_setting_widget_);
}

void PyxViewerWindow::receiveCaptureSettings(const vlo::CaptureSettings& settings) {
    if (!pimpl->capture_settings_) {
        pimpl->capture_settings_ = std::make_unique<vlo::CaptureSettings>();
    }
    *pimpl->capture_settings_ = settings;
}

void PyxViewerWindow::receiveReconnectRequest() {
    pImpl& p = *pimpl;
    if (!p.capture_settings_ || p.closing_) {
        emit reconnectCompleted();
        return;
    }
    ++p.generation_;
    p.stopCapturing();
    p.shown_.reset();
    p.draw_widget_.clear();
    pimpl->ui_.action_freeze_->setChecked(false);
    p.statistics_.clear();
    p.worker_.requestSettings(*p.capture_settings_);
}

void PyxViewerWindow::settingsApplied(const SensorState& state) {
    pImpl& p = *pimpl;
    if (p.closing_) {
        return;
    }
    p.sensorReported(state);
    if (state.connected) {
        p.startCapturing(state);
    }
    emit reconnectCompleted();
}

void PyxViewerWindow::showLengthViewWidget() {
    pImpl& p = *pimpl;
    // It opens with the scan in view, not empty.
    if (p.shown_) {
        p.length_view_requested_ = true;
        p.fillTable(*p.shown_);
    }
    p.docks_->showPanel(&p.length_view_widget_);
}

void PyxViewerWindow::receiveLengthViewRequest() {
    pimpl->length_view_requested_ = true;
}

void PyxViewerWindow::receiveWidgetClose(const std::string&) {
    const QObject* from = sender();
    if (from == &pimpl->capture_setting_widget_) {
        pimpl->ui_.action_capture_setting_->setChecked(false);
    } else if (from == &pimpl->length_view_widget_) {
        pimpl->ui_.action_length_view_->setChecked(false);
    }
}

void PyxViewerWindow::receiveDrawLine(const std::vector<int>& indexes) {
    pimpl->draw_line_indexes_ = indexes;
    // Each selected step once (both cells of a row name it twice).
    std::vector<int> steps;
    for (const int index : indexes) {
        if (std::find(steps.begin(), steps.end(), index) == steps.end()) {
            steps.push_back(index);
        }
    }
    pimpl->step_plot_.setSteps(steps);
}

void PyxViewerWindow::showDeviceInfo() {
    pImpl& p = *pimpl;
    p.device_info_.showReading();
    p.docks_->showPanel(&p.device_info_);
    p.worker_.requestDeviceInfo();
}

void PyxViewerWindow::deviceInfoReceived(const DeviceReport& report) {
    pimpl->device_info_.setReport(report);
    pimpl->session_->sensor(0).takeDeviceReport(report);
    if (report.connected) {
        pimpl->link_panel_->setSensorAnswers(report.version_lines,
                                             parameterLines(report.parameter));
    }
}

SensorSession& PyxViewerWindow::sensorSession() {
    return *pimpl->session_;
}

SessionControls& PyxViewerWindow::sessionControls() {
    return *pimpl->session_controls_;
}
