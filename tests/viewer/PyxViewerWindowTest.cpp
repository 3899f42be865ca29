// The main window with the emulator on a pseudo-terminal as its sensor:
// construction and wiring, the connect, reconnect and capture flows, and the
// stored settings. Every window writes its settings into a folder of the
// test's own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CaptureSettingWidget.h"
#include "DeviceInfoDialog.h"
#include "LengthViewWidget.h"
#include "PyxDrawWidget.h"
#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "SensorWorker.h"
#include "SerialConnectWidget.h"
#include "WidgetTestSupport.h"
#include "monitor/mPyxCtrl.h"

namespace {

// Arguments as main() passes them, kept alive for the window.
class Args {
public:
    explicit Args(std::vector<std::string> args) : args_(std::move(args)) {
        args_.insert(args_.begin(), "pyxviewer");
        for (std::string& arg : args_) {
            argv_.push_back(arg.data());
        }
        argv_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(args_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    }

    std::unique_ptr<PyxViewerWindow> makeWindow(std::vector<std::string> args = {}) {
        Args a(std::move(args));
        return std::make_unique<PyxViewerWindow>(a.argc(), a.argv());
    }

    QTemporaryDir config_;
};

template <typename T>
T* child(QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST_F(Window, FormMenusAndActions) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    EXPECT_EQ(w.objectName(), "PyxViewerWindowForm");
    EXPECT_EQ(w.windowTitle(), "PYX Viewer");
    EXPECT_EQ(w.size(), QSize(460, 489));
    EXPECT_EQ(w.font().pointSize(), 12);

    struct MenuCase {
        QMenu* menu;
        const char* title;
        QList<QAction*> actions;
    };
    const std::vector<MenuCase> menus = {
        {w.menu_File_, "&File", {w.action_quit_}},
        {w.menu_View_, "&View", {w.action_zoomIn_, w.action_zoomOut_}},
        {w.menu_Window_, "&Window", {w.action_capture_setting_, w.action_length_view_}},
        {w.menu_Help_, "&Help", {w.action_device_info_, w.action_about_}},
    };
    const QList<QAction*> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    for (std::size_t i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(bar[static_cast<int>(i)], menus[i].menu->menuAction()) << menus[i].title;
        EXPECT_EQ(menus[i].menu->title(), menus[i].title);
        EXPECT_EQ(menus[i].menu->actions(), menus[i].actions) << menus[i].title;
    }

    struct ActionCase {
        QAction* action;
        const char* text;
        QKeySequence shortcut;
        bool checkable;
    };
    for (const ActionCase& c : std::vector<ActionCase>{
             {w.action_quit_, "&Quit", QKeySequence("Ctrl+Q"), false},
             {w.action_about_, "&About", QKeySequence(), false},
             {w.action_device_info_, "Sensor &Information...", QKeySequence(), false},
             {w.action_zoomIn_, "Zoom in", QKeySequence("Shift+>"), false},
             {w.action_zoomOut_, "Zoom out", QKeySequence("Shift+<"), false},
             {w.action_capture_setting_, "&Data Capture Settings", QKeySequence(), true},
             {w.action_length_view_, "&Measured Data", QKeySequence(), true},
         }) {
        EXPECT_EQ(c.action->text(), c.text);
        EXPECT_EQ(c.action->shortcut(), c.shortcut) << c.text;
        EXPECT_EQ(c.action->isCheckable(), c.checkable) << c.text;
    }

    // The placeholders give way to the scan view and the connection bar.
    EXPECT_TRUE(w.dummy_label_1_->isHidden());
    EXPECT_TRUE(w.dummy_label_2_->isHidden());
    EXPECT_EQ(w.dummy_label_2_->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_GE(w.main_layout_->indexOf(w.drawWidget()), 0);
    EXPECT_GE(w.connect_layout_->indexOf(w.connectWidget()), 0);
    EXPECT_EQ(w.centralWidget(), w.centralwidget);
    // The sub-windows are top-level windows of their own.
    EXPECT_TRUE(w.captureSettingWidget()->isWindow());
    EXPECT_TRUE(w.lengthViewWidget()->isWindow());
    EXPECT_FALSE(w.captureTimer().isActive());
}

TEST_F(Window, KeysZoomResetAndClose) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    ASSERT_TRUE(pyxtest::activateAndWait(w));
    PyxDrawWidget& view = *w.drawWidget();

    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double factor;
    };
    for (const KeyCase& c : std::vector<KeyCase>{
             {Qt::Key_Less, Qt::NoModifier, 1.1},
             {Qt::Key_Comma, Qt::NoModifier, 1.1},
             {Qt::Key_Greater, Qt::NoModifier, 1 / 1.1},
             {Qt::Key_Period, Qt::NoModifier, 1 / 1.1},
             {Qt::Key_Less, Qt::ShiftModifier, 1.1},
             {Qt::Key_Greater, Qt::ShiftModifier, 1 / 1.1},
         }) {
        const double before = view.zoomRatio();
        QTest::keyClick(&w, c.key, c.modifiers);
        EXPECT_NEAR(view.zoomRatio(), before * c.factor, 1e-9) << c.key << " " << c.modifiers;
    }
    view.setZoomRatio(3.0);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 20.0);
    view.setZoomRatio(3.0);
    QTest::keyClick(&w, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 3.0) << "the keypad Enter is not Return";

