/*
 * Keeps the window's controls in step with the session: the Add sensor action, the table's sensor
 * selector, one status bar entry per sensor and the further sensors' pictures in the view. User
 * actions go to the session, and its signals come back to the slots here, which update the
 * widgets. Sensor 0 is special throughout: its picture is not drawn by drawSensor() from the loops
 * here, and its entry shows only a name. Changes to the picture gather behind dirty_ and one
 * timer, which frameShown() resets.
 */
#include "SessionControls.h"

#include <QAction>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "panels/SensorPoseDialog.h"
#include "panels/SensorStatusEntry.h"
#include "session/SensorSession.h"
#include "session/SessionSensor.h"
#include "view/PyxDrawWidget.h"
#include "view/ScanViewWindow.h"

namespace {

// How long a refusal stays in the status bar's message area [ms].
constexpr int kMessageMsec = 8000;
// The shortest time between two frames for the further sensors [ms].
constexpr qint64 kFrameMsec = 25;

}  // namespace

SessionControls::SessionControls(QMainWindow* window, SensorSession* session, PyxDrawWidget* view,
                                 QMenu* file_menu, QAction* before, QToolBar* toolbar,
                                 QAction* after, Hooks hooks)
    : window_(window),
      session_(session),
      view_(view),
      status_bar_(window->statusBar()),
      hooks_(std::move(hooks)) {
    add_ = new QAction(tr("Add &sensor..."), window);
    add_->setObjectName(QStringLiteral("action_add_sensor_"));
    add_->setToolTip(tr("Add a further sensor on another port, drawn in the same frame"));
    connect(add_, &QAction::triggered, this, [this] { askForPort(); });
    file_menu->insertAction(before, add_);
    file_menu->insertSeparator(before);

    // Next to Add sensor: the end of a full toolbar is out of sight.
    auto* label = new QLabel(tr(" Table:"), toolbar);
    selector_ = new QComboBox(toolbar);
    selector_->setObjectName(QStringLiteral("sensor_selector_"));
    const QString tip = tr("The sensor the data table and the step statistics show");
    selector_->setToolTip(tip);
    label->setToolTip(tip);
    const QList<QAction*> actions = toolbar->actions();
    const int at = actions.indexOf(after);
    // The action that follows `after`, as Qt inserts before an action. It is null when `after`
    // comes last or is not in the toolbar, and the inserts then append. All three go before the
    // same action, so they stand in the order they are inserted.
    QAction* next = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
    toolbar->insertAction(next, add_);
    selector_label_ = toolbar->insertWidget(next, label);
    selector_action_ = toolbar->insertWidget(next, selector_);
    // A widget in a toolbar is shown and hidden through its action, not by its own setVisible();
    // refreshSelector() shows both once there is a second sensor.
    selector_label_->setVisible(false);
    selector_action_->setVisible(false);
    // activated() is sent only for the user's choice. The setCurrentIndex() calls below therefore
    // do not come back as a new select().
    connect(selector_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { session_->select(index); });

    redraw_timer_.setSingleShot(true);
    connect(&redraw_timer_, &QTimer::timeout, this, [this] {
        if (dirty_) {
            view_->redraw();
        }
    });
    connect(view_->glWindow(), &ScanViewWindow::frameSwapped, this, [this] { frameShown(); });
    connect(session_, &SensorSession::sensorAdded, this, &SessionControls::sensorAdded);
    connect(session_, &SensorSession::sensorRemoved, this, &SessionControls::sensorRemoved);
    connect(session_, &SensorSession::sensorChanged, this, &SessionControls::sensorChanged);
    connect(session_, &SensorSession::scanArrived, this, &SessionControls::scanArrived);
    connect(session_, &SensorSession::sensorStatusChanged, this, &SessionControls::refreshText);
    connect(session_, &SensorSession::selectionChanged, this, [this](int index) {
        selector_->setCurrentIndex(index);
        hooks_.selection_changed();
    });
}

std::vector<SensorStatusEntry*> SessionControls::entries() const {
    return entries_;
}

void SessionControls::askForPort() {
    const QStringList ports = hooks_.ports ? hooks_.ports() : QStringList();
    bool ok = false;
    // The list is editable, so a port that the scan did not find can be typed in. Cancel leaves ok
    // false, and a blank entry counts as no choice.
    const QString device = QInputDialog::getItem(
        window_, tr("Add sensor"), tr("Port of the further sensor:"), ports, 0, true, &ok);
    if (ok && !device.trimmed().isEmpty()) {
        addSensor(device.trimmed());
    }
}

