#ifndef PYX_VIEWER_LENGTH_VIEW_WIDGET_H
#define PYX_VIEWER_LENGTH_VIEW_WIDGET_H

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "panels/ScanStatistics.h"

// The "Measured Data" window: distance and intensity per step of one scan, a
// snapshot that changes only when new values are handed over. Row i is step
// i. Selecting cells asks the scan view for lines along the selected steps.
//
// Beyond the two columns of distance and intensity the table has the step's
// angle (shown first) and, while "Statistics over" is checked, the per-step
// statistics of the last 10, 100 or 1000 scans (ScanStatistics): mean,
// standard deviation, minimum, maximum and the share of valid readings. The
// "Live" check box asks the window to hand over every scan; the window
// reads isLive() for each.
//
// The form (LengthViewWidget.ui) is the window's own: its controls are
// reached by their object names.
class LengthViewWidget : public QWidget {
    Q_OBJECT

public:
    // Logical columns; the angle column is moved to the front of the view.
    enum Column {
        kDistanceColumn = 0,
        kIntensityColumn,
        kAngleColumn,
        kMeanColumn,
        kStdColumn,
        kMinColumn,
        kMaxColumn,
        kValidColumn,
        kColumnCount
    };
    // The header of the statistics CSV.
    static constexpr const char* kStatisticsHeader = "step,angle,mean,std,min,max,valid";

    explicit LengthViewWidget(QWidget* parent = nullptr);
    ~LengthViewWidget() override;

    // Distances below min_distance [mm] are shown in red; equal is normal.
    void setMinDistance(long min_distance);
    // The steps the sensor measures: rows outside first..last (the capture
    // delivers 0 there) show no distance, in grey, rather than a red 0. The
    // CSV writes them as 0, as ever. first > last (the default): every row
    // is measured.
    void setMeasuringArea(int first, int last);
    // Fill column 0 (distances [mm]) or 1 (intensities) from row 0 on. A
    // longer vector adds rows, a shorter one leaves the rows beyond it as
    // they were; an empty one changes nothing.
    void setLength(const std::vector<long>& ranges);
    void setIntensity(const std::vector<long>& intensities);
    // The angle column [degrees], as setLength().
    void setAngles(const std::vector<double>& degrees);
    // The statistics columns, one Step per row from row 0 (rows beyond keep
    // theirs); kept for the statistics CSV.
    void setStatistics(const std::vector<ScanStatistics::Step>& steps);

    bool isLive() const;
    void setLive(bool live);
    // The statistics columns are shown (and saved with the table).
    bool statisticsShown() const;
    void setStatisticsShown(bool shown);
    // The number of scans chosen for the statistics: 10, 100 or 1000.
    int statisticsWindow() const;
    // Chooses the entry of scans (10, 100 or 1000; anything else: 100).
    void setStatisticsWindow(int scans);

    // Writes the table as CSV: one line "row,distance,[intensity,]" per row,
    // no header. The file is replaced only when everything was written, so a
    // failed save leaves an existing file as it was. Returns false on any
    // failure, with the reason in *reason when reason is not null.
    bool saveCsv(const QString& path, QString* reason = nullptr) const;
    // Writes the statistics as CSV: the header kStatisticsHeader, then one
    // line per step of the last setStatistics(): step, angle [degrees, 3
    // decimals; empty when not known], mean and std [mm, 3 decimals], min
    // and max [mm], the share of valid readings (0..1, 3 decimals). Mean,
    // std, min and max are empty for a step without a valid reading. As
    // saveCsv(), only a complete file replaces an existing one.
    bool saveStatisticsCsv(const QString& path, QString* reason = nullptr) const;
    // Where the statistics go with a table saved to path: the same folder
    // and suffix, "_statistics" after the base name
    // ("length_data.csv" -> "length_data_statistics.csv").
    static QString statisticsPathFor(const QString& path);
    // saveCsv() and, while the statistics are shown and there are some,
    // saveStatisticsCsv() to statisticsPathFor(path); then the outcome in the
    // window under the table: where the files went, or why one could not be
    // saved.
    bool saveTo(const QString& path);
    // The outcome of the last save shown; empty before the first.
    QString saveMessage() const;

signals:
    void lengthViewRequest();
    // Rows of the selected distance and intensity cells, in selection
    // order: a row with both cells selected appears twice; then, once each,
    // the rows of which only other cells (angle, statistics) are selected.
    // Empty when nothing is selected.
    void drawLineRequest(const std::vector<int>& indexes);
    void widgetClose(const std::string& widget_name);  // "LengthViewWidget"
    void quit();                                       // Ctrl+Q
    // The user chose another number of scans for the statistics.
    void statisticsWindowChanged(int scans);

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
