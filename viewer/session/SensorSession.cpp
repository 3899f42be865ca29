/*
 * Keeps the list of sensors and passes each one's signals on with its current index. The list
 * starts with one sensor that remove() refuses to drop, so index 0 stays valid; add() appends,
 * wires the signals through watch() and then connects. Poses reach the settings store in two ways:
 * setPose() writes when the serial number is known, and recallPose(), run when it becomes known,
 * writes a pose already chosen or else reads the stored one back.
 */
#include "session/SensorSession.h"

#include <QSettings>
#include <array>
#include <string>

#include "session/SessionSensor.h"

namespace {

// The same store as the window's settings.
const char* const Organization = "Quorvi LTD.";
const char* const Application = "PYX Viewer";
const char* const PoseGroup = "sensor_poses";

// Colours that stay apart from each other, from the grid's greys and from
// the intensity map's ends; the first is the scan view's point red.
const std::array<Color, 8> kColours = {
    Color(1.0, 0.0, 0.0),  Color(0.0, 0.62, 0.0), Color(0.1, 0.35, 1.0), Color(0.9, 0.5, 0.0),
    Color(0.65, 0.0, 0.8), Color(0.0, 0.65, 0.7), Color(0.6, 0.4, 0.1),  Color(0.95, 0.2, 0.6),
};

// A serial number as one settings key (a '/' would open a group).
QString poseKey(const QString& serial) {
    QString key = serial;
    key.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Serial "A/12" gives the key "sensor_poses/A_12".
    return QStringLiteral("%1/%2").arg(QLatin1String(PoseGroup), key);
}

QString nameOf(int k) {
    return QStringLiteral("pyx_%1").arg(k + 1);
}

}  // namespace

SensorSession::SensorSession(bool intensity, QObject* parent)
    : QObject(parent), intensity_(intensity) {
    sensors_.push_back(std::make_unique<SessionSensor>(nameOf(0), colourOf(0), false, intensity));
    added_ = 1;
    watch(*sensors_.front());
}

// Defined here because the header only declares SessionSensor, and destroying the unique_ptrs
// needs the complete type.
SensorSession::~SensorSession() = default;

int SensorSession::count() const {
    return static_cast<int>(sensors_.size());
}

SessionSensor& SensorSession::sensor(int index) {
    return *sensors_.at(static_cast<std::size_t>(index));
}

const SessionSensor& SensorSession::sensor(int index) const {
    return *sensors_.at(static_cast<std::size_t>(index));
}

int SensorSession::indexOf(const SessionSensor* sensor) const {
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        if (sensors_[i].get() == sensor) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Color SensorSession::colourOf(int k) {
    // The colours repeat after eight sensors: k = 8 gives the first one again.
    return kColours[static_cast<std::size_t>(k) % kColours.size()];
}

SessionSensor& SensorSession::add(const QString& device) {
    // Counts additions, not sensors held: with pyx_1 and pyx_2 added and pyx_2 removed, the next
    // is still pyx_3.
    const int k = added_++;
    sensors_.push_back(std::make_unique<SessionSensor>(nameOf(k), colourOf(k), true, intensity_));
    SessionSensor& added = *sensors_.back();
    added.setReturnWatched(return_watched_);
    watch(added);
    // A preset is used once, and before the connect, so it is in place when the serial number
    // becomes known.
    const auto preset = preset_poses_.find(added.name());
    if (preset != preset_poses_.end()) {
        added.setPose(preset->second);
        preset_poses_.erase(preset);
    }
    // Emitted before the connect, so that listeners know the index before the connect's own
    // changes are reported.
    emit sensorAdded(count() - 1);
    added.connectTo(device);
    return added;
}

void SensorSession::remove(int index) {
    if (index <= 0 || index >= count()) {
        return;
    }
    // The sensor's worker ends with it (SessionSensor's destructor).
    sensors_.erase(sensors_.begin() + index);
    if (selected_ == index) {
        selected_ = 0;
        emit selectionChanged(0);
    } else if (selected_ > index) {
        // The same sensor stays selected under its new index: with 3 selected, removing 1 makes it
        // 2. selectionChanged() is not emitted for this; sensorRemoved() tells of the shift.
        --selected_;
    }
    emit sensorRemoved(index);
}

bool SensorSession::rename(int index, const QString& given, QString* why) {
    const QString name = given.trimmed();
    QString reason;
    if (index < 0 || index >= count()) {
        reason = tr("no such sensor");
    } else if (name.isEmpty()) {
        reason = tr("a name cannot be empty");
    } else {
        for (int i = 0; i < count(); ++i) {
            // The sensor's own index is left out, so giving it the name it already has succeeds.
            if (i != index && sensor(i).name() == name) {
                reason = tr("%1 is the name of another sensor").arg(name);
            }
        }
    }
    if (!reason.isEmpty()) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    }
    sensor(index).setName(name);
    return true;
}