    // The menu entries do the same.
    w.action_zoomOut_->trigger();
    EXPECT_NEAR(view.zoomRatio(), 3.3, 1e-9);
    w.action_zoomIn_->trigger();
    EXPECT_NEAR(view.zoomRatio(), 3.0, 1e-9);

    QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(pyxtest::waitFor([&] { return !w.isVisible(); }));
}

TEST_F(Window, StatusBarShowsTheMousePosition) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    emit w.drawWidget()->position(true, 1250, -340);
    EXPECT_EQ(w.statusBar()->currentMessage(), "X: 1250 [mm], Y: -340 [mm]");
    emit w.drawWidget()->position(false, -1, -1);
    EXPECT_EQ(w.statusBar()->currentMessage(), "");
}

TEST_F(Window, AboutBoxNamesTheBugAddress) {
    auto window = makeWindow();
    QString title;
    QString text;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        }
    });
    window->action_about_->trigger();
    EXPECT_EQ(title, "About PYX Viewer");
    EXPECT_EQ(text,
              "<h2>PYX Viewer ($Rev: 381 $)</h2><p>Demo Application for PYX sensor</p>"
              "<p>Report bugs to &lt;pyx-viewer-bugs@quorvi.example&gt;</p>");
}

struct IntensityCase {
    std::vector<std::string> args;
    bool intensity;
};

TEST_F(Window, OnlyAnExactDashIForcesIntensity) {
    for (const IntensityCase& c : std::vector<IntensityCase>{
             {{}, false},
             {{"-i"}, true},
             {{"--port", "/dev/null", "-i"}, true},
             {{"-ix"}, false},
             {{"x-i"}, false},
             {{"--i"}, false},
             {{"-I"}, false},
         }) {
        auto window = makeWindow(c.args);
        EXPECT_EQ(window->intensityMode(), c.intensity) << ::testing::PrintToString(c.args);
        // In intensity mode the dialog offers intensity capture only.
        auto* gd = window->captureSettingWidget()->findChild<QRadioButton*>("gd_button_");
        ASSERT_NE(gd, nullptr);
        EXPECT_EQ(gd->isHidden(), c.intensity);
    }
}

TEST_F(Window, PortOptionPutsTheDeviceFirst) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--port", "/dev/pts/77"}, {"--port=/dev/pts/77"}, {"-i", "--port", "/dev/pts/77"}}) {
        auto window = makeWindow(args);
        EXPECT_EQ(window->connectWidget()->device_combobox_->itemText(0), "/dev/pts/77");
        EXPECT_EQ(window->connectWidget()->device_combobox_->currentText(), "/dev/pts/77");
    }
}

struct ModeCase {
    bool intensity_option;
    int type;
    vlo::CaptureMode before;
    vlo::CaptureMode after;
};

