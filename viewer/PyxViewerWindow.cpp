#include "PyxViewerWindow.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QMessageBox>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "CaptureSettingWidget.h"
#include "ConnectThread.h"
#include "LengthViewWidget.h"
#include "PyxDrawWidget.h"
#include "SerialConnectWidget.h"
#include "ViewerResources.h"
#include "coordinates/Point.h"
#include "coordinates/Truncate.h"
#include "monitor/MonitorModeSelector.h"
#include "monitor/PlaybackScheduler.h"
#include "monitor/mPyxCtrl.h"
#include "system/qt/ticks.h"

namespace {

const char* const Organization = "Quorvi LTD.";
const char* const Application = "PYX Viewer";
const char* const BugReportAddress = "pyx-viewer-bugs@quorvi.example";

// Selected steps are drawn as lines this long [mm] from the sensor.
constexpr double LineLength = 100000.0;
constexpr double HalfPi = 1.5707963267948966;
// How long a background connect may still take when the window closes.
constexpr int ConnectThreadWaitMsec = 3000;

bool isPlayMode() {
    return vlo::MonitorModeSelector::object().mode() == vlo::PlayMode;
}

}  // namespace

struct PyxViewerWindow::pImpl {
    PyxViewerWindow* window_;
    vlo::mPyxCtrl sensor_;
    CaptureSettingWidget capture_setting_widget_;
    LengthViewWidget length_view_widget_;
    PyxDrawWidget draw_widget_;
    SerialConnectWidget connect_widget_;
    ConnectThread connect_thread_;
    bool intensity_mode_ = false;
    QTimer capture_timer_;
    vlo::SensorParameter parameter_;
    std::unique_ptr<vlo::CaptureSettings> capture_settings_;
    bool length_view_requested_ = false;
    std::vector<int> draw_line_indexes_;
    std::vector<vlo::Point<long>> line_points_;

    pImpl(PyxViewerWindow* window, int argc, char* argv[])
        : window_(window),
          sensor_(argc, argv),
          capture_setting_widget_(&sensor_),
          connect_widget_(&sensor_),
          connect_thread_(&connect_widget_) {
        std::string first_port;
        for (int i = 1; i < argc; ++i) {
            const char* arg = argv[i];
            if (arg == nullptr) {
                continue;
            }
            if (std::strcmp(arg, "-i") == 0) {
                intensity_mode_ = true;
            } else if (std::strcmp(arg, "--port") == 0 && i + 1 < argc && argv[i + 1] != nullptr) {
                first_port = argv[i + 1];
            } else if (std::strncmp(arg, "--port=", 7) == 0) {
                first_port = arg + 7;
            }
        }
        if (!first_port.empty()) {
            connect_widget_.setFirstDevice(first_port);
        }
        if (intensity_mode_) {
            capture_setting_widget_.setIntensityMode();
        }
    }

