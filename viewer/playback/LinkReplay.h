#ifndef PYX_VIEWER_LINK_REPLAY_H
#define PYX_VIEWER_LINK_REPLAY_H

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/LinkStats.h"

class LinkPanel;

// The Link panel while a file plays: the file's link statistics as they
// were at the scan shown, the numbers of the newest snapshot up to it and
// the plots of the ten minutes before, so that the user sees where in the
// run the line went bad. Playing on adds each snapshot as its time comes;
// a seek, a step back or a loop rebuilds the panel at once for the new
// time.
//
// GUI thread only.
class LinkReplay {
public:
    // panel is not owned and must outlive this.
    explicit LinkReplay(LinkPanel* panel);

    // A file opened; its snapshots are being read (setSnapshots() follows).
    // start_ns: the file's first scan [ns since the Unix epoch], the zero of
    // the times the panel names; end_ns its last scan's.
    void open(std::int64_t start_ns, std::int64_t end_ns);
    // The file's snapshots for the channel playing, in time order
    // (McapLinkStats::forChannel()); none: the panel says the file holds
    // none. The panel shows them at the scan shown last.
    void setSnapshots(std::vector<vlo::LinkStats> snapshots);
    // The scan shown is at time_ns [ns since the Unix epoch]. At the last
    // scan, the snapshots after it are shown too: the run's final one
    // follows its last scan, and holds its final counts.
    void showAt(std::int64_t time_ns);
    // The file closed: the panel is empty again, for a live sensor.
    void close();

    bool active() const { return active_; }
    // How many of the file's snapshots the panel shows (0 before the
    // first one's time, and while they are read).
    std::size_t shown() const { return shown_; }

private:
    // Whose counters the panel shows, and of when.
    QString noteAt() const;

    LinkPanel* panel_;
    std::vector<vlo::LinkStats> snapshots_;
    std::int64_t start_ns_ = 0;
    std::int64_t end_ns_ = 0;
    std::int64_t shown_at_ns_ = 0;  // the time of the scan shown last
    bool seen_scan_ = false;        // shown_at_ns_ is one
    std::size_t shown_ = 0;
    bool active_ = false;
    bool reading_ = false;  // the snapshots are not known yet
};

#endif