// The capture mode follows the settings' type; "-i" wins over any type, and
// a type other than 2 and 4 leaves the mode alone.
TEST_F(Window, ReconnectChoosesTheCaptureModeByType) {
    for (const ModeCase& c : std::vector<ModeCase>{
             {false, vlo::TypeMD, vlo::ManualCapture, vlo::AutoCapture},
             {false, vlo::TypeGD, vlo::AutoCapture, vlo::ManualCapture},
             {false, vlo::TypeME, vlo::AutoCapture, vlo::AutoCapture},
             {false, vlo::TypeME, vlo::ManualCapture, vlo::ManualCapture},
             {false, 0, vlo::AutoCapture, vlo::AutoCapture},
             {true, vlo::TypeGD, vlo::ManualCapture, vlo::IntensityCapture},
             {true, vlo::TypeMD, vlo::ManualCapture, vlo::IntensityCapture},
         }) {
        auto window = makeWindow(c.intensity_option ? std::vector<std::string>{"-i"}
                                                    : std::vector<std::string>{});
        window->sensorWorker().runOnSensorThread(
            [&](vlo::mPyxCtrl& sensor) { sensor.setCaptureMode(c.before); });
        QSignalSpy completed(window.get(), &PyxViewerWindow::reconnectCompleted);
        vlo::CaptureSettings settings;
        settings.type = c.type;
        settings.range_first = 0;
        settings.range_last = 0;
        settings.line_group = 1;
        settings.frame_skips = 0;
        settings.capture_times = 0;
        window->receiveCaptureSettings(settings);
        window->receiveReconnectRequest();
        ASSERT_TRUE(pyxtest::waitFor([&] { return completed.count() == 1; }));
        vlo::CaptureMode controller_mode = vlo::ManualCapture;
        window->sensorWorker().runOnSensorThread(
            [&](vlo::mPyxCtrl& sensor) { controller_mode = sensor.captureMode(); });
        EXPECT_EQ(controller_mode, c.after) << c.intensity_option << " " << c.type;
        // Not connected: the timer does not run.
        EXPECT_FALSE(window->captureTimer().isActive());
    }
}

TEST_F(Window, SubWindowsFollowTheirMenuEntriesAndCloseReports) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    LengthViewWidget& table = *w.lengthViewWidget();
    CaptureSettingWidget& dialog = *w.captureSettingWidget();

    w.action_length_view_->trigger();
    EXPECT_TRUE(table.isVisible());
    EXPECT_TRUE(w.action_length_view_->isChecked());
    // A second trigger would uncheck the entry; it shows the window instead.
    w.action_length_view_->trigger();
    EXPECT_TRUE(table.isVisible());
    EXPECT_TRUE(w.action_length_view_->isChecked());

    w.action_capture_setting_->trigger();
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_FALSE(w.action_capture_setting_->isChecked());
    EXPECT_TRUE(w.action_length_view_->isChecked());
    table.close();
    EXPECT_FALSE(w.action_length_view_->isChecked());

    w.receiveWidgetClose("SomethingElse");
    w.action_capture_setting_->trigger();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(w.action_capture_setting_->isChecked());
}

TEST_F(Window, SettingsSurviveTheWindow) {
    QByteArray geometry;
    {
        auto w = makeWindow();
        ASSERT_TRUE(pyxtest::showAndWait(*w));
        w->resize(600, 520);
        w->showLengthViewWidget();
        w->showCaptureSettingWidget();
        // Closing hides the sub-windows but keeps their entries checked, so
        // they are stored as shown.
        w->close();
        EXPECT_FALSE(w->lengthViewWidget()->isVisible());
        EXPECT_FALSE(w->captureSettingWidget()->isVisible());
        geometry = w->saveGeometry();
    }
    {
        QSettings stored("Quorvi LTD.", "PYX Viewer");
        EXPECT_TRUE(stored.value("LengthView_showed").toBool());
        EXPECT_TRUE(stored.value("CaptureSetting_showed").toBool());
        EXPECT_EQ(stored.value("geometry").toByteArray(), geometry);
        EXPECT_FALSE(stored.value("LengthView_geometry").toByteArray().isEmpty());
        EXPECT_FALSE(stored.value("CaptureSetting_geometry").toByteArray().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(config_.filePath("Quorvi LTD./PYX Viewer.conf")));
    }
    {
        auto w = makeWindow();
        EXPECT_EQ(w->size(), QSize(600, 520));
        // Shown before the main window is.
        EXPECT_TRUE(w->lengthViewWidget()->isVisible());
        EXPECT_TRUE(w->captureSettingWidget()->isVisible());
        EXPECT_TRUE(w->action_length_view_->isChecked());
        EXPECT_TRUE(w->action_capture_setting_->isChecked());
        w->captureSettingWidget()->close();
    }
    {
        auto w = makeWindow();
        EXPECT_TRUE(w->lengthViewWidget()->isVisible());
        EXPECT_FALSE(w->captureSettingWidget()->isVisible());
        EXPECT_FALSE(w->action_capture_setting_->isChecked());
        w->close();
    }
}

