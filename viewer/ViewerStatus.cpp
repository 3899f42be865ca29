/*
 * Turns recorded events into the status line, built afresh at each request. The setters store what
 * they are told, and most of them also pick the state; pieces() then words that state, puts the
 * frozen mark before it and lets appendSideNotes() add what runs beside it. Port, model, topic and
 * reason are single fields shared by several states, so a setter must fill the ones its own state
 * prints. Old values may stay in the others, since pieces() reads just what the state needs. Scan
 * arrivals feed measuredRate(), which setCapturing() and setShowingTopic() start over.
 */
#include "ViewerStatus.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The measured rate looks back this far [ms].
constexpr long kRateWindowMsec = 2000;

// ViewerStatus is no QObject and so has no tr() of its own. The context string must stay the one
// the translations are filed under; a text without a translation comes back as written.
QString tr(const char* text) {
    return QCoreApplication::translate("ViewerStatus", text);
}

QString seconds(long msec) {
    return QString::number(static_cast<double>(msec) / 1000.0, 'f', 1);
}

}  // namespace

// Part seconds are cut off, not rounded. 3723000 ms give s = 3723: 1 hour, 62 % 60 = 2 minutes, 3
// seconds, so "1:02:03"; 65000 ms give "1:05". Minutes are padded to two digits only when hours
// stand before them.
QString ViewerStatus::durationText(long msec) {
    const long s = msec / 1000;
    const QString minutes_seconds = QStringLiteral("%1:%2")
                                        .arg(s / 60 % 60, s >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
                                        .arg(s % 60, 2, 10, QLatin1Char('0'));
    return s >= 3600 ? QStringLiteral("%1:%2").arg(s / 3600).arg(minutes_seconds) : minutes_seconds;
}

// A negative size counts as 0. The unit is chosen before rounding, so 999999 bytes are still below
// 1e6 and read "1000 kB", not "1.0 MB".
QString ViewerStatus::sizeText(qint64 bytes) {
    const double b = static_cast<double>(std::max<qint64>(bytes, 0));
    if (b < 1e6) {
        // Adding 0.5 before the cut rounds to the nearest kB: 1500 bytes give 2.0 and so "2 kB",
        // 499 bytes give 0.999 and so "0 kB".
        return tr("%1 kB").arg(static_cast<long>(b / 1e3 + 0.5));
    }
    if (b < 1e9) {
        return tr("%1 MB").arg(b / 1e6, 0, 'f', 1);
    }
    return tr("%1 GB").arg(b / 1e9, 0, 'f', 1);
}

ViewerStatus::State ViewerStatus::state() const {
    return state_;
}

// Joins the pieces instead of wording the state again, so the plain text and the label cannot
// drift apart.
QString ViewerStatus::text() const {
    QString text;
    for (const StatusLabel::Piece& piece : pieces()) {
        text += piece.text;
    }
    return text;
}

// Port, model, topic, folder and address go in as pieces of their own, never through arg(): a "%1"
// inside one of them stays plain text, and each can carry its own rank.
std::vector<StatusLabel::Piece> ViewerStatus::pieces() const {
    using P = StatusLabel::Piece;
    constexpr StatusLabel::Rank Kept = StatusLabel::Kept;
    constexpr StatusLabel::Rank Name = StatusLabel::Name;
    constexpr StatusLabel::Rank Detail = StatusLabel::Detail;
    const QString rate = QString::number(measuredRate(), 'f', 1);
    // A rate is told once it is measured: until the second scan, none.
    const bool measured = measuredRate() > 0;
    std::vector<P> out;
    if (frozen_) {
        out.push_back({tr("Frozen · "), Kept});
    }
    // No default on purpose of completeness: a state added to the enum needs its case here, or the
    // line shows nothing but the frozen mark and the side notes.
    switch (state_) {
        case Disconnected:
            out.push_back({tr("Disconnected"), Kept});
            break;
        case Connecting:
            out.push_back({tr("Connecting to "), Kept});
            out.push_back({port_, Name});
            out.push_back({tr("…"), Kept});
            if (rate_ > 0) {
                out.push_back({tr(" (probing %1 bit/s)").arg(rate_), Kept});
            }
            break;
        case ConnectFailed:
            out.push_back({tr("Connect to "), Kept});
            out.push_back({port_, Name});
            out.push_back({tr(" failed: "), Kept});
            out.push_back({reason_, Detail});
            break;
        case NeverStreamed:
            out.push_back({port_, Name});
            out.push_back({tr(" did not start scanning: "), Kept});
            out.push_back({reason_, Detail});
            break;
        case Streaming:
            out.push_back({tr("Streaming "), Kept});
            out.push_back({model_, Name});
            if (measured) {
                out.push_back({tr(" at %1 Hz").arg(rate), Kept});
            }
            if (nominal_hz_ > 0) {
                out.push_back({tr(" (nominal %1 Hz)").arg(nominal_hz_, 0, 'f', 1), Detail});
            }
            break;
        case SingleScans:
            out.push_back({tr("Single scans from "), Kept});
            out.push_back({model_, Name});
            if (measured) {
                out.push_back({tr(" at %1 Hz").arg(rate), Kept});
            }
            break;
        case Stopped:
            out.push_back({tr("Stopped after %1 scans").arg(scans_), Kept});
            break;
        case NothingRequested:
            out.push_back({tr("Nothing requested: "), Kept});
            out.push_back({reason_, Detail});
            break;
        case CaptureFailed:
            out.push_back({tr("Capture failed: "), Kept});
            out.push_back({reason_, Detail});
            break;
        case Lost:
            out.push_back({tr("Sensor lost: "), Kept});
            out.push_back({reason_, Detail});
            break;
        case Replaying:
            out.push_back({tr("Replaying "), Kept});
            out.push_back({model_, Name});
            // The position is -1 until the first setReplayPosition(); the clamp makes that "0.0
            // s".
            out.push_back(
                {tr(": %1 s into the recording").arg(seconds(std::max(replay_msec_, 0L))), Kept});
            break;
        case ReplayEnded:
            out.push_back(
                {tr("End of recording (%1 s)").arg(seconds(std::max(replay_msec_, 0L))), Kept});
            break;
        case Ros2Topic:
            // The quiet form leaves the switch early, so it never carries a rate.
            if (topic_quiet_) {
                out.push_back({tr("Waiting for ROS 2 "), Kept});
                out.push_back({topic_, Name});
                out.push_back({tr("…"), Kept});
                break;
            }
            out.push_back({tr("Showing ROS 2 "), Kept});
            out.push_back({topic_, Name});
            if (measured) {
                out.push_back({tr(" at %1 Hz").arg(rate), Kept});
            }
            break;
        case Ros2TopicFailed:
            out.push_back({tr("ROS 2 "), Kept});
            out.push_back({topic_, Name});
            out.push_back({tr(" failed: "), Kept});
            out.push_back({reason_, Detail});
            break;
    }
    appendSideNotes(out);
    return out;
}

void ViewerStatus::appendSideNotes(std::vector<StatusLabel::Piece>& out) const {
    constexpr StatusLabel::Rank Kept = StatusLabel::Kept;
    constexpr StatusLabel::Rank Name = StatusLabel::Name;
    // The refusal count outlives a change of source, as only setShowingTopic() zeroes it; the
    // state test keeps it from appearing beside a sensor.
    if (state_ == Ros2Topic && refused_ > 0) {
        out.push_back({tr(" · %1 refused").arg(refused_), Kept});
    }
    const long damaged = static_cast<long>(counters_.rejected());
    const long dropped = static_cast<long>(counters_.dropped);
    if (damaged != 0 || dropped != 0) {
        out.push_back({tr(" · %1 damaged, %2 dropped").arg(damaged).arg(dropped), Kept});
    }
    if (!recording_folder_.isEmpty()) {
        out.push_back({tr(" · Recording to "), Kept});
        out.push_back({recording_folder_, Name});
        if (recording_msec_ >= 0) {
            out.push_back(
                {tr(" (%1, %2)").arg(durationText(recording_msec_), sizeText(recording_bytes_)),
                 Kept});
        }
    }
    if (!published_topic_.isEmpty()) {
        out.push_back({tr(" · ROS 2 "), Kept});
        out.push_back({published_topic_, Name});
        // The negative test has to come before the plural, or joining would read as "-1
        // subscribers". Zero takes the plural form.
        out.push_back({subscribers_ < 0    ? tr(" (joining…)")
                       : subscribers_ == 1 ? tr(" (1 subscriber)")
                                           : tr(" (%1 subscribers)").arg(subscribers_),
                       Kept});
    }
    if (!serving_url_.isEmpty()) {
        out.push_back({tr(" · Foxglove "), Kept});
        out.push_back({serving_url_, Name});
        out.push_back(
            {clients_ == 1 ? tr(" (1 client)") : tr(" (%1 clients)").arg(clients_), Kept});
    }
}

void ViewerStatus::setRecordingProgress(long elapsed_msec, qint64 bytes) {
    recording_msec_ = elapsed_msec;
    recording_bytes_ = bytes;
}

void ViewerStatus::setFrozen(bool frozen) {
    frozen_ = frozen;
}

bool ViewerStatus::frozen() const {
    return frozen_;
}

// Changes the state alone: the reply counters stay, so their note remains readable after the
// disconnect until the next capture or topic clears them.
void ViewerStatus::setDisconnected() {
    state_ = Disconnected;
}

void ViewerStatus::setConnecting(const QString& port, long rate) {
    state_ = Connecting;
    port_ = port;
    // This is the line speed being probed, not the scan rate, which comes from arrivals_.
    rate_ = rate;
}

void ViewerStatus::setConnectFailed(const QString& port, const QString& reason) {
    state_ = ConnectFailed;
    port_ = port;
    reason_ = reason;
}

void ViewerStatus::setNeverStreamed(const QString& port, const QString& reason) {
    state_ = NeverStreamed;
    port_ = port;
    reason_ = reason;
}

void ViewerStatus::setCapturing(const QString& model, double nominal_hz, bool single, bool replay) {
    model_ = model;
    nominal_hz_ = nominal_hz;
    replay_ = replay;
    // replay wins over single: a replay of single scans still reads "Replaying".
    state_ = replay ? Replaying : (single ? SingleScans : Streaming);
    scans_ = 0;
    arrivals_.clear();
    counters_ = vlo::ReplyCounters{};
}

void ViewerStatus::addScan(long now_msec) {
    ++scans_;
    arrivals_.push_back(now_msec);
    // Two arrivals are kept however old, so a slow source still has a rate: scans at 0, 5000 and
    // 10000 ms leave the last two, which is 0.2 Hz. An arrival exactly 2000 ms old stays too.
    while (arrivals_.size() > 2 && now_msec - arrivals_.front() > kRateWindowMsec) {
        arrivals_.pop_front();
    }
}

// Looks at the stored arrivals, not at the present time: when scans stop coming the value holds
// until something clears arrivals_.
double ViewerStatus::measuredRate() const {
    // Arrivals within the same millisecond would divide by zero, and a clock that went back would
    // give a negative rate; both count as not measured.
    if (arrivals_.size() < 2 || arrivals_.back() <= arrivals_.front()) {
        return 0.0;
    }
    // n arrivals span n - 1 intervals: 21 scans from 0 to 2000 ms give 1000 * 20 / 2000 = 10 Hz.
    return 1000.0 * static_cast<double>(arrivals_.size() - 1) /
           static_cast<double>(arrivals_.back() - arrivals_.front());
}

// The caller's count replaces the one addScan() kept, and is what the line shows.
void ViewerStatus::setStopped(int scans) {
    state_ = Stopped;
    scans_ = scans;
}

void ViewerStatus::setNothingRequested(const QString& reason) {
    state_ = NothingRequested;
    reason_ = reason;
}

void ViewerStatus::setCaptureFailed(const QString& reason) {
    state_ = CaptureFailed;
    reason_ = reason;
}

void ViewerStatus::setLost(const QString& reason) {
    state_ = Lost;
    reason_ = reason;
}

// Leaves the state alone. setReplayEnded() keeps the last position, which then serves as the
// length in "End of recording".
void ViewerStatus::setReplayPosition(long msec) {
    replay_msec_ = msec;
}

void ViewerStatus::setReplayEnded() {
    state_ = ReplayEnded;
}

void ViewerStatus::setCounters(const vlo::ReplyCounters& counters) {
    counters_ = counters;
}

// Clearing the folder hides the recording note but keeps the figures of setRecordingProgress(),
// which are shown again with the next folder unless set anew.
void ViewerStatus::setRecordingFolder(const QString& folder) {
    recording_folder_ = folder;
}

void ViewerStatus::setShowingTopic(const QString& topic) {
    state_ = Ros2Topic;
    topic_ = topic;
    scans_ = 0;
    arrivals_.clear();
    counters_ = vlo::ReplyCounters{};
    refused_ = 0;
    // addScan() does not lift this: the line goes on saying "Waiting" until setTopicQuiet(false),
    // even when scans are counted.
    topic_quiet_ = true;
}

void ViewerStatus::setTopicQuiet(bool quiet) {
    topic_quiet_ = quiet;
    if (quiet) {
        arrivals_.clear();  // a rate measured before the pause is no longer true
    }
}

void ViewerStatus::setTopicFailed(const QString& topic, const QString& reason) {
    state_ = Ros2TopicFailed;
    topic_ = topic;
    reason_ = reason;
}

void ViewerStatus::setRefused(unsigned long long refused) {
    refused_ = refused;
}

// Publishing and serving do not depend on the state: they survive a change of source and end when
// set with an empty name.
void ViewerStatus::setPublishing(const QString& topic, int subscribers) {
    published_topic_ = topic;
    subscribers_ = subscribers;
}

void ViewerStatus::setServing(const QString& url, int clients) {
    serving_url_ = url;
    clients_ = clients;
}
