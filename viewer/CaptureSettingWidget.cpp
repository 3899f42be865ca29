/*
 * Lets the user edit the scan range, mode and repeat settings and hands them over as one
 * vlo::CaptureSettings. Edits reach the slots through Qt signals, and each slot may enable Apply.
 * Apply sends the settings, asks for a reconnect and clears reconnected_, which keeps Apply off
 * until reconnectCompleted() has been called and another edit follows. Load copies the sensor's
 * parameters into the range boxes and the preview, and lastFinished() later uses them as a limit.
 */
#include "CaptureSettingWidget.h"

#include <QButtonGroup>
#include <QCloseEvent>

#include "RangeViewWidget.h"
#include "WindowShortcuts.h"
#include "sensor/CaptureMode.h"
#include "sensor/RangeSensor.h"
#include "sensor/SensorParameter.h"

struct CaptureSettingWidget::pImpl {
    CaptureSettingWidget* widget_;
    vlo::RangeSensor* sensor_;
    QButtonGroup mode_group_;
    QButtonGroup times_group_;
    vlo::SensorParameter parameter_;
    RangeViewWidget* range_view_;  // owned by the dialog as its child
    // Set while the last applied settings have been used: only then does an
    // edit enable Apply.
    bool reconnected_ = true;

    // Runs before setupUi(), so it must not touch the form's controls; the widget can already
    // serve as a parent.
    pImpl(CaptureSettingWidget* widget, vlo::RangeSensor* sensor)
        : widget_(widget), sensor_(sensor), range_view_(new RangeViewWidget(widget)) {}

    void enableApplyIfReconnected() {
        if (reconnected_) {
            widget_->apply_button_->setEnabled(true);
        }
    }
};

CaptureSettingWidget::CaptureSettingWidget(vlo::RangeSensor* sensor, QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this, sensor)) {
    setupUi(this);

    intensity_button_->hide();
    dummy_label_->hide();
    preview_layout_->addWidget(pimpl->range_view_);

    // The ids are the vlo capture types themselves, so checkedId() can go straight into the
    // settings and idClicked passes modeChanged() a type.
    pimpl->mode_group_.addButton(intensity_button_, vlo::TypeME);
    pimpl->mode_group_.addButton(gd_button_, vlo::TypeGD);
    pimpl->mode_group_.addButton(md_button_, vlo::TypeMD);
    // Added without ids, so Qt assigns its own; timesChanged() therefore looks at the buttons
    // instead of an id.
    pimpl->times_group_.addButton(infinity_times_button_);
    pimpl->times_group_.addButton(n_times_button_);

    connect(apply_button_, &QPushButton::clicked, this, &CaptureSettingWidget::applyPressed);
    connect(cancel_button_, &QPushButton::clicked, this, &QWidget::close);
    connect(load_button_, &QPushButton::clicked, this, &CaptureSettingWidget::loadPressed);
    connect(&pimpl->mode_group_, &QButtonGroup::idClicked, this,
            &CaptureSettingWidget::modeChanged);
    connect(range_first_spinbox_, &QSpinBox::editingFinished, this,
            &CaptureSettingWidget::firstFinished);
    connect(range_last_spinbox_, &QSpinBox::editingFinished, this,
            &CaptureSettingWidget::lastFinished);
    connect(range_first_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::isRangeChanged);
    connect(range_last_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::isRangeChanged);
    connect(&pimpl->times_group_, &QButtonGroup::idClicked, this,
            &CaptureSettingWidget::timesChanged);
    connect(line_group_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::lineGroupsChanged);
    connect(frame_skips_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::frameSkipsChanged);
    connect(capture_times_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::captureTimesChanged);

    addWindowShortcuts(this, [this] { quitPressed(); });

    // These clicks have to follow the connects: they run modeChanged() and timesChanged(), which
    // set the initial enabled states. As reconnected_ starts true, they also enable Apply.
    selectMode(vlo::TypeMD);
    infinity_times_button_->click();
}

CaptureSettingWidget::~CaptureSettingWidget() = default;

void CaptureSettingWidget::setApplyEnabled(bool on) {
    apply_button_->setEnabled(on);
}

// Leaves ME as the only visible mode; the other two buttons stay in the group but are hidden.
void CaptureSettingWidget::setIntensityMode() {
    intensity_button_->show();
    selectMode(vlo::TypeME);
    gd_button_->hide();
    md_button_->hide();
}