// The emulator on a pseudo-terminal, listed first through --port.
class LiveWindow : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        ASSERT_TRUE(emulator_.startPty()) << emulator_.what();
        window_ = makeWindow({"--port", emulator_.devicePath()});
        ASSERT_TRUE(pyxtest::showAndWait(*window_));
    }
    void TearDown() override {
        if (window_) {
            window_->close();
        }
        window_.reset();
    }

    void connectByClick() {
        SerialConnectWidget& panel = *window_->connectWidget();
        ASSERT_EQ(panel.device_combobox_->currentText().toStdString(), emulator_.devicePath());
        QTest::mouseClick(panel.connect_button_, Qt::LeftButton);
        ASSERT_TRUE(pyxtest::waitFor([&] { return panel.state() != ConnectWidget::Connecting; }))
            << window_->statusText().toStdString();
        ASSERT_TRUE(panel.connect_button_->isChecked()) << window_->statusText().toStdString();
    }

    bool sawCommand(const std::string& command) const {
        for (const std::string& c : emulator_.receivedCommands()) {
            if (c == command) {
                return true;
            }
        }
        return false;
    }

    pyxemu::SensorEmulator emulator_;
    std::unique_ptr<PyxViewerWindow> window_;
};

std::string mdRequest(const vlo::SensorParameter& p, int count) {
    char text[32];
    std::snprintf(text, sizeof text, "MD%04d%04d%02d%01d%02d", p.first_step, p.last_step, 1, 0,
                  count);
    return text;
}

TEST_F(LiveWindow, ConnectBuildsDefaultsFromTheSensorAndDrawsScans) {
    PyxViewerWindow& w = *window_;
    EXPECT_EQ(w.captureSettings(), nullptr);
    connectByClick();

    const vlo::SensorParameter p = w.sensor().parameter();
    ASSERT_LT(p.first_step, p.last_step);
    const vlo::CaptureSettings* s = w.captureSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, vlo::TypeMD);
    EXPECT_EQ(s->status, -1);
    EXPECT_EQ(s->timestamp, -1);
    EXPECT_EQ(s->range_first, p.first_step);
    EXPECT_EQ(s->range_last, p.last_step);
    EXPECT_EQ(s->line_group, 1);
    EXPECT_EQ(s->frame_skips, 0);
    EXPECT_EQ(s->capture_times, 0);
    EXPECT_EQ(s->data_bytes, 3);

    // The dialog loaded the range from the sensor.
    CaptureSettingWidget& dialog = *w.captureSettingWidget();
    EXPECT_EQ(child<QSpinBox>(&dialog, "range_first_spinbox_")->value(), p.first_step);
    EXPECT_EQ(child<QSpinBox>(&dialog, "range_last_spinbox_")->value(), p.last_step);

    EXPECT_EQ(w.sensor().captureMode(), vlo::AutoCapture);
    EXPECT_EQ(p.scan_rpm, 600);
    EXPECT_TRUE(w.captureTimer().isActive());
    EXPECT_EQ(w.captureTimer().interval(), 100);
    EXPECT_TRUE(sawCommand("TM0") && sawCommand("TM1") && sawCommand("TM2"));

    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    EXPECT_TRUE(sawCommand(mdRequest(p, 0)));

    // Disconnect stops the timer and clears the view.
    QTest::mouseClick(w.connectWidget()->connect_button_, Qt::LeftButton);
    EXPECT_FALSE(w.captureTimer().isActive());
    EXPECT_TRUE(w.drawWidget()->drawData().empty());
    EXPECT_FALSE(w.sensor().isConnected());
}