    void wire() {
        PyxViewerWindow* w = window_;
        w->dummy_label_1_->hide();
        w->dummy_label_2_->hide();
        w->main_layout_->addWidget(&draw_widget_);
        w->connect_layout_->addWidget(&connect_widget_);

        connect(w->action_quit_, &QAction::triggered, w, &QWidget::close);
        connect(w->action_about_, &QAction::triggered, w, &PyxViewerWindow::aboutApplication);
        connect(w->action_zoomIn_, &QAction::triggered, w, &PyxViewerWindow::zoomLarger);
        connect(w->action_zoomOut_, &QAction::triggered, w, &PyxViewerWindow::zoomSmaller);
        connect(w->action_capture_setting_, &QAction::triggered, w,
                &PyxViewerWindow::showCaptureSettingWidget);
        connect(w->action_length_view_, &QAction::triggered, w,
                &PyxViewerWindow::showLengthViewWidget);
        connect(&connect_widget_, &SerialConnectWidget::connectEvent, w,
                &PyxViewerWindow::connectDevice);
        connect(&connect_widget_, &SerialConnectWidget::disconnectEvent, w,
                &PyxViewerWindow::disconnectDevice);
        connect(&capture_timer_, &QTimer::timeout, w, &PyxViewerWindow::captureHandler);
        connect(&connect_widget_, &SerialConnectWidget::connectEvent, &capture_setting_widget_,
                &CaptureSettingWidget::connectDevice);
        connect(&connect_widget_, &SerialConnectWidget::disconnectEvent, &capture_setting_widget_,
                &CaptureSettingWidget::disconnectDevice);
        connect(&draw_widget_, &PyxDrawWidget::position, w, &PyxViewerWindow::updateStatusBar);

        const auto shortcut = [w](const QKeySequence& keys, void (PyxViewerWindow::*slot)()) {
            connect(new QShortcut(keys, w), &QShortcut::activated, w, slot);
        };
        shortcut(QKeySequence(Qt::Key_Return), &PyxViewerWindow::initializeView);
        shortcut(QKeySequence(Qt::Key_Less), &PyxViewerWindow::zoomSmaller);
        shortcut(QKeySequence(Qt::Key_Comma), &PyxViewerWindow::zoomSmaller);
        shortcut(QKeySequence(Qt::Key_Greater), &PyxViewerWindow::zoomLarger);
        shortcut(QKeySequence(Qt::Key_Period), &PyxViewerWindow::zoomLarger);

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
        connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), w), &QShortcut::activated, w,
                &QWidget::close);
    }

    // Steps shared by connect and reconnect: the capture mode and range from
    // capture_settings_, and the timer restarted when the sensor is there.
    void applySettings() {
        capture_timer_.stop();
        draw_widget_.clear();

        const vlo::CaptureSettings& settings = *capture_settings_;
        if (intensity_mode_) {
            sensor_.setCaptureMode(vlo::IntensityCapture);
        } else if (settings.type == vlo::TypeMD) {
            sensor_.setCaptureMode(vlo::AutoCapture);
        } else if (settings.type == vlo::TypeGD) {
            sensor_.setCaptureMode(vlo::ManualCapture);
        }

        sensor_.setCaptureRange(settings.range_first, settings.range_last);
        sensor_.setLineGroup(settings.line_group);
        if (settings.type != vlo::TypeGD) {
            sensor_.setFrameSkips(settings.frame_skips);
            sensor_.setCaptureTimes(settings.capture_times);
        }
        if (sensor_.isConnected()) {
            capture_timer_.start();
        }
    }

    void loadSettings() {
        QSettings settings(Organization, Application);
        window_->restoreGeometry(settings.value("geometry").toByteArray());
        length_view_widget_.restoreGeometry(settings.value("LengthView_geometry").toByteArray());
        capture_setting_widget_.restoreGeometry(
            settings.value("CaptureSetting_geometry").toByteArray());
        if (!isPlayMode()) {
            if (settings.value("LengthView_showed", false).toBool()) {
                window_->showLengthViewWidget();
            }
            if (settings.value("CaptureSetting_showed", false).toBool()) {
                window_->showCaptureSettingWidget();
            }
        }
    }

    void saveSettings() {
        QSettings settings(Organization, Application);
        settings.setValue("geometry", window_->saveGeometry());
        settings.setValue("LengthView_geometry", length_view_widget_.saveGeometry());
        settings.setValue("CaptureSetting_geometry", capture_setting_widget_.saveGeometry());
        if (!isPlayMode()) {
            settings.setValue("LengthView_showed", window_->action_length_view_->isChecked());
            settings.setValue("CaptureSetting_showed",
                              window_->action_capture_setting_->isChecked());
        }
    }
};

PyxViewerWindow::PyxViewerWindow(int argc, char* argv[]) : QMainWindow(nullptr) {
    initViewerResources();
    // The monitor mode is fixed before anything reads it.
    vlo::MonitorModeSelector::object().parseArguments(argc, argv);
    pimpl = std::make_unique<pImpl>(this, argc, argv);
    setupUi(this);
    pimpl->wire();
    pimpl->loadSettings();

    if (isPlayMode()) {
        pimpl->connect_widget_.setEnabled(false);
        QTimer::singleShot(1000, this, &PyxViewerWindow::autoPlay);
        menu_Window_->setEnabled(false);
    }
}

PyxViewerWindow::~PyxViewerWindow() {
    pimpl->saveSettings();
}

