/*
 * Lets the user edit the capture settings and hands them on by signals; the dialog itself never
 * talks to the sensor. Edits enable Apply, which sends the settings, asks for a reconnect and then
 * stays off until reconnectCompleted() reports back and another edit follows. setSensor() supplies
 * the sensor's parameters, but the form takes them over only when Load is pressed. Range ends are
 * corrected once an entry is finished, and a note tells the user what was moved.
 */
#include "panels/CaptureSettingWidget.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "WindowShortcuts.h"
#include "panels/RangeViewWidget.h"
#include "sensor/CaptureMode.h"
#include "sensor/SensorParameter.h"
#include "ui_CaptureSettingWidget.h"

struct CaptureSettingWidget::pImpl {
    CaptureSettingWidget* widget_;
    // The connected sensor's, for a load.
    bool has_sensor_ = false;
    // Set by setSensor() at any time; parameter_ below is the copy taken at the last Load, and it
    // is that copy which limits the range.
    vlo::SensorParameter sensor_;
    Ui::CaptureSettingWidgetForm ui_;
    // Its button ids are the capture types, so checkedId() is directly the type to apply.
    QButtonGroup mode_group_;
    QButtonGroup times_group_;
    vlo::SensorParameter parameter_;
    RangeViewWidget* range_view_;  // owned by the dialog as its child
    // Above the buttons: what the dialog did on its own (a range end moved)
    // or what Apply will do (nothing until a connect). Owned by the dialog.
    QLabel* note_ = nullptr;
    // Set while the last applied settings have been used: only then does an
    // edit enable Apply.
    bool reconnected_ = true;

    explicit pImpl(CaptureSettingWidget* widget)
        : widget_(widget), range_view_(new RangeViewWidget(widget)) {}

    // An empty text hides the note, so it takes no room. Needs note_, which the constructor makes
    // after setupUi().
    void tell(const QString& text) {
        note_->setText(text);
        note_->setVisible(!text.isEmpty());
    }

    // Only ever turns Apply on; turning it off is left to applyPressed() and setApplyEnabled().
    void enableApplyIfReconnected() {
        if (reconnected_) {
            ui_.apply_button_->setEnabled(true);
        }
    }
};

CaptureSettingWidget::CaptureSettingWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this)) {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    ui.setupUi(this);

    // Stays hidden until setIntensityMode() offers it.
    ui.intensity_button_->hide();
    ui.dummy_label_->hide();
    ui.preview_layout_->addWidget(pimpl->range_view_);
    pimpl->note_ = new QLabel(this);
    pimpl->note_->setObjectName(QStringLiteral("note_label_"));
    pimpl->note_->setWordWrap(true);
    pimpl->note_->hide();
    // Inserting at count() - 1 puts the note just before the layout's last item.
    ui.verticalLayout_4->insertWidget(ui.verticalLayout_4->count() - 1, pimpl->note_);

    pimpl->mode_group_.addButton(ui.intensity_button_, vlo::TypeME);
    pimpl->mode_group_.addButton(ui.gd_button_, vlo::TypeGD);
    pimpl->mode_group_.addButton(ui.md_button_, vlo::TypeMD);
    pimpl->times_group_.addButton(ui.infinity_times_button_);
    pimpl->times_group_.addButton(ui.n_times_button_);

    connect(ui.apply_button_, &QPushButton::clicked, this, &CaptureSettingWidget::applyPressed);
    // Cancel just closes: the edited values stay in the form and nothing is sent.
    connect(ui.cancel_button_, &QPushButton::clicked, this, &QWidget::close);
    connect(ui.load_button_, &QPushButton::clicked, this, &CaptureSettingWidget::loadPressed);
    connect(&pimpl->mode_group_, &QButtonGroup::idClicked, this,
            &CaptureSettingWidget::modeChanged);
    // editingFinished waits for Enter or the loss of focus. Correcting at each keystroke would act
    // on half-typed numbers: the "3" of a last step of 300 would already drag the first step down
    // to 3.
    connect(ui.range_first_spinbox_, &QSpinBox::editingFinished, this,
            &CaptureSettingWidget::firstFinished);
    connect(ui.range_last_spinbox_, &QSpinBox::editingFinished, this,
            &CaptureSettingWidget::lastFinished);
    connect(ui.range_first_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::isRangeChanged);
    connect(ui.range_last_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::isRangeChanged);
    connect(&pimpl->times_group_, &QButtonGroup::idClicked, this,
            &CaptureSettingWidget::timesChanged);
    connect(ui.line_group_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::lineGroupsChanged);
    connect(ui.frame_skips_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::frameSkipsChanged);
    connect(ui.capture_times_spinbox_, &QSpinBox::valueChanged, this,
            &CaptureSettingWidget::captureTimesChanged);

    addWindowShortcuts(this, [this] { quitPressed(); });

    // Has to follow the connects: these clicks run modeChanged() and timesChanged(), which bring
    // the dependent controls into their matching enabled state.
    selectMode(vlo::TypeMD);
    ui.infinity_times_button_->click();
}

