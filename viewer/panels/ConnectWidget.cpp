/*
 * Runs the connection bar as a three-state machine. pImpl::show() is the one place that changes
 * state_; it sets the controls to match and then emits stateChanged(). A click on the toggle
 * enters Connecting and hands the typed or chosen text to the subclass's connectDevice(), whose
 * outcome comes back through connectFinished(). Disconnecting and connectionLost() go straight to
 * Disconnected.
 */
#include "panels/ConnectWidget.h"

#include "ViewerResources.h"
#include "ui_ConnectWidget.h"

struct ConnectWidget::pImpl {
    ConnectWidget* widget_;
    Ui::ConnectWidgetForm ui_;
    State state_ = Disconnected;
    // The button had the keyboard focus when the connect began: disabling
    // it moved the focus away, and it gets it back at the outcome, so that
    // Space toggles it again.
    bool button_had_focus_ = false;

    explicit pImpl(ConnectWidget* widget) : widget_(widget) {}

    void show(State state) {
        if (state == Connecting) {
            button_had_focus_ = widget_->focusWidget() == ui_.connect_button_;
        }
        // Compared before state_ is overwritten: only the step out of Connecting may give the
        // focus back.
        const bool refocus = state_ == Connecting && state != Connecting && button_had_focus_;
        state_ = state;
        ui_.device_combobox_->setEnabled(state == Disconnected);
        ui_.rescan_button_->setEnabled(state == Disconnected);
        ui_.connect_button_->setEnabled(state != Connecting);
        // setChecked() emits toggled(), not clicked(), so this does not run connectPressed()
        // again.
        ui_.connect_button_->setChecked(state != Disconnected);
        switch (state) {
            case Disconnected:
                ui_.connect_button_->setText(ConnectWidget::tr("Connect"));
                break;
            case Connecting:
                ui_.connect_button_->setText(ConnectWidget::tr("Connecting…"));
                break;
            case Connected:
                ui_.connect_button_->setText(ConnectWidget::tr("Disconnect"));
                break;
        }
        // Has to follow setEnabled() above: a disabled button cannot take the focus.
        if (refocus) {
            ui_.connect_button_->setFocus();
        }
        emit widget_->stateChanged(state);
    }
};

ConnectWidget::ConnectWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this)) {
    Ui::ConnectWidgetForm& ui = pimpl->ui_;
    initViewerResources();
    ui.setupUi(this);
    ui.device_combobox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A typed path is what connect receives; it must not join the list.
    ui.device_combobox_->setInsertPolicy(QComboBox::NoInsert);

    connect(ui.rescan_button_, &QToolButton::clicked, this, &ConnectWidget::rescanPressed);
    connect(ui.connect_button_, &QPushButton::clicked, this, &ConnectWidget::connectPressed);
}

ConnectWidget::~ConnectWidget() = default;

void ConnectWidget::setDevices(const std::vector<std::string>& devices) {
    pimpl->ui_.device_combobox_->clear();
    for (const std::string& device : devices) {
        pimpl->ui_.device_combobox_->addItem(QString::fromLocal8Bit(device.c_str()));
    }
}

ConnectWidget::State ConnectWidget::state() const {
    return pimpl->state_;
}

void ConnectWidget::rescanPressed() {
    rescan();
}

void ConnectWidget::connectPressed(bool checked) {
    if (checked) {
        // Held in a local because connectDevice() gets a pointer into it, which is valid only
        // until this function returns; a background open needs its own copy.
        const QByteArray device = pimpl->ui_.device_combobox_->currentText().toLocal8Bit();
        // Connecting is entered first: connectFinished() ignores an outcome that arrives in
        // another state, even one reported from inside connectDevice().
        pimpl->show(Connecting);
        connectDevice(device.constData());
    } else {
        disconnectDevice();
        pimpl->show(Disconnected);
    }
}

void ConnectWidget::connectFinished(bool ok) {
    // An outcome that arrives late, say after connectionLost() already returned the bar to
    // Disconnected, changes nothing.
    if (pimpl->state_ == Connecting) {
        pimpl->show(ok ? Connected : Disconnected);
    }
}

void ConnectWidget::connectionLost() {
    pimpl->show(Disconnected);
}

QComboBox* ConnectWidget::deviceList() const {
    return pimpl->ui_.device_combobox_;
}

QToolButton* ConnectWidget::rescanButton() const {
    return pimpl->ui_.rescan_button_;
}

QPushButton* ConnectWidget::connectButton() const {
    return pimpl->ui_.connect_button_;
}
