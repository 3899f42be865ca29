// The main window with the emulator on a pseudo-terminal as its sensor:
// construction and wiring, the connect, reconnect and capture flows, and the
// stored settings. Every window writes its settings into a folder of the
// test's own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PyxViewerWindow.h"
#include "SensorEmulator.h"
#include "ShortcutList.h"
#include "WidgetTestSupport.h"
#include "WindowFixture.h"
#include "monitor/mPyxCtrl.h"
#include "panels/CaptureSettingWidget.h"
#include "panels/DeviceInfoDialog.h"
#include "panels/LengthViewWidget.h"
#include "panels/LinkPanel.h"
#include "panels/SerialConnectWidget.h"
#include "panels/StepPlot.h"
#include "scan/Scan.h"
#include "session/GuiScanSink.h"
#include "session/SensorWorker.h"
#include "view/PyxDrawWidget.h"

namespace {

// Gives the tests here a suite name of their own and adds nothing to the shared fixture, from
// which makeWindow() and the config_ folder come. LiveWindow adds an emulator to it, and
// ModelWindow adds a test parameter.
class Window : public pyxtest::WindowFixture<> {};

// A menu entry of the window, by its name in the form.
QAction* action(const PyxViewerWindow& w, const char* name) {
    // Looks the entry up by object name and not by its text, so the tests that trigger entries do
    // not depend on their wording. The wording is checked in MenusOfferTheirEntriesWithTheirKeys.
    return pyxtest::child<QAction>(w, name);
}

// The menus as a user reads them, found through the menu bar and not
// through the form: each menu's entries in order, with their keys and
// whether they toggle.
TEST_F(Window, MenusOfferTheirEntriesWithTheirKeys) {
    auto window = makeWindow();
    struct Entry {
        const char* text;
        const char* keys;
        bool checkable;
    };
    struct Menu {
        const char* title;
        std::vector<Entry> entries;
    };
    // The menu bar's menus in order, then the submenus in the order of
    // their entries.
    const std::vector<Menu> expected = {
        {"&File",
         {{"&Open...", "Ctrl+O", false},
          {"Open &Recent", "", false},
          {"Save &image...", "Ctrl+S", false},
          {"Open ROS 2 &topic...", "", false},
          {"C&lose ROS 2 topic", "", false},
          {"Add &sensor...", "", false},
          {"&Quit", "Ctrl+Q", false}}},
        {"&View",
         {{"Zoom in", "Shift+>", false},
          {"Zoom out", "Shift+<", false},
          {"&Fit scan", "F", false},
          {"F&reeze", "P", true},
          {"&Clear measurement", "Esc", false},
          {"P&oints", "", false},
          {"&Intensity as colour", "", true},
          {"&Range as colour", "", true},
          {"&Hold colour range", "", true},
          {"Front to the ri&ght (x forward)", "", true},
          {"&Persistence", "", false},
          {"&Statistics band", "", true},
          {"Reconnect when the sensor returns", "", true},
          {"&Toolbar", "", true},
          {"&Reset layout", "", false}}},
        {"&Window",
         {{"&Data Capture Settings", "", true},
          {"&Measured Data", "", true},
          {"&Link", "", true},
          {"Step &Plot", "", true}}},
        {"P&ublish",
         {{"Publish to &ROS 2", "", true},
          {"ROS 2 &publishing...", "", false},
          {"Publish to &Foxglove", "", true}}},
        {"&Help",
         {{"&Keyboard shortcuts", "F1", false},
          {"&Documentation", "", false},
          {"Sensor &Information...", "", true},
          {"&About", "", false}}},
        {"Open &Recent", {}},
        {"P&oints",
         {{"Points &only", "", true},
          {"&Rays only", "", true},
          {"Rays &and points", "", true},
          {"Automatic si&ze", "", true},
          {"2 pixels", "", true},
          {"4 pixels", "", true},
          {"6 pixels", "", true}}},
        {"&Persistence",
         {{"&Off", "", true},
          {"0.5 s", "", true},
          {"1 s", "", true},
          {"2 s", "", true},
          {"5 s", "", true}}},
    };
    QList<QMenu*> shown;
    for (const QAction* a : window->menuBar()->actions()) {
        ASSERT_NE(a->menu(), nullptr) << a->text().toStdString();
        shown << a->menu();
    }
    for (int i = 0; i < shown.size(); ++i) {  // grows by the submenus
        for (const QAction* a : shown[i]->actions()) {
            if (a->menu() != nullptr) {
                shown << a->menu();
            }
        }
    }
    ASSERT_EQ(static_cast<std::size_t>(shown.size()), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        const QMenu* menu = shown[static_cast<int>(m)];
        EXPECT_EQ(menu->title(), expected[m].title);
        QList<QAction*> entries = menu->actions();
        entries.removeIf([](const QAction* a) { return a->isSeparator(); });
        ASSERT_EQ(static_cast<std::size_t>(entries.size()), expected[m].entries.size())
            << expected[m].title;
        for (std::size_t i = 0; i < expected[m].entries.size(); ++i) {
            const QAction* a = entries[static_cast<int>(i)];
            const Entry& e = expected[m].entries[i];
            EXPECT_EQ(a->text(), e.text) << expected[m].title;
            EXPECT_EQ(a->shortcut(), QKeySequence(e.keys)) << e.text;
            EXPECT_EQ(a->isCheckable(), e.checkable) << e.text;
        }
    }
}

// What the user sees before connecting: the connection bar above a scan
// view that takes the rest of the window, no placeholder of the form, the
// panels in docks of their own and closed, nothing captured.
TEST_F(Window, OpensWithTheBarAboveTheViewAndNothingRunning) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    EXPECT_EQ(w.windowTitle(), "PYX Viewer");
    // Fits a laptop screen (the test screen is larger).
    EXPECT_EQ(w.size(), QSize(1024, 720));
    EXPECT_EQ(w.font().pointSize(), 12);