// A counted capture of one scan: the timer stops by itself, Apply comes
// back, and the scan the emulator sent is on the screen, red points at the
// ends of blue rays.
TEST_F(LiveWindow, CountedCaptureStopsAndLeavesTheScanOnScreen) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));

    w.showCaptureSettingWidget();
    CaptureSettingWidget& dialog = *w.captureSettingWidget();
    auto* apply = child<QPushButton>(&dialog, "apply_button_");
    child<QRadioButton>(&dialog, "n_times_button_")->click();
    child<QSpinBox>(&dialog, "capture_times_spinbox_")->setValue(1);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    ASSERT_NE(w.captureSettings(), nullptr);
    EXPECT_EQ(w.captureSettings()->capture_times, 1);

    ASSERT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().startsWith("Stopped after 1 scans");
    })) << "the counted capture did not end: "
        << w.statusText().toStdString();
    EXPECT_FALSE(w.captureTimer().isActive());
    EXPECT_TRUE(apply->isEnabled());
    const vlo::SensorParameter p = w.sensor().parameter();
    EXPECT_TRUE(sawCommand(mdRequest(p, 1)));

    // The view holds exactly the emulator's scan.
    PyxDrawWidget& view = *w.drawWidget();
    ASSERT_EQ(view.drawData().size(), 1u);
    const std::vector<long> ranges = emulator_.lastScanRanges();
    std::vector<vlo::Point<long>> expected;
    for (std::size_t step = 0; step < ranges.size(); ++step) {
        const long r = ranges[step];
        if (r <= p.min_distance || r >= p.max_distance) {
            continue;
        }
        const double a =
            (static_cast<double>(step) - p.front_step) * 2 * M_PI / p.steps_per_revolution +
            M_PI / 2;
        expected.emplace_back(static_cast<long>(r * std::cos(a)),
                              static_cast<long>(r * std::sin(a)));
    }
    const std::vector<vlo::Point<long>>& drawn = view.drawData().front().points;
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i].x, expected[i].x, 2) << i;
        EXPECT_NEAR(drawn[i].y, expected[i].y, 2) << i;
    }

    // Pixels: the sensor at the centre, ratio millimetres per pixel.
    const QImage image = view.grabFramebuffer();
    const double ratio = view.zoomRatio();
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    const auto isRed = [](const QColor& c) {
        return c.red() > 200 && c.green() < 80 && c.blue() < 80;
    };
    const auto isBlue = [](const QColor& c) {
        return c.blue() > 200 && c.blue() - c.red() > 60 && c.blue() - c.green() > 60;
    };
    int inside = 0;
    int red = 0;
    int blue = 0;
    for (const auto& pt : expected) {
        const int x = cx + static_cast<int>(std::lround(pt.x / ratio));
        const int y = cy - static_cast<int>(std::lround(pt.y / ratio));
        if (x < 2 || y < 2 || x >= image.width() - 2 || y >= image.height() - 2) {
            continue;
        }
        ++inside;
        red += pyxtest::pixelNear(image, x, y, 1, isRed) ? 1 : 0;
        const int mx = cx + static_cast<int>(std::lround(0.6 * pt.x / ratio));
        const int my = cy - static_cast<int>(std::lround(0.6 * pt.y / ratio));
        blue += pyxtest::pixelNear(image, mx, my, 1, isBlue) ? 1 : 0;
    }
    ASSERT_GT(inside, 50) << "the scene should put many points in view";
    EXPECT_GE(red, inside * 95 / 100) << red << " of " << inside;
    EXPECT_GE(blue, inside * 90 / 100) << blue << " of " << inside;
    // And nothing red where the scan has no point: the sensor's blind
    // sector straight below it.
    EXPECT_FALSE(pyxtest::pixelNear(image, cx, cy + 40, 3, isRed));
}

