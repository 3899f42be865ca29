#include "ConnectWidget.h"

#include "ViewerResources.h"

struct ConnectWidget::pImpl {
    ConnectWidget* widget_;
};

ConnectWidget::ConnectWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(pImpl{this})) {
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
        device_combobox_->addItem(QString::fromLocal8Bit(device.c_str()));
    }
}

void ConnectWidget::rescanPressed() {
    rescan();
}

void ConnectWidget::connectPressed(bool checked) {
    if (checked) {
        const QByteArray device = device_combobox_->currentText().toLocal8Bit();
        if (connectDevice(device.constData())) {
            device_combobox_->setEnabled(false);
            rescan_button_->setEnabled(false);
            connect_button_->setChecked(true);
            connect_button_->setText(tr("Disconnect"));
        } else {
            connect_button_->setChecked(false);
        }
    } else {
        disconnectDevice();
        device_combobox_->setEnabled(true);
        rescan_button_->setEnabled(true);
        connect_button_->setText(tr("Connect"));
    }
}
