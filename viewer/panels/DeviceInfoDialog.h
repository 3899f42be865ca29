#ifndef PYX_VIEWER_DEVICE_INFO_DIALOG_H
#define PYX_VIEWER_DEVICE_INFO_DIALOG_H

#include <QDialog>
#include <QString>

#include "session/SensorReports.h"

class QPlainTextEdit;
class QPushButton;

// "Sensor Information": the sensor's version lines (VV) and parameters (PP)
// as plain text, selectable, with a button that copies all of it. Not
// modal; the window fills it from the sensor worker's report.
//
// GUI thread only.
class DeviceInfoDialog : public QDialog {
    Q_OBJECT

public:
    explicit DeviceInfoDialog(QWidget* parent = nullptr);
    ~DeviceInfoDialog() override;

    // "Reading the sensor…" until the report comes.
    void showReading();
    void setReport(const DeviceReport& report);
    // The text shown.
    QString text() const;
    // The text of a report, as shown.
    static QString reportText(const DeviceReport& report);

public slots:
    // Puts the whole text on the clipboard.
    void copyText();

private:
    QPlainTextEdit* text_;
    QPushButton* copy_;
};

#endif