// Single scans: each tick sends one GD request; no frame skips, no count,
// and the timer never stops by itself.
TEST_F(LiveWindow, SingleScansAskOncePerTick) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    const vlo::SensorParameter p = w.sensor().parameter();
    vlo::CaptureSettings settings;
    settings.type = vlo::TypeGD;
    settings.range_first = p.first_step;
    settings.range_last = p.last_step;
    settings.line_group = 1;
    settings.frame_skips = 5;
    settings.capture_times = 1;
    w.receiveCaptureSettings(settings);
    const int before = emulator_.scansSent();
    w.receiveReconnectRequest();
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.sensor().captureMode() == vlo::ManualCapture; }));
    ASSERT_TRUE(pyxtest::waitFor([&] { return emulator_.scansSent() >= before + 3; }));
    char gd[32];
    std::snprintf(gd, sizeof gd, "GD%04d%04d%02d", p.first_step, p.last_step, 1);
    EXPECT_TRUE(sawCommand(gd));
    EXPECT_TRUE(w.captureTimer().isActive());
    EXPECT_EQ(w.captureTimer().interval(), 100);
    int remaining = -1;
    w.sensorWorker().runOnSensorThread(
        [&](vlo::mPyxCtrl& sensor) { remaining = sensor.remainingCaptureTimes(); });
    EXPECT_EQ(remaining, 0);
    EXPECT_TRUE(w.statusText().startsWith("Single scans from PYX-K7QB at "))
        << w.statusText().toStdString();
}

}  // namespace

// Settings applied before the first connect are the ones that connect uses:
// no defaults, and the dialog does not load from the sensor.
TEST_F(LiveWindow, SettingsFromBeforeTheFirstConnectWin) {
    PyxViewerWindow& w = *window_;
    vlo::CaptureSettings settings;
    settings.type = vlo::TypeGD;
    settings.range_first = 300;
    settings.range_last = 500;
    settings.line_group = 2;
    settings.frame_skips = 0;
    settings.capture_times = 0;
    w.receiveCaptureSettings(settings);
    auto* first = child<QSpinBox>(w.captureSettingWidget(), "range_first_spinbox_");
    const int shown = first->value();

    connectByClick();
    ASSERT_NE(w.captureSettings(), nullptr);
    EXPECT_EQ(w.captureSettings()->type, vlo::TypeGD);
    EXPECT_EQ(w.captureSettings()->range_first, 300);
    EXPECT_EQ(w.captureSettings()->range_last, 500);
    EXPECT_EQ(first->value(), shown) << "the dialog loaded from the sensor";
    EXPECT_EQ(w.sensor().captureMode(), vlo::ManualCapture);
    ASSERT_TRUE(pyxtest::waitFor([&] { return sawCommand("GD0300050002"); }));
}