    const QWidget* bar = w.connectWidget();
    const QWidget* view = w.drawWidget();
    ASSERT_TRUE(pyxtest::waitFor([&] { return bar->isVisible() && view->isVisible(); }));
    const QRect bar_area(bar->mapTo(&w, QPoint(0, 0)), bar->size());
    const QRect view_area(view->mapTo(&w, QPoint(0, 0)), view->size());
    EXPECT_LE(bar_area.bottom(), view_area.top());
    const QWidget* central = w.centralWidget();
    EXPECT_GT(view_area.width(), central->width() * 9 / 10);
    EXPECT_GT(view_area.height(), central->height() * 3 / 4);
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && label->text() == "dummy") << "a placeholder shows";
    }

    for (const QWidget* sub : {static_cast<QWidget*>(w.captureSettingWidget()),
                               static_cast<QWidget*>(w.lengthViewWidget()),
                               static_cast<QWidget*>(w.deviceInfoDialog())}) {
        const auto* dock = qobject_cast<const QDockWidget*>(sub->parentWidget());
        ASSERT_NE(dock, nullptr) << sub->windowTitle().toStdString();
        EXPECT_EQ(dock->windowTitle(), sub->windowTitle());
        EXPECT_TRUE(dock->features().testFlags(QDockWidget::DockWidgetClosable |
                                               QDockWidget::DockWidgetMovable |
                                               QDockWidget::DockWidgetFloatable));
        EXPECT_FALSE(sub->isVisible()) << sub->windowTitle().toStdString();
    }
    EXPECT_EQ(w.statusText(), "Disconnected");
    EXPECT_FALSE(w.capturing());
}

// Sends key presses to the window and reads the effect from the view's ratio. The window has to be
// active first, because shortcuts do not fire in an inactive one.
TEST_F(Window, KeysZoomResetAndClose) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    ASSERT_TRUE(pyxtest::activateAndWait(w));
    PyxDrawWidget& view = *w.drawWidget();

    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Factor on the ratio of millimetres per pixel, so a value above 1 shows more of the world
        // and zooms out.
        double factor;
    };
    // Comma and period do the same as less and greater, and Shift makes no difference. The steps
    // also undo each other: from 20 the ratio goes 22, 24.2, 22, 20, 22, 20 and so stays far from
    // the zoom limits, where a step would be cut short.
    for (const KeyCase& c : std::vector<KeyCase>{
             {Qt::Key_Less, Qt::NoModifier, 1.1},
             {Qt::Key_Comma, Qt::NoModifier, 1.1},
             {Qt::Key_Greater, Qt::NoModifier, 1 / 1.1},
             {Qt::Key_Period, Qt::NoModifier, 1 / 1.1},
             {Qt::Key_Less, Qt::ShiftModifier, 1.1},
             {Qt::Key_Greater, Qt::ShiftModifier, 1 / 1.1},
         }) {
        // Read before each press, because a case starts from the ratio the one before it left.
        const double before = view.zoomRatio();
        QTest::keyClick(&w, c.key, c.modifiers);
        EXPECT_NEAR(view.zoomRatio(), before * c.factor, 1e-9) << c.key << " " << c.modifiers;
    }
    // A ratio other than the default makes the reset visible, since the key presses above end
    // about where a reset would put the view.
    view.setZoomRatio(3.0);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 20.0);
    view.setZoomRatio(3.0);
    // The ratio was set to 3.0 again for this press. Without that it would still be 20 from the
    // reset by Return, and a second, unwanted reset would go unnoticed.
    QTest::keyClick(&w, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(view.zoomRatio(), 3.0) << "the keypad Enter is not Return";

    // The menu entries do the same.
    action(w, "action_zoomOut_")->trigger();
    // Zooming out raises the ratio, 3.0 * 1.1 = 3.3, and the zoom in below divides by 1.1 again.
    // Both are compared with a tolerance because the products are not exact in floating point.
    EXPECT_NEAR(view.zoomRatio(), 3.3, 1e-9);
    action(w, "action_zoomIn_")->trigger();
    EXPECT_NEAR(view.zoomRatio(), 3.0, 1e-9);

    // Ctrl+W closes the window although no menu offers it; the File menu's Quit has Ctrl+Q.
    QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(pyxtest::waitFor([&] { return !w.isVisible(); }));
}

// The position is on screen, not only in the bar's message: the status
// text beside it takes the rest of the bar.
TEST_F(Window, StatusBarShowsTheMousePosition) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    auto* shown = pyxtest::child<QLabel>(*w.statusBar(), "message_label_");
    auto* status = pyxtest::child<QLabel>(*w.statusBar(), "status_label_");
    EXPECT_FALSE(shown->isVisible());
    // The signal is emitted directly and not provoked by a mouse move, so the numbers in the
    // message do not depend on the size or zoom of the view.
    emit w.drawWidget()->position(true, 1250, -340);
    EXPECT_EQ(w.statusBar()->currentMessage(), "X: 1250 [mm], Y: -340 [mm]");
    EXPECT_EQ(shown->text(), "X: 1250 [mm], Y: -340 [mm]");
    // Visible alone is not enough: the label must also be as wide as its text, or the position
    // would be cut off. The layout gets its width later, through the event loop, hence the wait.
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return shown->isVisible() &&
               shown->width() >= shown->fontMetrics().horizontalAdvance(shown->text());
    }));
    EXPECT_TRUE(status->isVisible());
    EXPECT_GT(status->width(), 100);
    EXPECT_LT(shown->geometry().right(), status->geometry().left());
    // This is what the view reports for a mouse outside it: inactive, with -1 for both
    // coordinates. Those must not be shown as a position, so message and label both go away.
    emit w.drawWidget()->position(false, -1, -1);
    EXPECT_EQ(w.statusBar()->currentMessage(), "");
    EXPECT_FALSE(shown->isVisible());
}

// The specified text stays; the version --version prints follows it.
TEST_F(Window, AboutBoxNamesTheBugAddressAndTheVersion) {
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
    action(*window, "action_about_")->trigger();
    EXPECT_EQ(title, "About PYX Viewer");
    EXPECT_EQ(text,
              "<h2>PYX Viewer ($Rev: 381 $)</h2><p>Demo Application for PYX sensor</p>"
              "<p>Report bugs to &lt;pyx-viewer-bugs@quorvi.example&gt;</p>"
              "<p>Version " PYX_PROJECT_VERSION "</p>");
}

// Command line options for a window and whether they should put it into intensity mode.
struct IntensityCase {
    std::vector<std::string> args;
    bool intensity;
};

// The option must match as a whole word. "-ix", "x-i", "--i" and "-I" would each pass a looser
// comparison by prefix, by substring or without regard to case, and "-i" has to be found behind
// other options too.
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
        // isHidden() reports an explicit hide even though the dialog is not on screen. isVisible()
        // would be false in both modes here and could not tell them apart.
        EXPECT_EQ(gd->isHidden(), c.intensity);
    }
}

// Both spellings, with a space and with an equals sign, are taken, also behind another option. The
// device is listed first and preselected; nothing connects to it in this test.
TEST_F(Window, PortOptionPutsTheDeviceFirst) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--port", "/dev/pts/77"}, {"--port=/dev/pts/77"}, {"-i", "--port", "/dev/pts/77"}}) {
        auto window = makeWindow(args);
        EXPECT_EQ(window->connectWidget()->deviceList()->itemText(0), "/dev/pts/77");
        EXPECT_EQ(window->connectWidget()->deviceList()->currentText(), "/dev/pts/77");
    }
}

