#ifndef PYX_VIEWER_LINK_PLOT_H
#define PYX_VIEWER_LINK_PLOT_H

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

// A small live plot of a few series over the same intervals (the link
// panel's bytes/s, scans/s, rejects/s, latency), oldest on the left, newest
// at the right edge; the vertical axis from 0 to the largest value shown (or
// the reference line), its top labelled in the plot's unit. A series value
// below 0 is no value (a latency not measured yet): the line breaks there.
//
// GUI thread only.
class LinkPlot : public QWidget {
    Q_OBJECT

public:
    struct Series {
        QString name;
        QColor color;
        std::vector<double> values;  // one per interval, oldest first
    };

    // title: above the plot ("bytes/s"); unit: after the top label.
    explicit LinkPlot(const QString& title, const QString& unit, QWidget* parent = nullptr);

    // Replaces the series; repaints.
    void setSeries(std::vector<Series> series);
    // A dashed horizontal line at value (the nominal scan rate); negative:
    // none.
    void setReference(double value, const QString& label);
    // The top of the vertical axis as last painted [the unit].
    double top() const;

    const std::vector<Series>& series() const { return series_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString unit_;
    std::vector<Series> series_;
    double reference_ = -1;
    QString reference_label_;
};

#endif
