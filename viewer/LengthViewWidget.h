#ifndef PYX_VIEWER_LENGTH_VIEW_WIDGET_H
#define PYX_VIEWER_LENGTH_VIEW_WIDGET_H

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui_LengthViewWidget.h"

// The "Measured Data" window: distance and intensity per step of one scan, a
// snapshot that changes only when new values are handed over. Row i is step
// i. Selecting cells asks the scan view for lines along the selected steps.
class LengthViewWidget : public QWidget, private Ui::LengthViewWidgetForm {
    Q_OBJECT

public:
    explicit LengthViewWidget(QWidget* parent = nullptr);
    ~LengthViewWidget() override;

    // Distances below min_distance [mm] are shown in red; equal is normal.
    void setMinDistance(long min_distance);
    // Fill column 0 (distances [mm]) or 1 (intensities) from row 0 on. A
    // longer vector adds rows, a shorter one leaves the rows beyond it as
    // they were; an empty one changes nothing.
    void setLength(const std::vector<long>& ranges);
    void setIntensity(const std::vector<long>& intensities);

    // Writes the table as CSV: one line "row,distance,[intensity,]" per row,
    // no header. The file is replaced only when everything was written, so a
    // failed save leaves an existing file as it was. Returns false on any
    // failure, with the reason in *reason when reason is not null.
    bool saveCsv(const QString& path, QString* reason = nullptr) const;
    // saveCsv(), then the outcome in the window under the table: where the
    // file went, or why it could not be saved.
    bool saveTo(const QString& path);
    // The outcome of the last save shown; empty before the first.
    QString saveMessage() const;

signals:
    void lengthViewRequest();
    // Rows of the selected cells, in selection order: a row with both cells
    // selected appears twice; empty when nothing is selected.
    void drawLineRequest(const std::vector<int>& indexes);
    void widgetClose(const std::string& widget_name);  // "LengthViewWidget"
    void quit();                                       // Ctrl+Q

public slots:
    void updatePressed();
    // Asks for a file name, then saveTo(); nothing when cancelled.
    void savePressed();
    void quitPressed();
    void itemSelectionChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