// --connect connects at start as a click would; a failed one tells its
// reason as any connect does.
TEST_F(Window, ConnectOptionConnectsAtStart) {
    pyxemu::SensorEmulator emulator;
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    {
        auto w = makeWindow({"--port", emulator.devicePath(), "--connect"});
        ASSERT_TRUE(pyxtest::showAndWait(*w));
        ASSERT_TRUE(pyxtest::waitFor([&] {
            return w->connectWidget()->state() == ConnectWidget::Connected;
        })) << w->statusText().toStdString();
        EXPECT_TRUE(pyxtest::waitFor([&] { return !w->drawWidget()->drawData().empty(); }));
        w->close();
    }
    auto w = makeWindow({"--port", "/nonexistent/ttyPYX9", "--connect"});
    ASSERT_TRUE(pyxtest::showAndWait(*w));
    EXPECT_TRUE(pyxtest::waitFor([&] {
        return w->statusText().startsWith("Connect to /nonexistent/ttyPYX9 failed: ");
    })) << w->statusText().toStdString();
    EXPECT_TRUE(w->noticeText().contains("No such file or directory"))
        << w->noticeText().toStdString();
    EXPECT_EQ(w->connectWidget()->state(), ConnectWidget::Disconnected);
}

// A starting mode, the settings' type and the mode expected after a reconnect. The starting mode
// is part of the case because "left alone" can only be told from "set to a default" by trying more
// than one.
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
        EXPECT_FALSE(window->capturing());
    }
}

TEST_F(Window, SubWindowsFollowTheirMenuEntriesAndCloseReports) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    LengthViewWidget& table = *w.lengthViewWidget();
    CaptureSettingWidget& dialog = *w.captureSettingWidget();

    action(w, "action_length_view_")->trigger();
    EXPECT_TRUE(table.isVisible());
    EXPECT_TRUE(action(w, "action_length_view_")->isChecked());
    // A second trigger would uncheck the entry; it shows the window instead.
    action(w, "action_length_view_")->trigger();
    EXPECT_TRUE(table.isVisible());
    EXPECT_TRUE(action(w, "action_length_view_")->isChecked());

    action(w, "action_capture_setting_")->trigger();
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_FALSE(action(w, "action_capture_setting_")->isChecked());
    EXPECT_TRUE(action(w, "action_length_view_")->isChecked());
    table.close();
    EXPECT_FALSE(action(w, "action_length_view_")->isChecked());

    w.receiveWidgetClose("SomethingElse");
    action(w, "action_capture_setting_")->trigger();
    EXPECT_TRUE(pyxtest::waitFor([&] { return dialog.isVisible(); }));
    EXPECT_TRUE(action(w, "action_capture_setting_")->isChecked());

    // The dock's own close button does as the panel's.
    action(w, "action_length_view_")->trigger();
    ASSERT_TRUE(pyxtest::waitFor([&] { return table.isVisible(); }));
    auto* dock = qobject_cast<QDockWidget*>(table.parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->close();
    EXPECT_FALSE(table.isVisible());
    EXPECT_FALSE(action(w, "action_length_view_")->isChecked());
    action(w, "action_length_view_")->trigger();
    EXPECT_TRUE(pyxtest::waitFor([&] { return table.isVisible(); }));
}

// Help > Keyboard shortcuts lists every key the window answers, each saying
// what it does; the dialog shows that list.
TEST_F(Window, HelpListsEveryShortcut) {
    auto window = makeWindow();
    PyxViewerWindow& w = *window;
    const std::vector<ShortcutList::Entry> list = ShortcutList::of(&w);
    const auto listed = [&](const QKeySequence& keys) {
        const QString text = keys.toString(QKeySequence::NativeText);
        return std::any_of(list.begin(), list.end(),
                           [&](const ShortcutList::Entry& e) { return e.keys == text; });
    };
    int keys = 0;
    for (const QAction* a : w.findChildren<QAction*>()) {
        for (const QKeySequence& k : a->shortcuts()) {
            EXPECT_TRUE(listed(k)) << k.toString().toStdString();
            ++keys;
        }
    }
    for (const QShortcut* s : w.findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(listed(s->key())) << s->key().toString().toStdString();
        ++keys;
    }
    EXPECT_GE(keys, 12);
    for (const ShortcutList::Entry& e : list) {
        EXPECT_FALSE(e.does.isEmpty()) << e.keys.toStdString();
    }
    EXPECT_TRUE(listed(QKeySequence(Qt::Key_Return)));
    EXPECT_TRUE(listed(QKeySequence("Ctrl+W")));

    int rows = -1;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "shortcuts_dialog_" && top->isVisible()) {
                rows = pyxtest::child<QTableWidget>(*top, "shortcuts_table_")->rowCount();
                top->close();
            }
        }
    });
    action(w, "action_shortcuts_")->trigger();
    EXPECT_EQ(rows, static_cast<int>(list.size()));
    EXPECT_FALSE(ShortcutList::documentationPath().isEmpty());
}

// The docks are placed, tabified and floated as the user leaves them, and
// come back so; View > Reset layout puts them back where they started.
TEST_F(Window, LayoutSurvivesTheWindowAndResets) {
    QByteArray default_layout;
    {
        auto w = makeWindow();
        w->resize(1200, 800);
        ASSERT_TRUE(pyxtest::showAndWait(*w));
        default_layout = w->saveState();
        w->showLengthViewWidget();
        auto* table = qobject_cast<QDockWidget*>(w->lengthViewWidget()->parentWidget());
        auto* info = qobject_cast<QDockWidget*>(w->deviceInfoDialog()->parentWidget());
        ASSERT_NE(table, nullptr);
        ASSERT_NE(info, nullptr);
        w->addDockWidget(Qt::LeftDockWidgetArea, table);
        EXPECT_EQ(w->dockWidgetArea(table), Qt::LeftDockWidgetArea);
        w->close();
    }
    auto w = makeWindow();
    w->resize(1200, 800);
    ASSERT_TRUE(pyxtest::showAndWait(*w));
    auto* table = qobject_cast<QDockWidget*>(w->lengthViewWidget()->parentWidget());
    EXPECT_TRUE(pyxtest::waitFor([&] { return table->isVisible(); }));
    EXPECT_EQ(w->dockWidgetArea(table), Qt::LeftDockWidgetArea);
    action(*w, "action_reset_layout_")->trigger();
    EXPECT_EQ(w->dockWidgetArea(table), Qt::RightDockWidgetArea);
    EXPECT_TRUE(table->isVisible()) << "a reset keeps the open docks open";
    auto* toolbar = w->findChild<QToolBar*>("main_toolbar_");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->isVisible());
    w->close();
}