// Defined here, where pImpl is complete, as the unique_ptr must be able to delete it.
CaptureSettingWidget::~CaptureSettingWidget() = default;

void CaptureSettingWidget::setApplyEnabled(bool on) {
    pimpl->ui_.apply_button_->setEnabled(on);
}

// The other two buttons are hidden after the intensity mode is selected, so the checked mode is
// one the user can see. Nothing here shows them again.
void CaptureSettingWidget::setIntensityMode() {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    ui.intensity_button_->show();
    selectMode(vlo::TypeME);
    ui.gd_button_->hide();
    ui.md_button_->hide();
}

// Clicks rather than sets the check mark, because the group emits idClicked, and so runs
// modeChanged(), for clicks only. An id without a button changes nothing.
void CaptureSettingWidget::selectMode(int id) {
    if (QAbstractButton* button = pimpl->mode_group_.button(id)) {
        button->click();
    }
}

void CaptureSettingWidget::applyPressed() {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    ui.apply_button_->setEnabled(false);
    // Cleared before the signals go out: a receiver may call reconnectCompleted() straight away,
    // and clearing the flag afterwards would lock Apply for good.
    pimpl->reconnected_ = false;

    vlo::CaptureSettings settings;
    settings.type = pimpl->mode_group_.checkedId();
    settings.range_first = ui.range_first_spinbox_->value();
    settings.range_last = ui.range_last_spinbox_->value();
    settings.line_group = ui.line_group_spinbox_->value();
    settings.frame_skips = ui.frame_skips_spinbox_->value();
    // 0 stands for no limit. Greyed-out controls are read as well, so their values go along in
    // every mode.
    settings.capture_times =
        ui.infinity_times_button_->isChecked() ? 0 : ui.capture_times_spinbox_->value();

    // Disconnected, the settings wait for the next connect: say so, since
    // nothing on screen changes now.
    const bool connected = pimpl->has_sensor_;
    pimpl->tell(connected ? QString()
                          : tr("Not connected: these settings are used at the next connect."));
    // The settings go first, so that the reconnect asked for next can already use them.
    emit setCaptureSettings(settings);
    emit reconnectRequest();
}

// The end just edited wins and the other follows: a first step of 500 with a last step of 300
// moves the last to 500. A range in order clears the note, whatever it said before.
void CaptureSettingWidget::firstFinished() {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    const int first = ui.range_first_spinbox_->value();
    if (ui.range_last_spinbox_->value() < first) {
        ui.range_last_spinbox_->setValue(first);
        pimpl->tell(
            tr("The last step was moved to %1: a range cannot end before it starts.").arg(first));
    } else {
        pimpl->tell(QString());
    }
}

