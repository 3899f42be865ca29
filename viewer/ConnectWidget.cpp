/*
 * Runs a connection bar with three states, in which one checkable button both starts and ends a
 * connection. A press passes the device name to connectDevice(), and the outcome comes back
 * through connectFinished(); connectionLost() returns to Disconnected from any state. State
 * changes go through pImpl::show(), which sets the controls to match.
 */
#include "ConnectWidget.h"

#include "ViewerResources.h"

struct ConnectWidget::pImpl {
    ConnectWidget* widget_;
    State state_ = Disconnected;
    // The button had the keyboard focus when the connect began: disabling
    // it moved the focus away, and it gets it back at the outcome, so that
    // Space toggles it again.
    bool button_had_focus_ = false;

    void show(State state) {
        ConnectWidget& w = *widget_;
        if (state == Connecting) {
            button_had_focus_ = w.focusWidget() == w.connect_button_;
        }
        // Worked out before state_ is overwritten, since it depends on the state being left.
        const bool refocus = state_ == Connecting && state != Connecting && button_had_focus_;
        state_ = state;
        w.device_combobox_->setEnabled(state == Disconnected);
        w.rescan_button_->setEnabled(state == Disconnected);
        w.connect_button_->setEnabled(state != Connecting);
        // setChecked() does not emit clicked, so this cannot start connectPressed() again; it also
        // releases the button after a failed connect.
        w.connect_button_->setChecked(state != Disconnected);
        switch (state) {
            case Disconnected:
                w.connect_button_->setText(ConnectWidget::tr("Connect"));
                break;
            case Connecting:
                w.connect_button_->setText(ConnectWidget::tr("Connecting…"));
                break;
            case Connected:
                w.connect_button_->setText(ConnectWidget::tr("Disconnect"));
                break;
        }
        if (refocus) {
            w.connect_button_->setFocus();
        }
    }
};

ConnectWidget::ConnectWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(pImpl{this, Disconnected, false})) {
    initViewerResources();
    setupUi(this);
    device_combobox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A typed path is what connect receives; it must not join the list.
    device_combobox_->setInsertPolicy(QComboBox::NoInsert);

    connect(rescan_button_, &QToolButton::clicked, this, &ConnectWidget::rescanPressed);
    connect(connect_button_, &QPushButton::clicked, this, &ConnectWidget::connectPressed);
}

ConnectWidget::~ConnectWidget() = default;

void ConnectWidget::setDevices(const std::vector<std::string>& devices) {
    device_combobox_->clear();
    for (const std::string& device : devices) {
        // Decoded from the local encoding, the reverse of the conversion in connectPressed().
        device_combobox_->addItem(QString::fromLocal8Bit(device.c_str()));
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
        const QByteArray device = device_combobox_->currentText().toLocal8Bit();
        // Comes before connectDevice() because the outcome may arrive during that call, and
        // connectFinished() ignores it in any state but Connecting.
        pimpl->show(Connecting);
        connectDevice(device.constData());
    } else {
        disconnectDevice();
        pimpl->show(Disconnected);
    }
}

void ConnectWidget::connectFinished(bool ok) {
    // Drops an outcome that arrives late, for instance after connectionLost().
    if (pimpl->state_ == Connecting) {
        pimpl->show(ok ? Connected : Disconnected);
    }
}

void ConnectWidget::connectionLost() {
    pimpl->show(Disconnected);
}