TEST_F(Window, SettingsSurviveTheWindow) {
    QByteArray geometry;
    {
        auto w = makeWindow();
        ASSERT_TRUE(pyxtest::showAndWait(*w));
        w->resize(800, 600);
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
        EXPECT_EQ(w->size(), QSize(800, 600));
        // Shown with the main window.
        ASSERT_TRUE(pyxtest::showAndWait(*w));
        EXPECT_TRUE(pyxtest::waitFor([&] { return w->lengthViewWidget()->isVisible(); }));
        EXPECT_TRUE(pyxtest::waitFor([&] { return w->captureSettingWidget()->isVisible(); }));
        EXPECT_TRUE(action(*w, "action_length_view_")->isChecked());
        EXPECT_TRUE(action(*w, "action_capture_setting_")->isChecked());
        w->captureSettingWidget()->close();
    }
    {
        auto w = makeWindow();
        ASSERT_TRUE(pyxtest::showAndWait(*w));
        EXPECT_TRUE(pyxtest::waitFor([&] { return w->lengthViewWidget()->isVisible(); }));
        EXPECT_FALSE(w->captureSettingWidget()->isVisible());
        EXPECT_FALSE(action(*w, "action_capture_setting_")->isChecked());
        w->close();
    }
}

// The emulator on a pseudo-terminal, listed first through --port.
class LiveWindow : public Window {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Window::SetUp());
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

    // Connects as a user does. The attempt runs while the event loop turns, so the helper waits
    // until the panel has left the Connecting state, which happens on failure too. The button
    // staying checked is what tells success, and the status text is printed for the reason
    // otherwise.
    void connectByClick() {
        SerialConnectWidget& panel = *window_->connectWidget();
        ASSERT_EQ(panel.deviceList()->currentText().toStdString(), emulator_.devicePath());
        QTest::mouseClick(panel.connectButton(), Qt::LeftButton);
        ASSERT_TRUE(pyxtest::waitFor([&] { return panel.state() != ConnectWidget::Connecting; }))
            << window_->statusText().toStdString();
        ASSERT_TRUE(panel.connectButton()->isChecked()) << window_->statusText().toStdString();
    }

    // Compares whole commands, so a request with another count or range does not pass for the one
    // asked about. The emulator's list also holds commands from earlier in the test, not just the
    // latest capture.
    bool sawCommand(const std::string& command) const {
        for (const std::string& c : emulator_.receivedCommands()) {
            if (c == command) {
                return true;
            }
        }
        return false;
    }

    pyxemu::SensorEmulator emulator_;
    // Declared after the emulator and so destroyed before it, in case TearDown() has not released
    // it.
    std::unique_ptr<PyxViewerWindow> window_;
};

// Builds the request text for a continuous or counted capture over the sensor's full range, with a
// line group of 1 and no frame skips. Steps 44 to 725 with count 0 give "MD0044072501000": 0044,
// 0725, 01, 0 and 00. Count 1 ends in 01 instead.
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

    const vlo::SensorParameter p = w.sensorState().parameter;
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
    EXPECT_EQ(pyxtest::child<QSpinBox>(dialog, "range_first_spinbox_")->value(), p.first_step);
    EXPECT_EQ(pyxtest::child<QSpinBox>(dialog, "range_last_spinbox_")->value(), p.last_step);

    EXPECT_EQ(w.sensorState().mode, vlo::AutoCapture);
    EXPECT_EQ(p.scan_rpm, 600);
    EXPECT_TRUE(w.capturing());
    EXPECT_EQ(w.sensorState().scan_period_msec, 100);
    EXPECT_TRUE(sawCommand("TM0") && sawCommand("TM1") && sawCommand("TM2"));

    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    EXPECT_TRUE(sawCommand(mdRequest(p, 0)));

    // Disconnect stops the timer and clears the view.
    QTest::mouseClick(w.connectWidget()->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(w.capturing());
    EXPECT_TRUE(w.drawWidget()->drawData().empty());
    EXPECT_FALSE(w.sensorState().connected);
}

// The scans are pushed: with only the posted calls handled (no timer ever
// fires in this loop), each scan the sensor sends reaches the view, one
// record per scan, in the order sent.
TEST_F(LiveWindow, ScansReachTheViewWithoutATimer) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    const auto& records = w.drawWidget()->drawData();
    std::vector<long> stamps;
    const int sent = emulator_.scansSent();
    QElapsedTimer hang;
    hang.start();
    while (stamps.size() < 5 && hang.elapsed() < 20000) {
        QCoreApplication::sendPostedEvents();
        if (!records.empty() && (stamps.empty() || records.back().timestamp != stamps.back())) {
            stamps.push_back(records.back().timestamp);
        }
        std::this_thread::yield();
    }
    ASSERT_EQ(stamps.size(), 5u) << w.statusText().toStdString();
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
    EXPECT_GE(emulator_.scansSent(), sent + 4);
    EXPECT_EQ(w.scanSink().droppedScans(), 0u);
}

