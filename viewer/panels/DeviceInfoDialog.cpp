/*
 * Shows a sensor report as fixed-width, read-only text. reportText() turns a DeviceReport into the
 * whole string, and setReport() puts that into the text box in place of the message from
 * showReading(). The dialog keeps no other copy: text() and copyText() read the box, so the
 * clipboard gets what is displayed.
 */
#include "panels/DeviceInfoDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "connections/ConnectionUtils.h"

DeviceInfoDialog::DeviceInfoDialog(QWidget* parent)
    : QDialog(parent), text_(new QPlainTextEdit(this)), copy_(nullptr) {
    setObjectName(QStringLiteral("DeviceInfoDialog"));
    setWindowTitle(tr("Sensor Information"));
    setModal(false);
    resize(420, 360);
    text_->setObjectName(QStringLiteral("device_info_text_"));
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    copy_ = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    copy_->setObjectName(QStringLiteral("device_info_copy_button_"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    connect(copy_, &QPushButton::clicked, this, &DeviceInfoDialog::copyText);
    // The Close button has the reject role, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
}

DeviceInfoDialog::~DeviceInfoDialog() = default;

void DeviceInfoDialog::showReading() {
    text_->setPlainText(tr("Reading the sensor…"));
}

void DeviceInfoDialog::setReport(const DeviceReport& report) {
    text_->setPlainText(reportText(report));
}

QString DeviceInfoDialog::text() const {
    return text_->toPlainText();
}

QString DeviceInfoDialog::reportText(const DeviceReport& report) {
    QString text = tr("Version (VV):\n");
    // With no version lines, version_failure takes their place under the heading.
    if (report.version_lines.isEmpty()) {
        text += QStringLiteral("  ") + report.version_failure + QLatin1Char('\n');
    }
    for (const QString& line : report.version_lines) {
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
    const vlo::SensorParameter& p = report.parameter;
    // When the sensor is not connected the heading reads "Parameters (PP), as last read:", since
    // the values may be out of date.
    text += tr("\nParameters (PP)%1:\n").arg(report.connected ? QString() : tr(", as last read"));
    // Appends one indented line: field("first_step", 44) adds "  first_step: 44". The lambda holds
    // text by reference, so lines land in call order.
    const auto field = [&text](const char* name, long value) {
        text += QStringLiteral("  %1: %2\n").arg(QLatin1String(name)).arg(value);
    };
    text += QStringLiteral("  model: %1\n").arg(QString::fromStdString(vlo::printable(p.model)));
    field("min_distance [mm]", p.min_distance);
    field("max_distance [mm]", p.max_distance);
    field("steps_per_revolution", p.steps_per_revolution);
    field("first_step", p.first_step);
    field("last_step", p.last_step);
    field("front_step", p.front_step);
    field("scan_rpm", p.scan_rpm);
    return text;
}

void DeviceInfoDialog::copyText() {
    QApplication::clipboard()->setText(text());
}
