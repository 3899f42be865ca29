#ifndef PYX_VIEWER_STEP_PLOT_H
#define PYX_VIEWER_STEP_PLOT_H

#include <QString>
#include <QWidget>
#include <deque>
#include <vector>

// "Step Plot": the range of a few chosen steps over the last seconds, one
// line per step, newest on the right, and under it their intensity while
// the scans carry one. The steps are those selected in the data table (the
// window passes them on); the window hands over every scan it receives,
// frozen or not, with its time: the live clock, or a file's own time while
// it plays, so that the scans a seek delivers at once (the history before
// the new position) take their places up to the current time.
//
// A reading below the minimum distance (an error code) or 0 breaks the
// line: it is no range (its intensity is not drawn either). At most
// kMaxSteps steps are drawn (the first ones chosen).
//
// GUI thread only.
class StepPlot : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxSteps = 4;

    struct Sample {
        long time_msec;            // [ms], as given to addScan()
        std::vector<long> ranges;  // [mm] of steps(), in their order
        // Of steps(), in their order; empty when the scan carried none.
        std::vector<long> intensities;
    };

    explicit StepPlot(QWidget* parent = nullptr);

    // The steps drawn, in order (only the first kMaxSteps); the samples
    // kept so far are dropped when they change.
    void setSteps(const std::vector<int>& steps);
    const std::vector<int>& steps() const;
    // How far back the plot reaches [ms], > 0; 30000 by default.
    void setSpan(long msec);
    long span() const;
    // Distances below this [mm] break the lines.
    void setMinDistance(long mm);
    // One scan: its ranges by step and its intensities (empty: none), at
    // time_msec. Samples older than span() before it are dropped; a time
    // before the newest sample's starts the plot afresh (a jump back).
    void addScan(long time_msec, const std::vector<long>& ranges,
                 const std::vector<long>& intensities = {});
    // Some sample kept has intensities: the intensity pane shows.
    bool showsIntensity() const;
    void clear();
    const std::deque<Sample>& samples() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines of one quantity (ranges or intensities) in area, its axis
    // labelled at its ends in unit.
    void drawPane(QPainter& painter, const QRect& area, bool intensity, const QString& unit) const;

    std::vector<int> steps_;
    std::deque<Sample> samples_;
    long span_ = 30000;
    long min_distance_ = 1;
};

#endif