void SensorSession::removeFurther() {
    // Going from the end keeps the indexes of the remaining sensors unchanged at each removal.
    while (count() > 1) {
        remove(count() - 1);
    }
}

bool SensorSession::furtherActive() const {
    for (std::size_t i = 1; i < sensors_.size(); ++i) {
        if (sensors_[i]->active()) {
            return true;
        }
    }
    return false;
}

void SensorSession::setPose(int index, const vlo::SensorPose& pose) {
    if (index < 0 || index >= count()) {
        return;
    }
    SessionSensor& s = sensor(index);
    s.setPose(pose);
    storePose(s);
}

void SensorSession::presetPose(const QString& name, const vlo::SensorPose& pose) {
    for (std::size_t i = 0; i < sensors_.size(); ++i) {
        if (sensors_[i]->name() == name) {
            setPose(static_cast<int>(i), pose);
            return;
        }
    }
    // A later preset for the same name replaces the one still waiting.
    preset_poses_[name] = pose;
}

void SensorSession::storePose(const SessionSensor& s) {
    // Without a serial number there is no key to store under; recallPose() runs again once it is
    // known.
    if (s.serial().isEmpty()) {
        return;
    }
    QSettings settings(Organization, Application);
    settings.setValue(poseKey(s.serial()), QString::fromStdString(s.pose().toText()));
}

void SensorSession::setReturnWatched(bool on) {
    return_watched_ = on;
    // Starts at 1: the first sensor is not switched here.
    for (std::size_t i = 1; i < sensors_.size(); ++i) {
        sensors_[i]->setReturnWatched(on);
    }
}

void SensorSession::select(int index) {
    if (index < 0 || index >= count() || index == selected_) {
        return;
    }
    selected_ = index;
    emit selectionChanged(index);
}

void SensorSession::watch(SessionSensor& s) {
    // The handlers hold the sensor, not its index, since a removal moves the later ones down; the
    // index is looked up at each signal, and one from a sensor no longer in the list is dropped.
    SessionSensor* at = &s;
    connect(at, &SessionSensor::changed, this, [this, at] {
        const int index = indexOf(at);
        if (index >= 0) {
            emit sensorChanged(index);
        }
    });
    connect(at, &SessionSensor::statusChanged, this, [this, at] {
        const int index = indexOf(at);
        if (index >= 0) {
            emit sensorStatusChanged(index);
        }
    });
    connect(at, &SessionSensor::scanArrived, this, [this, at](const vlo::ScanPtr& scan) {
        const int index = indexOf(at);
        if (index >= 0) {
            emit scanArrived(index, scan);
        }
    });
    connect(at, &SessionSensor::serialKnown, this, [this, at] { recallPose(*at); });
}

// A stored pose that does not read back (edited by hand) is left alone: the
// sensor keeps the pose it has.
void SensorSession::recallPose(SessionSensor& s) {
    // A pose chosen before the serial number was known wins over the stored one and overwrites it.
    if (s.poseChosen()) {
        storePose(s);
        return;
    }
    QSettings settings(Organization, Application);
    const QString text = settings.value(poseKey(s.serial())).toString();
    vlo::SensorPose pose;
    std::string why;
    if (!text.isEmpty() && vlo::SensorPose::parse(text.toStdString(), pose, why)) {
        s.setPose(pose, false);
    }
}