vlo::RangeSensor& PyxViewerWindow::sensor() {
    return pimpl->sensor_;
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

const QTimer& PyxViewerWindow::captureTimer() const {
    return pimpl->capture_timer_;
}

const vlo::CaptureSettings* PyxViewerWindow::captureSettings() const {
    return pimpl->capture_settings_.get();
}

bool PyxViewerWindow::intensityMode() const {
    return pimpl->intensity_mode_;
}

void PyxViewerWindow::connectDevice() {
    pImpl& p = *pimpl;
    if (!p.capture_settings_) {
        p.parameter_ = p.sensor_.parameter();
        auto settings = std::make_unique<vlo::CaptureSettings>();
        settings->type = vlo::TypeMD;
        settings->status = -1;
        settings->timestamp = -1;
        settings->range_first = p.parameter_.first_step;
        settings->range_last = p.parameter_.last_step;
        settings->line_group = 1;
        settings->frame_skips = 0;
        settings->capture_times = 0;
        settings->data_bytes = 3;
        p.capture_settings_ = std::move(settings);
        p.capture_setting_widget_.loadPressed();
    }
    p.applySettings();
    p.length_view_widget_.setMinDistance(p.sensor_.minDistance());
    p.sensor_.syncTimestamp(vlo::ticks(), nullptr, nullptr);
    p.capture_timer_.setInterval(p.sensor_.scanPeriodMsec());
    p.capture_timer_.start();
}

void PyxViewerWindow::disconnectDevice() {
    pimpl->capture_timer_.stop();
    pimpl->draw_widget_.clear();
    pimpl->capture_setting_widget_.setApplyEnabled(true);
}

void PyxViewerWindow::captureHandler() {
    pImpl& p = *pimpl;
    std::vector<long> ranges;
    std::vector<long> intensities;
    long timestamp = 0;
    const bool intensity = p.sensor_.captureMode() == vlo::IntensityCapture;
    const int n = intensity ? p.sensor_.captureWithIntensity(ranges, intensities, &timestamp)
                            : p.sensor_.capture(ranges, &timestamp);
    if (n <= 0) {
        return;
    }

    if (p.length_view_requested_) {
        p.length_view_requested_ = false;
        p.length_view_widget_.setLength(ranges);
        if (intensity) {
            p.length_view_widget_.setIntensity(intensities);
        }
    }

    for (int index : p.draw_line_indexes_) {
        const double a = p.sensor_.stepToRadian(index) + HalfPi;
        // A sensor that reports 0 steps per revolution gives NaN angles.
        p.line_points_.emplace_back(vlo::truncateToLong(std::cos(a) * LineLength),
                                    vlo::truncateToLong(std::sin(a) * LineLength));
    }
    p.draw_widget_.setDrawColor(Color(0.0, 1.0, 0.0, 1.0));
    p.draw_widget_.setPointData(p.line_points_, timestamp);
    // The view takes the points over; the list is rebuilt on every tick.
    p.line_points_.clear();

    if (intensity) {
        p.draw_widget_.setIntensityData(intensities, p.sensor_, timestamp);
    }
    p.draw_widget_.setDrawColor(Color(0.2, 0.2, 1.0, 0.6));
    p.draw_widget_.setRangeData(ranges, p.sensor_, timestamp);
    p.draw_widget_.redraw();

    const vlo::CaptureSettings& settings = *p.capture_settings_;
    if (settings.type != vlo::TypeGD && settings.capture_times > 0 &&
        p.sensor_.remainingCaptureTimes() == 0) {
        p.capture_timer_.stop();
        p.capture_setting_widget_.setApplyEnabled(true);
    }
}

void PyxViewerWindow::initializeView() {
    pimpl->draw_widget_.initializeView();
}

void PyxViewerWindow::updateStatusBar(bool active, long x_mm, long y_mm) {
    if (!active) {
        statusbar->clearMessage();
        return;
    }
    statusbar->showMessage(tr("X: %1 [mm], Y: %2 [mm]").arg(x_mm).arg(y_mm), 60000);
}

void PyxViewerWindow::aboutApplication() {
    QMessageBox::about(this, tr("About PYX Viewer"),
                       tr("<h2>PYX Viewer ($Rev: 381 $)</h2>"
                          "<p>Demo Application for PYX sensor</p>"
                          "<p>Report bugs to &lt;") +
                           BugReportAddress + tr("&gt;</p>"));
}

void PyxViewerWindow::autoPlay() {
    pimpl->connect_thread_.start(QThread::InheritPriority);
}

void PyxViewerWindow::zoomSmaller() {
    pimpl->draw_widget_.zoom(+1);
}

void PyxViewerWindow::zoomLarger() {
    pimpl->draw_widget_.zoom(-1);
}

void PyxViewerWindow::closeEvent(QCloseEvent* event) {
    pImpl& p = *pimpl;
    p.capture_setting_widget_.hide();
    p.length_view_widget_.hide();
    // First release every thread that waits for a recorded tick: from here
    // on a replay reads no record that lies ahead, so the connect thread,
    // the capture thread and the disconnect below all end promptly, at any
    // moment of a replay. Outside play mode there is nobody to release.
    vlo::PlaybackScheduler::object().terminate();
    // The background connect must be over before the sensor is touched from
    // this thread; it normally ended long ago.
    if (p.connect_thread_.isRunning() &&
        !p.connect_thread_.wait(QDeadlineTimer(ConnectThreadWaitMsec))) {
        p.connect_thread_.terminate();
        p.connect_thread_.wait();
    }
    p.capture_timer_.stop();
    p.sensor_.disconnect();
    event->accept();
}

void PyxViewerWindow::showCaptureSettingWidget() {
    pimpl->capture_setting_widget_.show();
    pimpl->capture_setting_widget_.raise();
    action_capture_setting_->setChecked(true);
}

void PyxViewerWindow::receiveCaptureSettings(const vlo::CaptureSettings& settings) {
    if (!pimpl->capture_settings_) {
        pimpl->capture_settings_ = std::make_unique<vlo::CaptureSettings>();
    }
    *pimpl->capture_settings_ = settings;
}

void PyxViewerWindow::receiveReconnectRequest() {
    if (pimpl->capture_settings_) {
        pimpl->applySettings();
    }
    emit reconnectCompleted();
}

void PyxViewerWindow::showLengthViewWidget() {
    pimpl->length_view_widget_.show();
    pimpl->length_view_widget_.raise();
    action_length_view_->setChecked(true);
}

void PyxViewerWindow::receiveLengthViewRequest() {
    pimpl->length_view_requested_ = true;
}

void PyxViewerWindow::receiveWidgetClose(const std::string& widget_name) {
    if (widget_name == "CaptureSettingWidget") {
        action_capture_setting_->setChecked(false);
    } else if (widget_name == "LengthViewWidget") {
        action_length_view_->setChecked(false);
    }
}

void PyxViewerWindow::receiveDrawLine(const std::vector<int>& indexes) {
    pimpl->draw_line_indexes_ = indexes;
}