// A window that falls behind draws the newest scan and counts the ones it
// skipped with the dropped scans in the status, instead of working through
// a backlog.
TEST_F(LiveWindow, ASlowWindowDropsAndCountsInsteadOfQueueing) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    // The GUI thread busy while the sensor sends six scans.
    const int sent = emulator_.scansSent();
    QElapsedTimer hang;
    hang.start();
    while (emulator_.scansSent() < sent + 6 && hang.elapsed() < 20000) {
        std::this_thread::yield();
    }
    ASSERT_GE(emulator_.scansSent(), sent + 6);
    // Of the six, one waited for the window; the others were replaced by the
    // next while they waited (the worker may still have been on the first).
    EXPECT_GE(w.scanSink().droppedScans(), 4u);
    const std::uint64_t delivered = w.scanSink().deliveredScans();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.scanSink().deliveredScans(), delivered + 1) << "more than one scan waited";
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().contains(QRegularExpression(" damaged, [1-9][0-9]* dropped"));
    })) << w.statusText().toStdString();
    EXPECT_TRUE(w.statusText().startsWith("Streaming PYX-K7QB")) << w.statusText().toStdString();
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
    auto* apply = pyxtest::child<QPushButton>(dialog, "apply_button_");
    pyxtest::child<QRadioButton>(dialog, "n_times_button_")->click();
    pyxtest::child<QSpinBox>(dialog, "capture_times_spinbox_")->setValue(1);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    ASSERT_NE(w.captureSettings(), nullptr);
    EXPECT_EQ(w.captureSettings()->capture_times, 1);

    ASSERT_TRUE(pyxtest::waitFor([&] {
        return w.statusText().startsWith("Stopped after 1 scans");
    })) << "the counted capture did not end: "
        << w.statusText().toStdString();
    EXPECT_FALSE(w.capturing());
    EXPECT_TRUE(apply->isEnabled());
    const vlo::SensorParameter p = w.sensorState().parameter;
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
    const vlo::SensorParameter p = w.sensorState().parameter;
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
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.sensorState().mode == vlo::ManualCapture; }));
    ASSERT_TRUE(pyxtest::waitFor([&] { return emulator_.scansSent() >= before + 3; }));
    char gd[32];
    std::snprintf(gd, sizeof gd, "GD%04d%04d%02d", p.first_step, p.last_step, 1);
    EXPECT_TRUE(sawCommand(gd));
    EXPECT_TRUE(w.capturing());
    EXPECT_EQ(w.sensorState().scan_period_msec, 100);
    int remaining = -1;
    w.sensorWorker().runOnSensorThread(
        [&](vlo::mPyxCtrl& sensor) { remaining = sensor.remainingCaptureTimes(); });
    EXPECT_EQ(remaining, 0);
    EXPECT_TRUE(w.statusText().startsWith("Single scans from PYX-K7QB at "))
        << w.statusText().toStdString();
}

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
    auto* first = pyxtest::child<QSpinBox>(*w.captureSettingWidget(), "range_first_spinbox_");
    const int shown = first->value();

    connectByClick();
    ASSERT_NE(w.captureSettings(), nullptr);
    EXPECT_EQ(w.captureSettings()->type, vlo::TypeGD);
    EXPECT_EQ(w.captureSettings()->range_first, 300);
    EXPECT_EQ(w.captureSettings()->range_last, 500);
    EXPECT_EQ(first->value(), shown) << "the dialog loaded from the sensor";
    EXPECT_EQ(w.sensorState().mode, vlo::ManualCapture);
    ASSERT_TRUE(pyxtest::waitFor([&] { return sawCommand("GD0300050002"); }));
}

// Rows selected in the data table become green lines from the sensor in the
// direction of their steps, ending at the step's measured point (at the
// sensor's maximum distance where the step has no valid reading); clearing
// the selection removes them.
TEST_F(LiveWindow, SelectedTableRowsBecomeGreenLines) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    const vlo::SensorParameter p = w.sensorState().parameter;
    w.showLengthViewWidget();
    LengthViewWidget& data = *w.lengthViewWidget();
    auto* table = pyxtest::child<QTableWidget>(data, "length_table_");
    pyxtest::child<QPushButton>(data, "update_button_")->click();
    ASSERT_TRUE(pyxtest::waitFor([&] { return table->rowCount() > p.last_step; }));

    // The front step points straight up the screen, a quarter turn later
    // points left.
    const int left = p.front_step + p.steps_per_revolution / 4;
    ASSERT_LE(left, p.last_step);
    table->selectRow(p.front_step);
    table->selectionModel()->select(table->model()->index(left, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto recordOf = [&](const Color& colour) -> const DrawData* {
        for (const DrawData& record : w.drawWidget()->drawData()) {
            if (record.color == colour) {
                return &record;
            }
        }
        return nullptr;
    };
    const Color green(0.0, 1.0, 0.0, 1.0);
    ASSERT_TRUE(pyxtest::waitFor([&] { return recordOf(green) != nullptr; }));
    const DrawData lines = *recordOf(green);
    const DrawData* scan = recordOf(Color(0.2, 0.2, 1.0, 0.6));
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(scan->timestamp, lines.timestamp);
    // The scan's points straight ahead and straight left, where valid.
    vlo::Point<long> ahead(0, p.max_distance);
    vlo::Point<long> aside(-p.max_distance, 0);
    for (const auto& point : scan->points) {
        if (point.x == 0 && point.y > 0) {
            ahead = point;
        } else if (point.y == 0 && point.x < 0) {
            aside = point;
        }
    }
    ASSERT_LT(ahead.y, p.max_distance) << "the emulator's room has a wall ahead";
    std::vector<std::pair<long, long>> ends;
    for (const auto& end : lines.points) {
        ends.emplace_back(end.x, end.y);
    }
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::pair<long, long>>{{aside.x, aside.y}, {ahead.x, ahead.y}}));

    // The same steps, each once, are plotted over time from every scan.
    StepPlot& plot = *w.stepPlot();
    EXPECT_EQ(plot.steps(), (std::vector<int>{p.front_step, left}));
    ASSERT_TRUE(pyxtest::waitFor([&] { return plot.samples().size() >= 3; }));
    EXPECT_EQ(plot.samples().back().ranges.size(), 2u);
    EXPECT_NEAR(plot.samples().back().ranges[0], ahead.y, 50);

    // Zoomed out, the line to the left (no rays there in the emulator's
    // room) ends at its point instead of running on through the picture.
    PyxDrawWidget& view = *w.drawWidget();
    view.setZoomRatio(100.0);
    const QImage image = view.grabFramebuffer();
    const auto isGreen = [](const QColor& c) {
        return c.green() > 180 && c.red() < 100 && c.blue() < 100;
    };
    const int cx = image.width() / 2;
    const int cy = image.height() / 2;
    const int end = static_cast<int>(-aside.x / 100);
    EXPECT_TRUE(pyxtest::pixelNear(image, cx - end / 2, cy, 1, isGreen));
    EXPECT_FALSE(pyxtest::pixelNear(image, cx - end - 10, cy, 1, isGreen));
    EXPECT_FALSE(pyxtest::pixelNear(image, 2, cy, 1, isGreen));

    table->clearSelection();
    ASSERT_TRUE(pyxtest::waitFor(
        [&] { return recordOf(green) == nullptr && !w.drawWidget()->drawData().empty(); }));

    // A scan of a sensor that reports 0 steps per revolution: every angle is
    // NaN, and the lines still come out defined (the sanitizer build traps a
    // NaN cast to an integer). The worker stops feeding the window, and the
    // scan reaches its sink as the worker's would.
    w.sensorWorker().removeSink(&w.scanSink());
    table->selectRow(p.front_step);
    auto zero = std::make_shared<vlo::Scan>();
    zero->geometry = w.sensorState().geometry;
    zero->geometry.steps_per_revolution = 0;
    zero->ranges.assign(static_cast<std::size_t>(p.last_step) + 1, 1000);
    zero->sensor_time_ms = w.drawWidget()->drawData().back().timestamp + 1000;
    w.scanSink().onScan(zero);
    ASSERT_TRUE(pyxtest::waitFor([&] {
        return recordOf(green) != nullptr && recordOf(green)->timestamp == zero->sensor_time_ms;
    }));
    for (const auto& end : recordOf(green)->points) {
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
    action(w, "action_device_info_")->trigger();
    DeviceInfoDialog& dialog = *w.deviceInfoDialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    // The dialog opens at once and the sensor's answer arrives later, so the text is awaited.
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
    EXPECT_FALSE(w.capturing());
    EXPECT_TRUE(w.connectWidget()->connectButton()->isChecked());
    EXPECT_FALSE(sawCommand("MD0000900001000"));
}

