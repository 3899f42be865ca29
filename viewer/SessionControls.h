#ifndef PYX_VIEWER_SESSION_CONTROLS_H
#define PYX_VIEWER_SESSION_CONTROLS_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "scan/Scan.h"

class QAction;
class QComboBox;
class QMainWindow;
class QMenu;
class QStatusBar;
class QToolBar;
class PyxDrawWidget;
class SensorSession;
class SensorStatusEntry;

// The window's side of the sensor session (SensorSession.h): File > "Add
// sensor..." (also on the toolbar) asks for a port and adds a sensor; each
// sensor gets an entry in the status line while there are several
// (SensorStatusEntry.h; the first sensor's status stays the window's own
// status text, its entry names it); the pose dialog from an entry's menu; a
// selector on the toolbar ("Table:") that picks the sensor
// the data table and the per-step statistics show, there while there are
// several; and the further sensors drawn in the scan view
// (PyxDrawWidget::setOtherSensor()) at their poses, the first sensor at its
// pose (PyxDrawWidget::setSensorPose()).
//
// GUI thread only.
class SessionControls : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The view holds its picture (Freeze): further sensors' scans are
        // not drawn. May be null: never frozen.
        std::function<bool()> frozen;
        // A scan of the selected sensor when it is a further one: for the
        // data table and the statistics. Never null.
        std::function<void(const vlo::ScanPtr&)> selected_scan;
        // The selection changed: the table and the statistics start afresh.
        // Never null.
        std::function<void()> selection_changed;
        // A further sensor was added while the first's serial number is not
        // known: the window reads it. May be null.
        std::function<void()> first_serial_wanted;
        // Why no sensor can be added now (a replay runs); empty: it can.
        // May be null: always.
        std::function<QString()> add_refused;
        // The ports the dialog offers (the connection bar's list). May be
        // null: none, the user types one.
        std::function<QStringList()> ports;
    };

    // Nothing is owned but what it makes (the entries, the selector and the
    // action are the window's children); every pointer must not be null and
    // must outlive it.
    // The "Add sensor..." entry goes into file_menu before before (null: at
    // the end) and onto toolbar after after (null: at the end).
    SessionControls(QMainWindow* window, SensorSession* session, PyxDrawWidget* view,
                    QMenu* file_menu, QAction* before, QToolBar* toolbar, QAction* after,
                    Hooks hooks);

    // Adds a sensor on device (what the dialog does once a port is chosen);
    // refused (with the reason in the window's status bar) while
    // add_refused says so.
    void addSensor(const QString& device);
    // Opens the pose dialog of the sensor at index; returns at once. The
    // dialog is the window's child named "sensor_pose_dialog_".
    void editPose(int index);
    QAction* addAction() const { return add_; }
    QComboBox* selector() const { return selector_; }
    // The status entries, one per sensor (empty with one sensor).
    std::vector<SensorStatusEntry*> entries() const;

private:
    void askForPort();
    void sensorAdded(int index);
    void sensorRemoved(int index);
    void sensorChanged(int index);
    void scanArrived(int index, const vlo::ScanPtr& scan);
    // A further sensor's entry shows its status text (the first's, its name).
    void refreshText(int index);
    void drawSensor(int index, bool redraw);
    void scheduleRedraw();
    // A frame went to the screen: it shows the sensors as they are now.
    void frameShown();
    void refreshEntries();
    void refreshSelector();

    QMainWindow* window_;
    SensorSession* session_;
    PyxDrawWidget* view_;
    QStatusBar* status_bar_;
    Hooks hooks_;
    QAction* add_ = nullptr;
    QAction* selector_action_ = nullptr;
    QAction* selector_label_ = nullptr;
    QComboBox* selector_ = nullptr;
    // One per sensor, in the session's order, while it holds several.
    std::vector<SensorStatusEntry*> entries_;
    // A further sensor changed since the last frame shown.
    bool dirty_ = false;
    QTimer redraw_timer_;
    QElapsedTimer since_frame_;  // since the last frame shown
};

#endif