void SessionControls::addSensor(const QString& device) {
    const QString refused = hooks_.add_refused ? hooks_.add_refused() : QString();
    if (!refused.isEmpty()) {
        status_bar_->showMessage(tr("No sensor added: %1").arg(refused), kMessageMsec);
        return;
    }
    // Read before the new sensor is added; when the first sensor's serial is still empty, the hook
    // is told once the add has been made.
    const bool first_serial_unknown = session_->sensor(0).serial().isEmpty();
    session_->add(device);
    if (first_serial_unknown && hooks_.first_serial_wanted) {
        hooks_.first_serial_wanted();
    }
}

void SessionControls::editPose(int index) {
    if (index < 0 || index >= session_->count()) {
        return;
    }
    const SessionSensor& s = session_->sensor(index);
    auto* dialog = new SensorPoseDialog(s.name(), s.serial(), s.pose(), window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // By the sensor, not its index: the indexes move when one is removed.
    const SessionSensor* target = &s;
    connect(dialog, &QDialog::accepted, this, [this, dialog, target] {
        const int at = session_->indexOf(target);
        session_->setPose(at, dialog->pose());
        QString why;
        if (dialog->name() != target->name() && !session_->rename(at, dialog->name(), &why)) {
            status_bar_->showMessage(tr("Not renamed: %1").arg(why), kMessageMsec);
        }
    });
    dialog->open();
}

void SessionControls::sensorAdded(int) {
    refreshEntries();
    refreshSelector();
}

void SessionControls::sensorRemoved(int) {
    // The removed sensor's picture goes with it: the others are drawn anew.
    view_->clearOtherSensors();
    // Sensor 0 is not among the view's other sensors, so the loop starts at 1. The single
    // scheduleRedraw() below serves them all, and also clears the removed picture when no further
    // sensor is left.
    for (int i = 1; i < session_->count(); ++i) {
        drawSensor(i, false);
    }
    refreshEntries();
    refreshSelector();
    scheduleRedraw();
}

void SessionControls::sensorChanged(int index) {
    // The first sensor's pose has a setter of its own in the view; a further sensor's pose goes
    // along with its scan, so that sensor is handed over whole.
    if (index == 0) {
        view_->setSensorPose(session_->sensor(0).pose());
    } else {
        drawSensor(index, true);
    }
    refreshText(index);
    if (index == 0 && !entries_.empty()) {
        entries_.front()->setName(session_->sensor(0).name());
    }
    // The selector is rebuilt only when the name differs, since a change of pose or state leaves
    // its items as they are.
    if (selector_->itemText(index) != session_->sensor(index).name()) {
        refreshSelector();
    }
}

void SessionControls::refreshText(int index) {
    // entries_ is either empty (fewer than two sensors) or holds one entry per sensor at the
    // sensor's index. Index 0 is skipped because its entry has no status pieces.
    if (index > 0 && static_cast<std::size_t>(index) < entries_.size()) {
        const SessionSensor& s = session_->sensor(index);
        entries_[static_cast<std::size_t>(index)]->setStatus(s.name(), s.status().pieces());
    }
}

void SessionControls::scanArrived(int index, const vlo::ScanPtr& scan) {
    // Comes before the test for Freeze: the selected sensor's scans reach the hook, and the status
    // text moves on, while the view holds its picture. The selected_scan hook is called untested,
    // so it must be set.
    if (index == session_->selected()) {
        hooks_.selected_scan(scan);
    }
    refreshText(index);
    if (hooks_.frozen && hooks_.frozen()) {
        return;
    }
    drawSensor(index, true);
}

void SessionControls::drawSensor(int index, bool redraw) {
    const SessionSensor& s = session_->sensor(index);
    const vlo::ScanPtr& scan = s.lastScan();
    static const std::vector<long> kNone;
    if (scan) {
        view_->setOtherSensor(s.key().toStdString(), scan->ranges, scan->geometry, s.pose(),
                              s.colour(), s.lost());
    } else {
        // Before the first scan there are no ranges to draw, but the sensor still gets its place
        // in the view, with the geometry from its state.
        view_->setOtherSensor(s.key().toStdString(), kNone, s.state().geometry, s.pose(),
                              s.colour(), s.lost());
    }
    if (redraw) {
        scheduleRedraw();
    }
}

// The further sensors' scans make at most one frame per kFrameMsec beside
// the frames that the first sensor's scans make, and none when one of those
// showed them already: each frame costs the whole picture, so a frame per
// scan of every sensor would cost the GUI thread several times the
// display's rate.
void SessionControls::scheduleRedraw() {
    dirty_ = true;
    if (redraw_timer_.isActive()) {
        return;
    }
    // A frame shown 10 ms ago gives a wait of 25 - 10 = 15 ms; one shown 40 ms ago gives max(0,
    // -15) = 0, the next pass of the event loop. With no frame so far, since is set to 25 and the
    // wait is 0 too.
    const qint64 since = since_frame_.isValid() ? since_frame_.elapsed() : kFrameMsec;
    redraw_timer_.start(static_cast<int>(std::max<qint64>(0, kFrameMsec - since)));
}

// Runs after a swap of the view, whoever asked for the frame. A timer already running then finds
// dirty_ false and draws nothing, unless a change came in after the swap.
void SessionControls::frameShown() {
    dirty_ = false;
    since_frame_.start();
}

void SessionControls::refreshEntries() {
    for (SensorStatusEntry* entry : entries_) {
        // removeWidget() takes the entry out of the bar without deleting it. deleteLater() leaves
        // the deletion to the event loop, as a signal from the entry's own menu may still be under
        // way.
        status_bar_->removeWidget(entry);
        entry->deleteLater();
    }
    entries_.clear();
    if (session_->count() < 2) {
        return;
    }
    for (int i = 0; i < session_->count(); ++i) {
        SessionSensor& s = session_->sensor(i);
        auto* entry = new SensorStatusEntry(s.colour(), status_bar_);
        entry->setObjectName(QStringLiteral("sensor_status_%1").arg(s.key()));
        if (i == 0) {
            entry->setName(s.name());
        } else {
            entry->setStatus(s.name(), s.status().pieces());
        }
        // The menu actions keep the sensor and look up its index when they are triggered, since a
        // removal in between shifts the indexes.
        SessionSensor* target = &s;
        QAction* pose = entry->menu()->addAction(tr("Name and &pose..."));
        pose->setObjectName(QStringLiteral("action_sensor_pose_"));
        connect(pose, &QAction::triggered, this,
                [this, target] { editPose(session_->indexOf(target)); });
        if (i > 0) {
            QAction* reconnect = entry->menu()->addAction(tr("&Connect again"));
            reconnect->setObjectName(QStringLiteral("action_sensor_connect_"));
            // The sensor is the connection's context, so the connection ends with it.
            connect(reconnect, &QAction::triggered, target,
                    [target] { target->connectTo(target->device()); });
            QAction* disconnect = entry->menu()->addAction(tr("&Disconnect"));
            disconnect->setObjectName(QStringLiteral("action_sensor_disconnect_"));
            connect(disconnect, &QAction::triggered, target, &SessionSensor::disconnectSensor);
            QAction* remove = entry->menu()->addAction(tr("&Remove"));
            remove->setObjectName(QStringLiteral("action_sensor_remove_"));
            connect(remove, &QAction::triggered, this, [this, target] {
                // Later: the menu that sent it belongs to the entry it deletes.
                QTimer::singleShot(0, this,
                                   [this, target] { session_->remove(session_->indexOf(target)); });
            });
        }
        entries_.push_back(entry);
    }
    // After the mouse readout (the bar's first permanent widget): the
    // further sensors, then the first's entry next to the window's own
    // status, which stays the first sensor's.
    for (std::size_t i = 1; i < entries_.size(); ++i) {
        // With three sensors, the entries of sensors 1 and 2 go to positions 1 and 2, and the
        // first's to position 3. Stretch 1 lets the further ones share the free width; the first's
        // entry gets 0.
        status_bar_->insertPermanentWidget(static_cast<int>(i), entries_[i], 1);
    }
    status_bar_->insertPermanentWidget(static_cast<int>(entries_.size()), entries_.front(), 0);
}

void SessionControls::refreshSelector() {
    selector_->clear();
    for (int i = 0; i < session_->count(); ++i) {
        selector_->addItem(session_->sensor(i).name());
    }
    // clear() loses the current item, so the session's choice is set again after the refill.
    selector_->setCurrentIndex(session_->selected());
    const bool several = session_->count() > 1;
    selector_label_->setVisible(several);
    selector_action_->setVisible(several);
}