// --- Inspecting the scan -----------------------------------------------------

// The pixel of a world point [mm] in the view as it stands.
QPoint pixelOf(PyxDrawWidget& view, double x_mm, double y_mm) {
    // The pan offset is in millimetres and is added before dividing by the ratio. In a view of 400
    // x 300 at 20 mm per pixel, panned by (200, 100), the point (1000, 500) is at x = 200 + 1200 /
    // 20 = 260 and y = 150 - 600 / 20 = 120.
    return QPoint(static_cast<int>(
                      std::lround(view.width() / 2.0 + (x_mm + view.xOffset()) / view.zoomRatio())),
                  static_cast<int>(std::lround(view.height() / 2.0 -
                                               (y_mm + view.yOffset()) / view.zoomRatio())));
}

// Freeze (P) holds the picture and the live table while the capture and the
// statistics go on; the status line says so. Resuming draws again.
TEST_F(LiveWindow, FreezeHoldsTheViewAndTableWhileCapturesGoOn) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    w.showLengthViewWidget();
    LengthViewWidget& data = *w.lengthViewWidget();
    data.setLive(true);
    auto* table = pyxtest::child<QTableWidget>(data, "length_table_");
    ASSERT_TRUE(
        pyxtest::waitFor([&] { return table->rowCount() > 0 && w.statistics().scans() > 2; }));

    // The window's shortcut: only while the window is the active one (the
    // data window may have taken that meanwhile).
    const auto pressP = [&] {
        ASSERT_TRUE(pyxtest::activateAndWait(w));
        QTest::keyClick(&w, Qt::Key_P);
    };
    pressP();
    ASSERT_TRUE(action(w, "action_freeze_")->isChecked());
    EXPECT_TRUE(w.statusText().startsWith("Frozen · Streaming PYX-K7QB"))
        << w.statusText().toStdString();
    // The timestamps, the table's distance column and the frame are kept as three separate
    // witnesses of the held state.
    const std::vector<long> held = pyxtest::timestampsOf(*w.drawWidget());
    ASSERT_FALSE(held.empty());
    QStringList column;
    for (int row = 0; row < table->rowCount(); ++row) {
        column << table->item(row, LengthViewWidget::kDistanceColumn)->text();
    }
    const QImage frozen = w.drawWidget()->grabFramebuffer();
    const int scans = emulator_.scansSent();
    const int counted = w.statistics().scans();
    // Waits until both the emulator and the statistics have moved on by more than five scans.
    // Comparing at once would prove nothing, as no new scan might have come in.
    ASSERT_TRUE(pyxtest::waitFor(
        [&] { return emulator_.scansSent() > scans + 5 && w.statistics().scans() > counted + 5; }));
    EXPECT_EQ(pyxtest::timestampsOf(*w.drawWidget()), held);
    EXPECT_EQ(w.drawWidget()->grabFramebuffer(), frozen);
    QStringList still;
    for (int row = 0; row < table->rowCount(); ++row) {
        still << table->item(row, LengthViewWidget::kDistanceColumn)->text();
    }
    EXPECT_EQ(still, column);
    EXPECT_TRUE(w.statusText().startsWith("Frozen · ")) << w.statusText().toStdString();

    // Data Update while frozen fills the table with the scan in the view.
    data.setLive(false);
    for (int row = 0; row < table->rowCount(); ++row) {
        table->item(row, LengthViewWidget::kDistanceColumn)->setText("-");
    }
    pyxtest::child<QPushButton>(data, "update_button_")->click();
    ASSERT_TRUE(pyxtest::waitFor(
        [&] { return table->item(0, LengthViewWidget::kDistanceColumn)->text() != "-"; }));
    still.clear();
    for (int row = 0; row < table->rowCount(); ++row) {
        still << table->item(row, LengthViewWidget::kDistanceColumn)->text();
    }
    EXPECT_EQ(still, column);

    pressP();
    EXPECT_FALSE(action(w, "action_freeze_")->isChecked());
    EXPECT_FALSE(w.statusText().startsWith("Frozen")) << w.statusText().toStdString();
    ASSERT_TRUE(pyxtest::waitFor([&] { return pyxtest::timestampsOf(*w.drawWidget()) != held; }));
}

// The point under the mouse and the ruler's length are told in the status
// bar after the mouse position; Escape clears the ruler.
TEST_F(LiveWindow, StatusBarReadsOutThePointAndTheRuler) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    PyxDrawWidget& view = *w.drawWidget();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !view.drawData().empty(); }));
    w.setFrozen(true);
    const DrawData& scan = view.drawData().back();
    ASSERT_GE(scan.points.size(), 2u);
    const vlo::Point<long> a = scan.points.front();
    const vlo::Point<long> b = scan.points.back();

    pyxtest::sendMouse(view, QEvent::MouseMove, pixelOf(view, a.x, a.y));
    const PyxDrawWidget::ScanPoint hit = view.hoveredPoint();
    ASSERT_TRUE(hit.found);
    EXPECT_NEAR(hit.x_mm, a.x, view.zoomRatio() * PyxDrawWidget::kPickPixels);
    const double radians = w.sensorState().geometry.stepToRadian(hit.step);
    EXPECT_NEAR(hit.angle_deg, radians * 180.0 / M_PI, 1e-9);
    const QString message = w.statusBar()->currentMessage();
    EXPECT_TRUE(message.startsWith("X: ")) << message.toStdString();
    // Ranges only (the default capture): no intensity to tell.
    EXPECT_FALSE(hit.has_intensity);
    const QString readout = QString("Step %1: %2°, %3 mm")
                                .arg(hit.step)
                                .arg(hit.angle_deg, 0, 'f', 2)
                                .arg(hit.range_mm);
    EXPECT_TRUE(message.contains(readout)) << message.toStdString();

    pyxtest::sendMouse(view, QEvent::MouseButtonPress, pixelOf(view, a.x, a.y), Qt::NoButton,
                       Qt::ShiftModifier);
    pyxtest::sendMouse(view, QEvent::MouseButtonRelease, pixelOf(view, a.x, a.y), Qt::NoButton,
                       Qt::ShiftModifier);
    pyxtest::sendMouse(view, QEvent::MouseButtonPress, pixelOf(view, b.x, b.y), Qt::NoButton,
                       Qt::ShiftModifier);
    pyxtest::sendMouse(view, QEvent::MouseButtonRelease, pixelOf(view, b.x, b.y), Qt::NoButton,
                       Qt::ShiftModifier);
    const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
    EXPECT_NEAR(view.rulerLength(), length, 1e-6);
    EXPECT_TRUE(
        w.statusBar()->currentMessage().contains(QString("Ruler: %1 mm").arg(std::lround(length))))
        << w.statusBar()->currentMessage().toStdString();

    ASSERT_TRUE(pyxtest::activateAndWait(w));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(view.rulerLength(), -1.0);
    EXPECT_FALSE(w.statusBar()->currentMessage().contains("Ruler"));
}

