#ifndef PYX_VIEWER_CAPTURE_SETTING_WIDGET_H
#define PYX_VIEWER_CAPTURE_SETTING_WIDGET_H

#include <QWidget>
#include <memory>
#include <string>

#include "sensor/CaptureSettings.h"
#include "sensor/SensorParameter.h"

// The "Data Capture Settings" window: capture mode, step range, cluster
// count, frame skips and number of scans, with a preview of the range.
//
// Apply sends the settings as a CaptureSettings record (setCaptureSettings)
// followed by reconnectRequest(). After Apply, edits do not enable Apply
// again until reconnectCompleted() reports that the settings were used.
//
// The mode buttons' ids are the CaptureType values: TypeME 6 (intensity,
// shown only in intensity mode), TypeGD 2, TypeMD 4.
//
// The form (CaptureSettingWidget.ui) is the dialog's own: its controls are
// reached by their object names.
class CaptureSettingWidget : public QWidget {
    Q_OBJECT

public:
    // No sensor connected: nothing to load.
    explicit CaptureSettingWidget(QWidget* parent = nullptr);
    ~CaptureSettingWidget() override;

    // The connected sensor's parameters, as loadPressed() loads them; null:
    // no sensor is connected (copied: the caller keeps it).
    void setSensor(const vlo::SensorParameter* parameter);

    void setApplyEnabled(bool on);
    // Leaves intensity capture as the only selectable mode, checked.
    void setIntensityMode();
    // Clicks the mode button with that id, if there is one.
    void selectMode(int id);

signals:
    void setCaptureSettings(const vlo::CaptureSettings& settings);
    void reconnectRequest();
    void widgetClose(const std::string& widget_name);  // "CaptureSettingWidget"
    void quit();                                       // Ctrl+Q
    void rangeChanged(int first_index, int last_index);

public slots:
    void applyPressed();
    void firstFinished();
    void lastFinished();
    void isRangeChanged();
    void modeChanged(int type);
    void timesChanged();
    void quitPressed();
    void connectDevice();
    void disconnectDevice();
    void lineGroupsChanged();
    void frameSkipsChanged();
    void captureTimesChanged();
    // Reads the connected sensor's parameters and shows its full range;
    // nothing while the sensor is not connected.
    void loadPressed();
    void reconnectCompleted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