void CaptureSettingWidget::selectMode(int id) {
    if (QAbstractButton* button = pimpl->mode_group_.button(id)) {
        // click() makes the group emit idClicked, which setChecked() would not, so modeChanged()
        // runs as if the user had chosen the mode. An id without a button is ignored.
        button->click();
    }
}

void CaptureSettingWidget::applyPressed() {
    apply_button_->setEnabled(false);
    // Cleared before the signals go out: a directly connected receiver may call
    // reconnectCompleted() during the emit, and clearing the flag afterwards would undo that.
    pimpl->reconnected_ = false;

    vlo::CaptureSettings settings;
    settings.type = pimpl->mode_group_.checkedId();
    settings.range_first = range_first_spinbox_->value();
    settings.range_last = range_last_spinbox_->value();
    settings.line_group = line_group_spinbox_->value();
    settings.frame_skips = frame_skips_spinbox_->value();
    // 0 stands for capturing without end; the number in the box is ignored while the infinity
    // button is checked.
    settings.capture_times =
        infinity_times_button_->isChecked() ? 0 : capture_times_spinbox_->value();

    // Sent ahead of the reconnect request so that the new settings have been delivered when the
    // reconnect is asked for.
    emit setCaptureSettings(settings);
    emit reconnectRequest();
}

void CaptureSettingWidget::firstFinished() {
    // Waits for the end of the edit, as a number being typed passes through smaller values. The
    // box just edited wins: first 500 with last 300 moves last to 500.
    const int first = range_first_spinbox_->value();
    if (range_last_spinbox_->value() < first) {
        range_last_spinbox_->setValue(first);
    }
}

void CaptureSettingWidget::lastFinished() {
    const vlo::SensorParameter& p = pimpl->parameter_;
    int last = range_last_spinbox_->value();
    // Before a load the parameters say nothing about the sensor's range.
    if (p.last_step != p.first_step && last > p.last_step) {
        range_last_spinbox_->setValue(p.last_step);
        last = p.last_step;
    }
    if (last < range_first_spinbox_->value()) {
        range_first_spinbox_->setValue(last);
    }
}

void CaptureSettingWidget::isRangeChanged() {
    // Runs on each change of value, ahead of the corrections at the end of an edit, so a receiver
    // can briefly see first greater than last.
    emit rangeChanged(range_first_spinbox_->value(), range_last_spinbox_->value());
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::modeChanged(int type) {
    const bool continuous = (type == vlo::TypeME || type == vlo::TypeMD);
    frame_skips_label_->setEnabled(continuous);
    frame_skips_spinbox_->setEnabled(continuous);
    capture_times_label_->setEnabled(continuous);
    infinity_times_button_->setEnabled(continuous);
    n_times_button_->setEnabled(continuous);
    // The count needs both a continuous mode and the n-times choice; GD switches the whole group
    // off.
    capture_times_spinbox_->setEnabled(continuous && !infinity_times_button_->isChecked());
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::timesChanged() {
    infinity_times_button_->setEnabled(true);
    n_times_button_->setEnabled(true);
    capture_times_spinbox_->setEnabled(!infinity_times_button_->isChecked());
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::quitPressed() {
    emit quit();
}

void CaptureSettingWidget::closeEvent(QCloseEvent* event) {
    emit widgetClose("CaptureSettingWidget");
    event->accept();
}

void CaptureSettingWidget::connectDevice() {
    load_button_->setEnabled(true);
}

void CaptureSettingWidget::disconnectDevice() {
    load_button_->setEnabled(false);
}

void CaptureSettingWidget::lineGroupsChanged() {
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::frameSkipsChanged() {
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::captureTimesChanged() {
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::loadPressed() {
    // The sensor may be null or have dropped its connection while the button was still enabled.
    if (!pimpl->sensor_ || !pimpl->sensor_->isConnected()) {
        return;
    }
    pimpl->parameter_ = pimpl->sensor_->parameter();
    const vlo::SensorParameter& p = pimpl->parameter_;
    pimpl->range_view_->setParameter(p);
    range_first_spinbox_->setValue(p.first_step);
    range_last_spinbox_->setValue(p.last_step);
    // Emitted explicitly because setValue() signals nothing when the box already holds the value.
    emit rangeChanged(p.first_step, p.last_step);
}

void CaptureSettingWidget::reconnectCompleted() {
    // Does not enable Apply itself. Edits made between Apply and this call leave the button off;
    // the next one after it turns it on.
    pimpl->reconnected_ = true;
}
