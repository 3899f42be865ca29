/*
 * Drives the capture settings dialog through its real child widgets and checks what it shows and
 * what it emits. Each test builds a Dialog, whose constructor connects the widget's signals to
 * vectors before anything is clicked, so a test can compare what was sent and in which order.
 * Sensor limits take effect only after the parameters are set, the device is connected and the
 * load button is clicked. Apply sends the settings and then a reconnect request, and stays
 * disabled until the reconnect is reported complete and another edit follows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <string>
#include <vector>

#include "TestRangeSensor.h"
#include "WidgetTestSupport.h"
#include "panels/CaptureSettingWidget.h"
#include "panels/RangeViewWidget.h"

namespace {

// The dialog with its children found by their object names, and everything
// it emits.
struct Dialog {
    pyxtest::TestRangeSensor sensor;
    CaptureSettingWidget widget;
    std::vector<vlo::CaptureSettings> settings;
    // Range changes are kept out of this list and go to ranges, so edits to the boxes do not
    // disturb the order that tests compare here.
    std::vector<std::string> events;  // signal names in order
    std::vector<std::pair<int, int>> ranges;

    Dialog() {
        // The lambdas capture this, so the Dialog has to stay where it was built. Its widget
        // member, a QObject, already rules out copying.
        QObject::connect(&widget, &CaptureSettingWidget::setCaptureSettings,
                         [this](const vlo::CaptureSettings& s) {
                             settings.push_back(s);
                             events.push_back("settings");
                         });
        QObject::connect(&widget, &CaptureSettingWidget::reconnectRequest,
                         [this] { events.push_back("reconnect"); });
        QObject::connect(&widget, &CaptureSettingWidget::widgetClose,
                         [this](const std::string& name) { events.push_back("close " + name); });
        QObject::connect(&widget, &CaptureSettingWidget::quit,
                         [this] { events.push_back("quit"); });
        QObject::connect(&widget, &CaptureSettingWidget::rangeChanged,
                         [this](int first, int last) { ranges.emplace_back(first, last); });
    }

    template <typename T>
    T* child(const char* name) {
        return pyxtest::child<T>(widget, name);
    }
    QSpinBox* spin(const char* name) { return child<QSpinBox>(name); }
    // Asks for the common base class, so one helper finds push buttons and radio buttons alike.
    QAbstractButton* button(const char* name) { return child<QAbstractButton>(name); }

    // Leaves a spin box the way the user does: Return ends the edit.
    void finish(const char* name, int value) {
        QSpinBox* box = spin(name);
        box->setValue(value);
        // setValue changes the number but does not end an edit. The Return key makes the spin box
        // emit editingFinished, and sendEvent delivers it before returning, so the caller can
        // check the result at once.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    }

    // The click has to come last: the load button is disabled until connectDevice, and click() on
    // a disabled button does nothing. Afterwards the range boxes hold the sensor's 44 and 725,
    // replacing what was in them.
    void connectAndLoad() {
        const vlo::SensorParameter p = sensor.parameter();
        widget.setSensor(&p);
        widget.connectDevice();
        button("load_button_")->click();
    }
};

TEST(CaptureSettingWidget, StartsInContinuousMdWithApplyEnabled) {
    Dialog d;
    EXPECT_EQ(d.widget.windowTitle(), "Data Capture Settings");
    EXPECT_EQ(d.widget.size(), QSize(523, 324));
    EXPECT_TRUE(d.button("md_button_")->isChecked());
    // isHidden reports an explicit hide, which is what counts here because the dialog is never
    // shown. isVisible would be false for every child.
    EXPECT_TRUE(d.button("intensity_button_")->isHidden());
    EXPECT_TRUE(d.child<QLabel>("dummy_label_")->isHidden());
    EXPECT_TRUE(d.button("infinity_times_button_")->isChecked());
    EXPECT_TRUE(d.spin("frame_skips_spinbox_")->isEnabled());
    EXPECT_FALSE(d.spin("capture_times_spinbox_")->isEnabled());
    EXPECT_TRUE(d.button("apply_button_")->isEnabled());
    EXPECT_FALSE(d.button("load_button_")->isEnabled());
    EXPECT_EQ(d.button("load_button_")->text(), "Load settings from sensor.");
    EXPECT_NE(d.widget.findChild<RangeViewWidget*>(), nullptr);

    // Each row holds an index into names, then the minimum and the maximum: {2, 1, 99} expects
    // line_group_spinbox_ to run from 1 to 99.
    const int limits[][3] = {{0, 0, 9999}, {1, 0, 9999}, {2, 1, 99}, {3, 0, 9}, {4, 1, 99}};
    const char* names[] = {"range_first_spinbox_", "range_last_spinbox_", "line_group_spinbox_",
                           "frame_skips_spinbox_", "capture_times_spinbox_"};
    for (const auto& l : limits) {
        QSpinBox* box = d.spin(names[l[0]]);
        EXPECT_EQ(box->minimum(), l[1]) << names[l[0]];
        EXPECT_EQ(box->maximum(), l[2]) << names[l[0]];
    }
}

TEST(CaptureSettingWidget, ApplyBuildsTheRecord) {
    struct Case {
        const char* mode;
        bool continuous;
        int first, last, group, skips, times;
        int type, capture_times;
    };
    // The times button, not the mode, decides capture_times. In the second row n_times_button_ is
    // chosen and the box holds 7, so 7 is sent; in the last row the box holds 1, but
    // infinity_times_button_ was chosen, so 0 is sent even for single scans.
    const Case cases[] = {
        {"md_button_", true, 44, 725, 1, 0, 5, 4, 0},  // continuous: 0 whatever the box shows
        {"md_button_", false, 10, 20, 3, 2, 7, 4, 7},
        {"gd_button_", false, 0, 9999, 99, 9, 99, 2, 99},  // single scans still send the boxes
        {"gd_button_", true, 100, 100, 2, 4, 1, 2, 0},
    };
    for (const Case& c : cases) {
        Dialog d;
        // The times buttons first: single scans disable them.
        d.button(c.continuous ? "infinity_times_button_" : "n_times_button_")->click();
        d.button(c.mode)->click();
        d.spin("range_first_spinbox_")->setValue(c.first);
        d.spin("range_last_spinbox_")->setValue(c.last);
        d.spin("line_group_spinbox_")->setValue(c.group);
        // setValue also works on a disabled box, so the gd rows can still fill in skips and times.
        d.spin("frame_skips_spinbox_")->setValue(c.skips);
        d.spin("capture_times_spinbox_")->setValue(c.times);
        d.button("apply_button_")->click();

        // The settings have to go out before the reconnect request, so that whoever reconnects
        // already has the new record. The assertion also guards front() below against an empty
        // vector.
        ASSERT_EQ(d.events, (std::vector<std::string>{"settings", "reconnect"})) << c.mode;
        const vlo::CaptureSettings& s = d.settings.front();
        EXPECT_EQ(s.type, c.type);
        // The dialog has no input for status, timestamp and data_bytes; they are -1 in every row.
        EXPECT_EQ(s.status, -1);
        EXPECT_EQ(s.timestamp, -1);
        EXPECT_EQ(s.range_first, c.first);
        EXPECT_EQ(s.range_last, c.last);
        EXPECT_EQ(s.line_group, c.group);
        EXPECT_EQ(s.frame_skips, c.skips);
        EXPECT_EQ(s.capture_times, c.capture_times);
        EXPECT_EQ(s.data_bytes, -1);
    }
}

TEST(CaptureSettingWidget, ApplyStaysDisabledUntilTheReconnectCompleted) {
    Dialog d;
    QAbstractButton* apply = d.button("apply_button_");
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    // Edits made while the reconnect is pending must not bring the button back.
    d.spin("line_group_spinbox_")->setValue(5);
    d.button("gd_button_")->click();
    EXPECT_FALSE(apply->isEnabled());

    d.widget.reconnectCompleted();
    // Completion alone does not enable the button; it only lets the next edit do so.
    EXPECT_FALSE(apply->isEnabled());
    // The value has to differ from the one in the box, because a spin box emits no valueChanged
    // when it is set to what it already holds.
    d.spin("frame_skips_spinbox_")->setValue(3);
    EXPECT_TRUE(apply->isEnabled());

    d.widget.setApplyEnabled(false);
    EXPECT_FALSE(apply->isEnabled());
    d.widget.setApplyEnabled(true);
    EXPECT_TRUE(apply->isEnabled());
}

// A range end the dialog moves by itself is told under the settings, never
// moved silently.
TEST(CaptureSettingWidget, RangeEndsAreClampedWhenAnEditEndsAndSaySo) {
    struct Case {
        bool loaded;
        int first, last;
        const char* finished;
        int expected_first, expected_last;
        const char* note;  // empty: none shown
    };
    // The end that was edited stays and the other one gives way. With 500 and 300, finishing the
    // first box moves the last to 500; with 200 and 100, finishing the last box moves the first to
    // 100. The sensor's limit is applied before that: for 800 and 900 the last becomes 725, the
    // first is then above it and follows, and the note tells of the first step.
    const Case cases[] = {
        {false, 0, 900, "range_last_spinbox_", 0, 900, ""},  // no parameters: no limit
        {true, 44, 900, "range_last_spinbox_", 44, 725,
         "The last step was moved to 725, the sensor's last step."},
        {true, 500, 300, "range_first_spinbox_", 500, 500, "The last step was moved to 500"},
        {true, 200, 100, "range_last_spinbox_", 100, 100, "The first step was moved to 100"},
        // clamped, then below the first
        {true, 800, 900, "range_last_spinbox_", 725, 725, "The first step was moved to 725"},
        {false, 300, 200, "range_last_spinbox_", 200, 200, "The first step was moved to 200"},
        {true, 100, 200, "range_last_spinbox_", 100, 200, ""},
    };
    for (const Case& c : cases) {
        Dialog d;
        // A child counts as visible only while its window is shown, so without this the note check
        // could never see a note.
        d.widget.show();
        // Loading comes before the values are set, because it writes the sensor's own range into
        // both boxes.
        if (c.loaded) {
            d.connectAndLoad();
        }
        const bool first_edited = std::string(c.finished) == "range_first_spinbox_";
        d.spin("range_first_spinbox_")->setValue(c.first);
        d.spin("range_last_spinbox_")->setValue(c.last);
        // Ends the edit on the box the row names, with the value already given to it, so the row
        // also decides which end counts as the user's.
        d.finish(c.finished, first_edited ? c.first : c.last);
        EXPECT_EQ(d.spin("range_first_spinbox_")->value(), c.expected_first)
            << c.first << "-" << c.last;
        EXPECT_EQ(d.spin("range_last_spinbox_")->value(), c.expected_last)
            << c.first << "-" << c.last;
        QLabel* note = d.child<QLabel>("note_label_");
        EXPECT_EQ(note->isVisible(), *c.note != '\0') << c.first << "-" << c.last;
        EXPECT_TRUE(note->text().contains(c.note))
            << c.first << "-" << c.last << ": " << note->text().toStdString();
    }
}

// Apply while disconnected changes nothing on screen: the dialog says when
// the settings will count. Every radio button says what it chooses.
TEST(CaptureSettingWidget, ApplyWhileDisconnectedSaysWhenTheSettingsCount) {
    Dialog d;
    d.widget.show();
    QLabel* note = d.child<QLabel>("note_label_");
    EXPECT_FALSE(note->isVisible());
    d.button("apply_button_")->click();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Not connected: these settings are used at the next connect.");
    d.connectAndLoad();
    // Both the completed reconnect and the edit below are needed to enable apply again; otherwise
    // the second click would be ignored and the old note would stay.
    d.widget.reconnectCompleted();
    d.spin("frame_skips_spinbox_")->setValue(1);
    d.button("apply_button_")->click();
    EXPECT_FALSE(note->isVisible());
    for (const QRadioButton* radio : d.widget.findChildren<QRadioButton*>()) {
        EXPECT_FALSE(radio->text().isEmpty()) << radio->objectName().toStdString();
    }
}

// In the dialog as it opens, the preview has room for its circle and its
// labels in the font they are painted in, and the two labels stay apart.
TEST(CaptureSettingWidget, PreviewIsLargeEnoughForItsLabels) {
    Dialog d;
    QFont font = d.widget.font();
    // The font is set before the dialog is shown, so that the layout is measured with the larger
    // text.
    font.setPointSize(12);  // the window's
    d.widget.setFont(font);
    d.widget.show();
    // Until the load the preview has no sensor parameters to draw from.
    d.connectAndLoad();
    // The geometry is read only after the window is really up, since sizes are not final before
    // the layout has run.
    ASSERT_TRUE(pyxtest::showAndWait(d.widget));
    auto* preview = d.widget.findChild<RangeViewWidget*>();
    ASSERT_NE(preview, nullptr);
    const RangeViewWidget::Geometry g = preview->previewGeometry();
    EXPECT_GE(g.r, RangeViewWidget::kMinRadius);
    const QFontMetrics metrics(preview->font());
    // Measures the label's full text, unit included, in the preview's own font, which need not be
    // the dialog's.
    EXPECT_GE(g.label1.width(), metrics.horizontalAdvance(QString("%1[deg]").arg(g.label1_deg)));
    EXPECT_GE(g.label2.width(), metrics.horizontalAdvance(QString("%1[deg]").arg(g.label2_deg)));
    EXPECT_FALSE(g.label1.intersects(g.label2));
    EXPECT_TRUE(preview->rect().contains(g.label1));
    EXPECT_TRUE(preview->rect().contains(g.label2));
}

TEST(CaptureSettingWidget, ModeButtonsEnableTheContinuousSettings) {
    Dialog d;
    // capture_times_spinbox_ is left out because it needs two things: a continuous mode and
    // n_times_button_ checked. It is checked separately through times.
    const char* continuous_only[] = {"frame_skips_label_", "frame_skips_spinbox_",
                                     "capture_times_label_", "infinity_times_button_",
                                     "n_times_button_"};
    auto expectContinuous = [&](bool on) {
        for (const char* name : continuous_only) {
            EXPECT_EQ(d.child<QWidget>(name)->isEnabled(), on) << name;
        }
    };
    QSpinBox* times = d.spin("capture_times_spinbox_");

    d.button("gd_button_")->click();
    expectContinuous(false);
    EXPECT_FALSE(times->isEnabled());

    d.button("md_button_")->click();
    expectContinuous(true);
    EXPECT_FALSE(times->isEnabled());  // "Continuous" is checked

    d.button("n_times_button_")->click();
    EXPECT_TRUE(times->isEnabled());
    d.button("gd_button_")->click();
    EXPECT_FALSE(times->isEnabled());
    // The choice of n_times_button_ outlasts the visit to single scans, so going back enables the
    // box without another click.
    d.button("md_button_")->click();
    EXPECT_TRUE(times->isEnabled());
    d.button("infinity_times_button_")->click();
    EXPECT_FALSE(times->isEnabled());
}

TEST(CaptureSettingWidget, IntensityModeLeavesOnlyTheIntensityButton) {
    Dialog d;
    d.widget.setIntensityMode();
    EXPECT_FALSE(d.button("intensity_button_")->isHidden());
    EXPECT_TRUE(d.button("intensity_button_")->isChecked());
    EXPECT_TRUE(d.button("gd_button_")->isHidden());
    EXPECT_TRUE(d.button("md_button_")->isHidden());
    // Intensity counts as a continuous mode, so the frame skips stay available.
    EXPECT_TRUE(d.spin("frame_skips_spinbox_")->isEnabled());

    d.button("apply_button_")->click();
    ASSERT_EQ(d.settings.size(), 1u);
    EXPECT_EQ(d.settings[0].type, vlo::TypeME);

    d.widget.selectMode(5);  // no such button: nothing changes
    EXPECT_TRUE(d.button("intensity_button_")->isChecked());
}

TEST(CaptureSettingWidget, LoadReadsTheConnectedSensorAndDrivesThePreview) {
    Dialog d;
    auto* preview = d.widget.findChild<RangeViewWidget*>();
    ASSERT_NE(preview, nullptr);

    // Called directly because a click on the disabled button would never reach it; this shows that
    // the method itself does nothing without a connection.
    d.widget.loadPressed();  // not connected: nothing
    EXPECT_EQ(d.spin("range_last_spinbox_")->value(), 0);
    EXPECT_TRUE(d.ranges.empty());
    EXPECT_FALSE(preview->hasParameter());

    d.widget.connectDevice();
    EXPECT_TRUE(d.button("load_button_")->isEnabled());
    const vlo::SensorParameter p = d.sensor.parameter();
    d.widget.setSensor(&p);
    // Drops anything reported so far, so that the entries checked below can only come from the
    // load.
    d.ranges.clear();
    d.button("load_button_")->click();
    EXPECT_EQ(d.spin("range_first_spinbox_")->value(), 44);
    EXPECT_EQ(d.spin("range_last_spinbox_")->value(), 725);
    ASSERT_FALSE(d.ranges.empty());
    // Only the last report is compared: the load fills two boxes, and a range with just one of
    // them changed may be reported on the way.
    EXPECT_EQ(d.ranges.back(), std::make_pair(44, 725));
    EXPECT_TRUE(preview->hasParameter());
    EXPECT_EQ(preview->firstIndex(), 44);
    EXPECT_EQ(preview->lastIndex(), 725);

    // No Return is needed here: the preview and rangeChanged follow each change of value, while
    // the clamping waits for the end of the edit.
    d.spin("range_first_spinbox_")->setValue(100);  // the preview follows the boxes
    EXPECT_EQ(preview->firstIndex(), 100);
    EXPECT_EQ(d.ranges.back(), std::make_pair(100, 725));

    d.widget.disconnectDevice();
    EXPECT_FALSE(d.button("load_button_")->isEnabled());
}

TEST(CaptureSettingWidget, ClosingReportsAndCtrlQAsksToQuit) {
    Dialog d;
    d.widget.show();
    d.button("cancel_button_")->click();
    EXPECT_FALSE(d.widget.isVisible());
    // The cancel click closed the dialog, so it is shown again for Ctrl+W to have a window to
    // close.
    d.widget.show();
    EXPECT_EQ(pyxtest::fireShortcuts(d.widget, {QKeySequence("Ctrl+W"), QKeySequence("Ctrl+Q")}),
              2);
    std::vector<std::string> expected = {"close CaptureSettingWidget", "close CaptureSettingWidget",
                                         "quit"};
    // Sorting makes the check independent of the order in which the two shortcuts fire. The
    // expected list is written in sorted order, and it allows exactly two close reports, one for
    // cancel and one for Ctrl+W.
    std::sort(d.events.begin(), d.events.end());
    EXPECT_EQ(d.events, expected);
}

}  // namespace