// Rows selected in the data table become green lines from the sensor in the
// direction of their steps; clearing the selection removes them.
TEST_F(LiveWindow, SelectedTableRowsBecomeGreenLines) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    const vlo::SensorParameter p = w.sensor().parameter();
    w.showLengthViewWidget();
    LengthViewWidget& data = *w.lengthViewWidget();
    auto* table = child<QTableWidget>(&data, "length_table_");
    child<QPushButton>(&data, "update_button_")->click();
    ASSERT_TRUE(pyxtest::waitFor([&] { return table->rowCount() > p.last_step; }));

    // The front step points straight up the screen, a quarter turn later
    // points left.
    const int left = p.front_step + p.steps_per_revolution / 4;
    ASSERT_LE(left, p.last_step);
    table->selectRow(p.front_step);
    table->selectionModel()->select(table->model()->index(left, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto greenRecord = [&]() -> const DrawData* {
        for (const DrawData& record : w.drawWidget()->drawData()) {
            if (record.color == Color(0.0, 1.0, 0.0, 1.0)) {
                return &record;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(pyxtest::waitFor([&] { return greenRecord() != nullptr; }));
    std::vector<std::pair<long, long>> ends;
    for (const auto& end : greenRecord()->points) {
        ends.emplace_back(end.x, end.y);
    }
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::pair<long, long>>{{-100000, 0}, {0, 100000}}));

    // Zoomed out, the lines run on far beyond the room's walls and rays.
    PyxDrawWidget& view = *w.drawWidget();
    view.setZoomRatio(100.0);
    const QImage image = view.grabFramebuffer();
    const auto isGreen = [](const QColor& c) {
        return c.green() > 180 && c.red() < 100 && c.blue() < 100;
    };
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    for (int y : {cy / 4, 2}) {
        EXPECT_TRUE(pyxtest::pixelNear(image, cx, y, 1, isGreen)) << "y " << y;
    }
    for (int x : {cx / 4, 2}) {
        EXPECT_TRUE(pyxtest::pixelNear(image, x, cy, 1, isGreen)) << "x " << x;
    }

    table->clearSelection();
    ASSERT_TRUE(pyxtest::waitFor(
        [&] { return greenRecord() == nullptr && !w.drawWidget()->drawData().empty(); }));

    // A sensor that reports 0 steps per revolution: every angle is NaN, and
    // the lines still come out defined (the sanitizer build traps a NaN cast
    // to an integer).
    vlo::SensorParameter zero = w.sensor().parameter();
    zero.steps_per_revolution = 0;
    w.sensor().setParameter(zero);
    table->selectRow(p.front_step);
    ASSERT_TRUE(pyxtest::waitFor([&] { return greenRecord() != nullptr; }));
    for (const auto& end : greenRecord()->points) {
        EXPECT_EQ(end.x, 0);
        EXPECT_EQ(end.y, 0);
    }
}

// Help > Sensor Information: the version lines read from the sensor and its
// parameters, as text to copy; the stream goes on afterwards.
TEST_F(LiveWindow, SensorInformationShowsVersionLinesAndParameters) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    w.action_device_info_->trigger();
    DeviceInfoDialog& dialog = *w.deviceInfoDialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    ASSERT_TRUE(pyxtest::waitFor([&] { return dialog.text().contains("MAKR:Quorvi LTD."); }))
        << dialog.text().toStdString();
    const QString text = dialog.text();
    for (const char* part : {"PROD:PYX-K7QB laser range sensor", "FIRM:2.1.0", "PROT:TAVO 2.0",
                             "model: PYX-K7QB(Quorvi LTD.)", "steps_per_revolution: 1024",
                             "first_step: 44", "last_step: 725", "scan_rpm: 600"}) {
        EXPECT_TRUE(text.contains(part)) << part << "\n" << text.toStdString();
    }
    EXPECT_TRUE(sawCommand("VV"));
    dialog.findChild<QPushButton*>("device_info_copy_button_")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    // The stop for VV did not end the capture.
    const int scans = emulator_.scansSent();
    EXPECT_TRUE(pyxtest::waitFor([&] { return emulator_.scansSent() > scans + 2; }));
    EXPECT_TRUE(w.statusText().startsWith("Streaming PYX-K7QB")) << w.statusText().toStdString();
}

// A capture range the sensor cannot be asked for is told once, and nothing
// is requested from it; the window stays connected for better settings.
TEST_F(LiveWindow, ARangeOutsideTheSensorsStepsIsToldAndNotRequested) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    vlo::CaptureSettings settings;
    settings.type = vlo::TypeMD;
    settings.range_first = 0;
    settings.range_last = 9000;
    settings.line_group = 1;
    w.receiveCaptureSettings(settings);
    QSignalSpy completed(&w, &PyxViewerWindow::reconnectCompleted);
    w.receiveReconnectRequest();
    ASSERT_TRUE(pyxtest::waitFor([&] { return completed.count() == 1; }));
    const QString told = "the capture range 0-9000 lies outside the sensor's steps 0-1023";
    EXPECT_TRUE(w.statusText().contains(told)) << w.statusText().toStdString();
    EXPECT_TRUE(w.noticeText().contains(told)) << w.noticeText().toStdString();
    EXPECT_FALSE(w.captureTimer().isActive());
    EXPECT_TRUE(w.connectWidget()->connect_button_->isChecked());
    EXPECT_FALSE(sawCommand("MD0000900001000"));
}
