/*
 * Keeps a link panel in step with the position in a played file. open() starts a session while the
 * statistics are still being read, setSnapshots() delivers them, and showAt() moves the panel to
 * the time of each scan shown. The number of snapshots shown, shown_, ties these together:
 * showAt() works out the new count and either adds the difference or rebuilds the panel.
 */
#include "playback/LinkReplay.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>
#include <utility>

#include "panels/LinkPanel.h"

namespace {

// Snapshots added one by one before a rebuild is cheaper: a jump forward of
// more than this (a seek) repaints once instead of once per snapshot.
constexpr std::size_t kMostAddedOneByOne = 4;

// LinkReplay is not a QObject and has no tr() of its own, so the translation context is named
// here.
QString tr(const char* text) {
    return QCoreApplication::translate("LinkReplay", text);
}

}  // namespace

LinkReplay::LinkReplay(LinkPanel* panel) : panel_(panel) {}

void LinkReplay::open(std::int64_t start_ns, std::int64_t end_ns) {
    snapshots_.clear();
    start_ns_ = start_ns;
    end_ns_ = end_ns;
    seen_scan_ = false;
    shown_ = 0;
    active_ = true;
    reading_ = true;
    panel_->clear();
    panel_->setSourceNote(tr("Reading the file's link statistics\u2026"));
}

void LinkReplay::setSnapshots(std::vector<vlo::LinkStats> snapshots) {
    if (!active_) {
        return;
    }
    snapshots_ = std::move(snapshots);
    reading_ = false;
    shown_ = 0;
    panel_->setSnapshots({});
    // noteAt() reads the first snapshot, so it is asked only when there is one.
    panel_->setSourceNote(snapshots_.empty() ? tr("This file holds no link statistics.")
                                             : noteAt());
    // A scan shown while the snapshots were being read only left its time behind; the panel
    // catches up with it here.
    if (seen_scan_) {
        showAt(shown_at_ns_);
    }
}

void LinkReplay::showAt(std::int64_t time_ns) {
    if (!active_) {
        return;
    }
    // Stored before the return below, so that setSnapshots() finds the time when the reading ends.
    shown_at_ns_ = time_ns;
    seen_scan_ = true;
    if (reading_ || snapshots_.empty()) {
        return;
    }
    // Counts the snapshots at or before the time: for 10, 20 and 30, a time of 20 gives 2. From
    // the file's last scan on, the largest possible time stands in and all are taken.
    const auto upto = std::upper_bound(
        snapshots_.begin(), snapshots_.end(),
        time_ns >= end_ns_ ? std::numeric_limits<std::int64_t>::max() : time_ns,
        [](std::int64_t t, const vlo::LinkStats& s) { return t < s.host_time_ns; });
    const auto count = static_cast<std::size_t>(upto - snapshots_.begin());
    if (count == shown_) {
        return;
    }
    // From 3 shown, a count of 7 adds four one by one; a count of 8, or any step back, rebuilds.
    // The first test also keeps the unsigned difference from wrapping.
    if (count > shown_ && count - shown_ <= kMostAddedOneByOne) {
        for (std::size_t i = shown_; i < count; ++i) {
            panel_->addSnapshot(snapshots_[i]);
        }
    } else {
        panel_->setSnapshots(std::vector<vlo::LinkStats>(snapshots_.begin(), upto));
    }
    // Set before noteAt(), which names the snapshot at shown_ - 1.
    shown_ = count;
    panel_->setSourceNote(noteAt());
}

void LinkReplay::close() {
    if (active_) {
        active_ = false;
        reading_ = false;
        snapshots_.clear();
        shown_ = 0;
        panel_->clear();
    }
}

QString LinkReplay::noteAt() const {
    const auto seconds = [this](std::int64_t ns) {
        return QString::number(static_cast<double>(ns - start_ns_) / 1e9, 'f', 1);
    };
    if (shown_ == 0) {
        return tr("The file's link statistics begin at %1 s.")
            .arg(seconds(snapshots_.front().host_time_ns));
    }
    return tr("The file's link as it was at %1 s.")
        .arg(seconds(snapshots_[shown_ - 1].host_time_ns));
}
