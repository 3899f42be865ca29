/*
 * Holds the last reported facts and composes the status line from them on each call of text(). The
 * setters only store values and notify nobody, so the caller has to fetch the text again after a
 * change. Fields outlive the state that set them: the failure states share one reason, and the
 * model set by setCapturing() serves the later texts. setCapturing() also starts the scan count,
 * the arrival times and the reply counters afresh, so it belongs before the first addScan() of a
 * capture.
 */
#include "ViewerStatus.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The measured rate looks back this far [ms].
constexpr long kRateWindowMsec = 2000;

// The context string is part of the lookup key: a catalogue must list these texts under the same
// name, or they stay untranslated.
QString tr(const char* text) {
    return QCoreApplication::translate("ViewerStatus", text);
}

QString seconds(long msec) {
    return QString::number(static_cast<double>(msec) / 1000.0, 'f', 1);
}

}  // namespace

ViewerStatus::State ViewerStatus::state() const {
    return state_;
}

QString ViewerStatus::text() const {
    QString text;
    switch (state_) {
        case Disconnected:
            text = tr("Disconnected");
            break;
        case Connecting:
            text = rate_ > 0 ? tr("Connecting to %1… (probing %2 bit/s)").arg(port_).arg(rate_)
                             : tr("Connecting to %1…").arg(port_);
            break;
        case ConnectFailed:
            // Both values go in with one arg() call, so a "%2" inside the port name is not
            // replaced by the reason.
            text = tr("Connect to %1 failed: %2").arg(port_, reason_);
            break;
        case Streaming:
            text = tr("Streaming %1 at %2 Hz").arg(model_).arg(measuredRate(), 0, 'f', 1);
            if (nominal_hz_ > 0) {
                text += tr(" (nominal %1 Hz)").arg(nominal_hz_, 0, 'f', 1);
            }
            break;
        case SingleScans:
            text = tr("Single scans from %1 at %2 Hz").arg(model_).arg(measuredRate(), 0, 'f', 1);
            break;
        case Stopped:
            text = tr("Stopped after %1 scans").arg(scans_);
            break;
        case NothingRequested:
            text = tr("Nothing requested: %1").arg(reason_);
            break;
        case CaptureFailed:
            text = tr("Capture failed: %1").arg(reason_);
            break;
        case Lost:
            text = tr("Sensor lost: %1").arg(reason_);
            break;
        case Replaying:
            // The position is -1 until one is reported; the clamp shows that as 0.0 s.
            text = tr("Replaying %1: %2 s into the recording")
                       .arg(model_, seconds(std::max(replay_msec_, 0L)));
            break;
        case ReplayEnded:
            text = tr("End of recording (%1 s)").arg(seconds(std::max(replay_msec_, 0L)));
            break;
    }
    const long damaged = static_cast<long>(counters_.rejected());
    const long dropped = static_cast<long>(counters_.dropped);
    // Added whatever the state, and with both numbers as soon as one is not 0: "3 damaged, 0
    // dropped".
    if (damaged != 0 || dropped != 0) {
        text += tr(" · %1 damaged, %2 dropped").arg(damaged).arg(dropped);
    }
    if (!recording_folder_.isEmpty()) {
        text += tr(" · Recording to %1").arg(recording_folder_);
    }
    return text;
}

void ViewerStatus::setDisconnected() {
    state_ = Disconnected;
}

void ViewerStatus::setConnecting(const QString& port, long rate) {
    state_ = Connecting;
    port_ = port;
    rate_ = rate;
}

void ViewerStatus::setConnectFailed(const QString& port, const QString& reason) {
    state_ = ConnectFailed;
    port_ = port;
    reason_ = reason;
}

void ViewerStatus::setCapturing(const QString& model, double nominal_hz, bool single, bool replay) {
    model_ = model;
    nominal_hz_ = nominal_hz;
    replay_ = replay;
    // replay outranks single: with both set the state is Replaying.
    state_ = replay ? Replaying : (single ? SingleScans : Streaming);
    scans_ = 0;
    arrivals_.clear();
    counters_ = vlo::ReplyCounters{};
}

void ViewerStatus::addScan(long now_msec) {
    ++scans_;
    arrivals_.push_back(now_msec);
    // Two arrivals are always kept, however old, so a slow sensor still has a rate: scans 5000 ms
    // apart give 0.2 Hz. With scans at 0, 1000, 2000 and 3000 the last one drops only the 0, as
    // 3000 - 1000 does not exceed the window.
    while (arrivals_.size() > 2 && now_msec - arrivals_.front() > kRateWindowMsec) {
        arrivals_.pop_front();
    }
}

double ViewerStatus::measuredRate() const {
    // Equal first and last times would divide by zero, and a clock that ran backwards would give a
    // negative rate.
    if (arrivals_.size() < 2 || arrivals_.back() <= arrivals_.front()) {
        return 0.0;
    }
    // n arrivals span n - 1 intervals: 21 arrivals over 2000 ms are 20 intervals, hence 10.0 Hz.
    return 1000.0 * static_cast<double>(arrivals_.size() - 1) /
           static_cast<double>(arrivals_.back() - arrivals_.front());
}

void ViewerStatus::setStopped(int scans) {
    state_ = Stopped;
    // The caller's total replaces the count kept by addScan().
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

void ViewerStatus::setReplayPosition(long msec) {
    // Leaves the state alone; the last position stays for the end-of-recording text.
    replay_msec_ = msec;
}

void ViewerStatus::setReplayEnded() {
    state_ = ReplayEnded;
}

void ViewerStatus::setCounters(const vlo::ReplyCounters& counters) {
    // Replaces the earlier values instead of adding to them, so the caller passes running totals.
    counters_ = counters;
}

void ViewerStatus::setRecordingFolder(const QString& folder) {
    recording_folder_ = folder;
}
