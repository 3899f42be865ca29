/*
 * Asks for two names in a form and lets OK be pressed depending on both. Each edit of either field
 * runs the same check, which reads the fields through topic() and frameId(), the accessors the
 * caller uses for the result.
 */
#include "panels/Ros2PublishDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Ros2PublishDialog::Ros2PublishDialog(const QString& topic, const QString& frame_id, QWidget* parent)
    : QDialog(parent),
      topic_(new QLineEdit(topic, this)),
      frame_id_(new QLineEdit(frame_id, this)) {
    setWindowTitle(tr("ROS 2 publishing"));
    setObjectName(QStringLiteral("ros2_publish_dialog_"));
    topic_->setObjectName(QStringLiteral("ros2_publish_topic_"));
    frame_id_->setObjectName(QStringLiteral("ros2_publish_frame_"));
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Topic:"), topic_);
    form->addRow(tr("&Frame id:"), frame_id_);
    auto* note = new QLabel(
        tr("sensor_msgs/msg/LaserScan, sensor-data QoS, on the domain of ROS_DOMAIN_ID."), this);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The accessors trim, so a field of blanks counts as empty and disables OK. The constructor's
    // parameter topic hides the method of that name, hence this->topic().
    const auto check = [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)
            ->setEnabled(!this->topic().isEmpty() && !frameId().isEmpty());
    };
    connect(topic_, &QLineEdit::textChanged, this, check);
    connect(frame_id_, &QLineEdit::textChanged, this, check);
    resize(380, sizeHint().height());
}

QString Ros2PublishDialog::topic() const {
    return topic_->text().trimmed();
}

QString Ros2PublishDialog::frameId() const {
    return frame_id_->text().trimmed();
}
