#ifndef PYX_VIEWER_STEP_PLOT_H
#define PYX_VIEWER_STEP_PLOT_H

#include <QString>
#include <QWidget>
#include <deque>
#include <vector>

// "Step Plot": the range of a few chosen steps over the last seconds, one
// line per step, newest on the right. The steps are those selected in the
// data table (the window passes them on); the window hands over every scan
// it receives, frozen or not, with its time.
//
// A reading below the minimum distance (an error code) or 0 breaks the
// line: it is no range. At most kMaxSteps steps are drawn (the first ones
// chosen).
//
// GUI thread only.
class StepPlot : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxSteps = 4;

    struct Sample {
        long time_msec;            // the window's clock [ms]
        std::vector<long> ranges;  // [mm] of steps(), in their order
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
    // One scan: its ranges by step, at time_msec (not decreasing). Samples
    // older than span() before it are dropped.
    void addScan(long time_msec, const std::vector<long>& ranges);
    void clear();
    const std::deque<Sample>& samples() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> steps_;
    std::deque<Sample> samples_;
    long span_ = 30000;
    long min_distance_ = 1;
};

#endif
