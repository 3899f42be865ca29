#ifndef PYX_VIEWER_LINK_PANEL_H
#define PYX_VIEWER_LINK_PANEL_H

#include <QDockWidget>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "scan/LinkStats.h"
#include "scan/ScanFailure.h"

class LinkPlot;

// The Link panel: what the line and the sensor are doing, over time. The
// counters of the newest link stats snapshot as numbers (bytes in and out,
// replies, scans, rejected replies by reason, dropped scans, probes and
// line-speed changes, reply latency, the longest silence) and small live
// plots of the last ten minutes (LinkHistory): bytes/s, scans/s against
// the sensor's nominal rate, rejects/s by reason, reply latency p50 / p99.
//
// "Copy diagnostics" puts a text for a bug report on the clipboard
// (diagnosticsText()): the program's version, the sensor's VV and PP
// answers, the settings, the counters and the last failure.
//
// Fed by its owner: addSnapshot() with each snapshot a source publishes
// (about once a second), the rest when it is known. GUI thread only.
class LinkPanel : public QDockWidget {
    Q_OBJECT

public:
    explicit LinkPanel(QWidget* parent = nullptr);
    ~LinkPanel() override;

    // One snapshot; a new connect (counters that went back) starts the
    // history afresh.
    void addSnapshot(const vlo::LinkStats& stats);
    // Replaces the history by snapshots (oldest first; those past the
    // plots' ten minutes are passed over), painted once: a file's link
    // statistics up to the moment a seek went to.
    void setSnapshots(const std::vector<vlo::LinkStats>& snapshots);
    // A line above the numbers saying whose counters they are ("The file's
    // link at 12.3 s"); empty: none (a live sensor's).
    void setSourceNote(const QString& note);
    QString sourceNote() const;
    // The scans per second the sensor's settings promise (the reference
    // line of the scans plot); 0 or negative: none.
    void setNominalScanRate(double per_second);
    // The sensor's answers to "VV" and "PP", line by line.
    void setSensorAnswers(const QStringList& version_lines, const QStringList& parameter_lines);
    // The capture settings, as the user would name them.
    void setSettingsText(const QString& settings);
    // The last failure (reason None: none since the start).
    void setLastFailure(const vlo::ScanFailure& failure);
    // Forgets everything but the version: a new sensor.
    void clear();

    // The text "Copy diagnostics" copies.
    QString diagnosticsText() const;
    // The plots, for tests: "bytes", "scans", "rejects", "latency".
    LinkPlot* plot(const QString& name) const;

signals:
    // The diagnostics went to the clipboard.
    void diagnosticsCopied();

private:
    void refresh();
    void copyDiagnostics();

    struct pImpl;
    std::unique_ptr<pImpl> p_;
};

#endif
