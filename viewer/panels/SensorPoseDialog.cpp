/*
 * Edits a sensor's name and its pose, given as two offsets and a yaw angle. The constructor fills
 * the fields from the values passed in, and pose() and name() read them back on request; the
 * dialog itself stores nothing, and the serial number only decides which note is shown.
 */
#include "panels/SensorPoseDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* spinBox(const char* name, double limit, const QString& suffix, double value,
                        QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // Range and decimals come before the value, because setValue() clamps and rounds to those in
    // force: with the default maximum of 99.99, an offset of 250 would be cut.
    box->setRange(-limit, limit);
    box->setDecimals(1);
    box->setSuffix(suffix);
    box->setValue(value);
    box->setAccelerated(true);
    return box;
}

}  // namespace

SensorPoseDialog::SensorPoseDialog(const QString& name, const QString& serial,
                                   const vlo::SensorPose& pose, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("sensor_pose_dialog_"));
    setWindowTitle(tr("Sensor %1").arg(name));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(name, this);
    name_->setObjectName(QStringLiteral("pose_name_"));
    form->addRow(tr("&Name:"), name_);
    x_ = spinBox("pose_x_", vlo::SensorPose::kMostOffsetMm, tr(" mm"), pose.xMm(), this);
    y_ = spinBox("pose_y_", vlo::SensorPose::kMostOffsetMm, tr(" mm"), pose.yMm(), this);
    yaw_ = spinBox("pose_yaw_", 180.0, tr(" \u00b0"), pose.yawDegrees(), this);
    // Stepping up past 180 goes on from -180, so the yaw can be turned without a stop.
    yaw_->setWrapping(true);
    form->addRow(tr("&X (forward):"), x_);
    form->addRow(tr("&Y (to the left):"), y_);
    form->addRow(tr("Ya&w (counter-clockwise):"), yaw_);
    layout->addLayout(form);
    auto* memory = new QLabel(
        serial.isEmpty()
            ? tr("The serial number is not read yet: the pose is kept for this session only.")
            : tr("Remembered for the sensor with serial number %1.").arg(serial),
        this);
    memory->setObjectName(QStringLiteral("pose_memory_"));
    memory->setWordWrap(true);
    layout->addWidget(memory);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

vlo::SensorPose SensorPoseDialog::pose() const {
    // Values come back as the boxes hold them, to one decimal, even if untouched: 12.34 returns as
    // 12.3.
    return vlo::SensorPose(x_->value(), y_->value(), yaw_->value());
}

QString SensorPoseDialog::name() const {
    // May be empty, since OK is not tied to the name.
    return name_->text().trimmed();
}