// At 800 x 600, with the readout shown, the status says its state word and
// rate whole; the readout gives way. Disconnect takes the statistics band
// and the readout with the picture; the data table opens with the scan in
// view rather than empty.
TEST_F(LiveWindow, StatusStaysWholeAndDisconnectLeavesNoBandNorReadout) {
    PyxViewerWindow& w = *window_;
    action(w, "action_statistics_band_")->setChecked(true);
    w.resize(800, 600);
    connectByClick();
    PyxDrawWidget& view = *w.drawWidget();
    ASSERT_TRUE(pyxtest::waitFor([&] { return view.hasStatisticsBand(); }));
    ASSERT_TRUE(pyxtest::waitFor([&] { return w.statusText().contains(" Hz (nominal"); }))
        << w.statusText().toStdString();
    w.setFrozen(true);
    const vlo::Point<long> a = view.drawData().back().points.front();
    pyxtest::sendMouse(view, QEvent::MouseMove, pixelOf(view, a.x, a.y));
    ASSERT_TRUE(view.hoveredPoint().found);

    auto* status = pyxtest::child<QLabel>(*w.statusBar(), "status_label_");
    auto* readout = pyxtest::child<QLabel>(*w.statusBar(), "message_label_");
    ASSERT_TRUE(pyxtest::waitFor([&] { return readout->isVisible() && status->isVisible(); }));
    QApplication::processEvents();
    EXPECT_LE(status->geometry().right(), w.statusBar()->width());
    EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
    EXPECT_TRUE(status->text().startsWith("Frozen · Streaming ")) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QRegularExpression(" at [0-9]+\\.[0-9] Hz")))
        << status->text().toStdString();
    EXPECT_EQ(status->toolTip(), w.statusText());
    EXPECT_LT(readout->geometry().right(), status->geometry().left());

    action(w, "action_length_view_")->trigger();
    LengthViewWidget& table = *w.lengthViewWidget();
    auto* cells = pyxtest::child<QTableWidget>(table, "length_table_");
    ASSERT_GT(cells->rowCount(), 0) << "the table opened empty";
    const vlo::SensorParameter p = w.sensorState().parameter;
    EXPECT_FALSE(cells->item(p.first_step, 0)->text().isEmpty());

    QTest::mouseClick(w.connectWidget()->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(view.hasStatisticsBand());
    EXPECT_EQ(w.statusBar()->currentMessage(), "");
    EXPECT_FALSE(readout->isVisible());
}

// The toolbar's Connect does what the bar's button does, and follows it.
TEST_F(LiveWindow, ToolbarConnectFollowsTheBar) {
    PyxViewerWindow& w = *window_;
    QAction* connect = action(w, "action_connect_");
    SerialConnectWidget& bar = *w.connectWidget();
    EXPECT_EQ(connect->text(), "Connect");
    connect->trigger();
    ASSERT_TRUE(pyxtest::waitFor([&] { return bar.state() == ConnectWidget::Connected; }))
        << w.statusText().toStdString();
    EXPECT_TRUE(connect->isChecked());
    EXPECT_EQ(connect->text(), "Disconnect");
    QTest::mouseClick(bar.connectButton(), Qt::LeftButton);
    EXPECT_EQ(bar.state(), ConnectWidget::Disconnected);
    EXPECT_FALSE(connect->isChecked());
    EXPECT_EQ(connect->text(), "Connect");
    auto* toolbar = w.findChild<QToolBar*>("main_toolbar_");
    ASSERT_NE(toolbar, nullptr);
    for (const char* name :
         {"action_connect_", "action_freeze_", "action_fit_scan_", "action_save_image_"}) {
        EXPECT_TRUE(toolbar->actions().contains(action(w, name))) << name;
    }
}

// File > Save image writes the frame as it is on screen; a file that cannot
// be written is told with its reason, and nothing half-written is left.
TEST_F(LiveWindow, SaveImageWritesTheFramebufferAndTellsFailures) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }));
    // Frozen, so the frame grabbed for the comparison shows the same scan as the one that was
    // saved.
    w.setFrozen(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.png");
    ASSERT_TRUE(w.saveImage(path));
    const QImage grabbed = w.drawWidget()->grabFramebuffer();
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), grabbed.size());
    // Both are brought to one pixel format first, because images of different formats do not
    // compare equal and the file need not load in the format of the grab.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              grabbed.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(w.statusBar()->currentMessage().contains("Saved the image to " + path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"scan.png"});

    const QString missing = dir.filePath("no such folder/scan.png");
    QString reason;
    EXPECT_FALSE(w.saveImage(missing, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(w.noticeText().contains("Could not save the image " + missing + ": " + reason))
        << w.noticeText().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"scan.png"});
}

// Each connect fits the view to the sensor's range and draws the blind
// sector along the sensor's own first and last step.
struct ModelCase {
    const char* model;
    // For PYX-K7QB, steps 44 to 725 of 1024 span 681 * 360 / 1024 = 239.4 degrees, which is 119.7
    // on either side.
    double border_deg;  // the borders' angles from the front, + and -
    double other_deg;   // where the other model has its borders
};