// Caps the last step first, then pulls the first step down to the capped value. With a sensor's
// last step of 700, entries of 720 and 800 become 700 and 700, and the note gets both sentences.
void CaptureSettingWidget::lastFinished() {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    const vlo::SensorParameter& p = pimpl->parameter_;
    int last = ui.range_last_spinbox_->value();
    QString told;
    // Before a load the parameters say nothing about the sensor's range.
    if (p.last_step != p.first_step && last > p.last_step) {
        ui.range_last_spinbox_->setValue(p.last_step);
        last = p.last_step;
        told = tr("The last step was moved to %1, the sensor's last step.").arg(last);
    }
    if (last < ui.range_first_spinbox_->value()) {
        ui.range_first_spinbox_->setValue(last);
        told += (told.isEmpty() ? QString() : QStringLiteral(" ")) +
                tr("The first step was moved to %1: a range cannot start after it ends.").arg(last);
    }
    pimpl->tell(told);
}

// Runs for typing as well as for setValue() in this code. While an entry is unfinished, the pair
// sent out may have its first step above its last.
void CaptureSettingWidget::isRangeChanged() {
    emit rangeChanged(pimpl->ui_.range_first_spinbox_->value(),
                      pimpl->ui_.range_last_spinbox_->value());
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::modeChanged(int type) {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    const bool continuous = (type == vlo::TypeME || type == vlo::TypeMD);
    ui.frame_skips_label_->setEnabled(continuous);
    ui.frame_skips_spinbox_->setEnabled(continuous);
    ui.capture_times_label_->setEnabled(continuous);
    ui.infinity_times_button_->setEnabled(continuous);
    ui.n_times_button_->setEnabled(continuous);
    // Needs both a continuous mode and a limited count: with TypeGD it is off whichever of the two
    // buttons is checked.
    ui.capture_times_spinbox_->setEnabled(continuous && !ui.infinity_times_button_->isChecked());
    pimpl->enableApplyIfReconnected();
}

// Disabled buttons take no clicks, so this runs only in a mode that allows a count, and the spin
// box depends on the choice alone.
void CaptureSettingWidget::timesChanged() {
    Ui::CaptureSettingWidgetForm& ui = pimpl->ui_;
    ui.infinity_times_button_->setEnabled(true);
    ui.n_times_button_->setEnabled(true);
    ui.capture_times_spinbox_->setEnabled(!ui.infinity_times_button_->isChecked());
    pimpl->enableApplyIfReconnected();
}

void CaptureSettingWidget::quitPressed() {
    emit quit();
}

// Reached by Cancel, Ctrl+W and the window's own close; the signal goes out before the widget is
// hidden.
void CaptureSettingWidget::closeEvent(QCloseEvent* event) {
    emit widgetClose("CaptureSettingWidget");
    event->accept();
}

// Switches the Load button only; the parameters to load come separately through setSensor().
void CaptureSettingWidget::connectDevice() {
    pimpl->ui_.load_button_->setEnabled(true);
}

void CaptureSettingWidget::disconnectDevice() {
    pimpl->ui_.load_button_->setEnabled(false);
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

// Copies the parameters, so the caller's object need not live on; null means no sensor. The form
// and the limit in lastFinished() keep the last loaded values until the next Load.
void CaptureSettingWidget::setSensor(const vlo::SensorParameter* parameter) {
    pimpl->has_sensor_ = parameter != nullptr;
    pimpl->sensor_ = parameter ? *parameter : vlo::SensorParameter{};
}

void CaptureSettingWidget::loadPressed() {
    if (!pimpl->has_sensor_) {
        return;
    }
    pimpl->parameter_ = pimpl->sensor_;
    const vlo::SensorParameter& p = pimpl->parameter_;
    pimpl->range_view_->setParameter(p);
    pimpl->ui_.range_first_spinbox_->setValue(p.first_step);
    pimpl->ui_.range_last_spinbox_->setValue(p.last_step);
    // The spin boxes signal only when their value changes. Loading a range equal to the one shown
    // would otherwise tell the receivers nothing, though the parameters may be new.
    emit rangeChanged(p.first_step, p.last_step);
}

// Does not enable Apply by itself; the next edit does.
void CaptureSettingWidget::reconnectCompleted() {
    pimpl->reconnected_ = true;
}