// Built on Window and not on LiveWindow, because the model has to be given to the emulator before
// it starts, and LiveWindow starts one with default options.
class ModelWindow : public Window, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelWindow, FirstViewFitsTheRangeAndBordersFollowTheSensor) {
    pyxemu::EmulatorOptions options;
    options.model = GetParam().model;
    pyxemu::SensorEmulator emulator(options);
    ASSERT_TRUE(emulator.startPty()) << emulator.what();
    auto window = makeWindow({"--port", emulator.devicePath()});
    PyxViewerWindow& w = *window;
    ASSERT_TRUE(pyxtest::showAndWait(w));
    QTest::mouseClick(w.connectWidget()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(pyxtest::waitFor([&] { return !w.drawWidget()->drawData().empty(); }))
        << w.statusText().toStdString();
    PyxDrawWidget& view = *w.drawWidget();

    const double max = w.sensorState().geometry.max_distance;
    const double half = std::min(view.width(), view.height()) / 2.0;
    EXPECT_LE(max / view.zoomRatio(), half);
    EXPECT_GT(max / view.zoomRatio(), 0.85 * half);
    EXPECT_DOUBLE_EQ(view.xOffset(), 0.0);

    // Beyond the room's walls (at most 8 m), between two rings, no ray or
    // point covers the borders.
    w.setFrozen(true);
    view.setZoomRatio(50.0);
    const QImage frame = view.grabFramebuffer();
    const auto grey = [](const QColor& c) {
        return c.value() < 200 && std::abs(c.red() - c.blue()) < 20;
    };
    const double r = 9500.0;
    for (const double sign : {-1.0, 1.0}) {
        const auto at = [&](double deg) {
            const double a = (90.0 + sign * deg) * M_PI / 180.0;
            return pixelOf(view, r * std::cos(a), r * std::sin(a));
        };
        const QPoint border = at(GetParam().border_deg);
        const QPoint other = at(GetParam().other_deg);
        EXPECT_TRUE(pyxtest::pixelNear(frame, border.x(), border.y(), 2, grey))
            << GetParam().model << " border at " << sign * GetParam().border_deg;
        EXPECT_FALSE(pyxtest::pixelNear(frame, other.x(), other.y(), 2, grey))
            << GetParam().model << " no border at " << sign * GetParam().other_deg;
    }
    w.close();
}

INSTANTIATE_TEST_SUITE_P(Models, ModelWindow,
                         ::testing::Values(ModelCase{"PYX-K7QB", 119.7, 135.0},
                                           ModelCase{"ZOL-M2RC", 135.0, 119.7}),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so the hyphen is removed: "PYX-K7QB" becomes "PYXK7QB".
                             std::string name = info.param.model;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The View menu's and the data window's choices are kept for the next
// window; Freeze is not.
TEST_F(Window, InspectionChoicesSurviveTheWindow) {
    {
        auto w = makeWindow();
        action(*w, "action_intensity_colours_")->trigger();
        action(*w, "action_statistics_band_")->trigger();
        action(*w, "action_persistence_2000_")->trigger();
        action(*w, "action_freeze_")->trigger();
        action(*w, "action_rays_only_")->trigger();
        action(*w, "action_point_size_4_")->trigger();
        action(*w, "action_hold_colours_")->trigger();
        action(*w, "action_forward_right_")->trigger();
        w->lengthViewWidget()->setLive(true);
        w->lengthViewWidget()->setStatisticsShown(true);
        w->lengthViewWidget()->setStatisticsWindow(1000);
        EXPECT_EQ(w->drawWidget()->drawPeriod(), 2000);
        EXPECT_TRUE(w->drawWidget()->intensityColours());
        EXPECT_EQ(w->statistics().window(), 1000);
        w->close();
    }
    for (int round = 0; round < 2; ++round) {
        auto w = makeWindow();
        EXPECT_TRUE(action(*w, "action_intensity_colours_")->isChecked()) << round;
        EXPECT_TRUE(w->drawWidget()->intensityColours()) << round;
        EXPECT_TRUE(action(*w, "action_statistics_band_")->isChecked()) << round;
        EXPECT_TRUE(action(*w, "action_persistence_2000_")->isChecked()) << round;
        EXPECT_EQ(w->drawWidget()->drawPeriod(), 2000) << round;
        EXPECT_FALSE(action(*w, "action_freeze_")->isChecked()) << round;
        EXPECT_EQ(w->drawWidget()->drawLines(), PyxDrawWidget::kRaysOnly) << round;
        EXPECT_DOUBLE_EQ(w->drawWidget()->shownPointSize(), 4.0) << round;
        EXPECT_TRUE(w->drawWidget()->colourRangeHeld()) << round;
        EXPECT_TRUE(w->drawWidget()->forwardRight()) << round;
        EXPECT_TRUE(action(*w, "action_rays_only_")->isChecked()) << round;
        EXPECT_TRUE(w->lengthViewWidget()->isLive()) << round;
        EXPECT_TRUE(w->lengthViewWidget()->statisticsShown()) << round;
        EXPECT_EQ(w->lengthViewWidget()->statisticsWindow(), 1000) << round;
        EXPECT_EQ(w->statistics().window(), 1000) << round;
        w->close();
    }
}

// The Link panel (Window menu) shows the live link of the capture: the
// meter's bytes and the replies, as the controller counted them.
TEST_F(LiveWindow, LinkPanelShowsTheLiveLink) {
    PyxViewerWindow& w = *window_;
    connectByClick();
    auto* panel = w.findChild<LinkPanel*>("linkPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    QAction* show = w.findChild<QAction*>("action_link_panel_");
    ASSERT_NE(show, nullptr);
    show->trigger();
    EXPECT_TRUE(panel->isVisible());
    QLabel* replies = pyxtest::child<QLabel>(*panel, "linkValue1");
    ASSERT_NE(replies, nullptr);
    ASSERT_TRUE(pyxtest::waitFor([&] { return replies->text().toInt() >= 20; }, 20000))
        << replies->text().toStdString();
    const QString text = panel->diagnosticsText();
    EXPECT_TRUE(text.contains("MODL:PYX-K7QB")) << text.toStdString();
    EXPECT_TRUE(text.contains("nominal scan rate: 10/s")) << text.toStdString();
    EXPECT_FALSE(text.contains("bytes in: 0\n")) << text.toStdString();
    // The sensor's version lines once the user asked for them.
    w.showDeviceInfo();
    ASSERT_TRUE(
        pyxtest::waitFor([&] { return panel->diagnosticsText().contains("VV:\n  "); }, 20000))
        << panel->diagnosticsText().toStdString();
    w.deviceInfoDialog()->close();
    if (const char* dir = std::getenv("PYX_SCREENSHOT_DIR")) {
        w.grab().save(QString::fromLocal8Bit(dir) + "/viewer-link-panel.png");
    }
}

}  // namespace
