/*
 * Shows a link's counters in a scrolling dock: rows of numbers, four plots, the last failure, and
 * a button that copies it all as text. The setters store what they get in one private struct.
 * Those whose data is on screen then call refresh(), which rereads the history and fills labels
 * and plots anew, or update their own widget directly. The sensor's answers and the settings text
 * are only kept until diagnosticsText() reads them. rowsOf() supplies the rows both when the
 * labels are built and at each refresh, so the two are matched by index.
 */
#include "panels/LinkPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "panels/LinkPlot.h"
#include "scan/LinkHistory.h"

#ifndef PYX_VIEWER_VERSION
// The fallback has to be a string literal too, since diagnosticsText() passes the macro to
// QStringLiteral.
#define PYX_VIEWER_VERSION "unknown"
#endif

namespace {

// Looks the name up by the enum's numeric value, so the order of the table must follow the order
// of ScanFailure::Reason; a new reason needs its name at the same position. A value outside the
// table, such as -1 or 18, gives "other" instead of reading past the end.
const char* reasonName(vlo::ScanFailure::Reason r) {
    static const char* const names[] = {"none",          "port not found",    "port denied",
                                        "port busy",     "not a serial port", "port failed",
                                        "no sensor",     "protocol refused",  "parameters bad",
                                        "not supported", "settings refused",  "request refused",
                                        "link lost",     "sensor silent",     "file damaged",
                                        "interrupted",   "not implemented",   "other"};
    const int i = static_cast<int>(r);
    return i >= 0 && i < static_cast<int>(sizeof names / sizeof *names) ? names[i] : "other";
}

// A negative time means not measured and shows as a dash. Below 10 ms two decimals are kept, from
// there on one: 3.456 gives "3.46 ms", 12.34 gives "12.3 ms".
QString milliseconds(double ms) {
    return ms < 0 ? QStringLiteral("–") : QString::number(ms, 'f', ms < 10 ? 2 : 1) + " ms";
}

// Changes to the larger unit only at ten of it, so small counts keep their detail: 10239 stays
// "10239 B", 10240 becomes "10.0 KiB", and 5 MiB still reads "5120.0 KiB".
QString bytes(std::uint64_t n) {
    if (n >= 10ull * 1024 * 1024) {
        return QString::number(static_cast<double>(n) / (1024.0 * 1024.0), 'f', 1) + " MiB";
    }
    if (n >= 10ull * 1024) {
        return QString::number(static_cast<double>(n) / 1024.0, 'f', 1) + " KiB";
    }
    return QString::number(n) + " B";
}

// The breakdown of rejected replies, worded the same in the panel's row and in the copied text.
QString byReason(const vlo::LinkStats::Rejected& r) {
    return QStringLiteral("checksum %1, echo %2, status %3, alphabet %4, length %5")
        .arg(r.checksum)
        .arg(r.echo)
        .arg(r.status)
        .arg(r.alphabet)
        .arg(r.length);
}

// The rows of numbers: label, value, as shown and as copied.
std::vector<std::pair<QString, QString>> rowsOf(const vlo::LinkStats& s) {
    // The position in this list is the index into pImpl::values. The number and order of rows must
    // not depend on s, because the labels are made once from default stats. A row added here gets
    // its label and value without further changes.
    return {
        {LinkPanel::tr("Bytes in / out"), bytes(s.bytes_in) + " / " + bytes(s.bytes_out)},
        {LinkPanel::tr("Replies"), QString::number(s.replies)},
        {LinkPanel::tr("Scans"), QString::number(s.scans)},
        {LinkPanel::tr("Rejected"),
         QString::number(s.rejected.total()) + " (" + byReason(s.rejected) + ")"},
        {LinkPanel::tr("Dropped scans"), QString::number(s.dropped)},
        {LinkPanel::tr("Probes / speed changes"),
         QString::number(s.probes) + " / " + QString::number(s.rate_changes)},
        {LinkPanel::tr("Reply p50 / p99 / max"), milliseconds(s.reply_ms_p50) + " / " +
                                                     milliseconds(s.reply_ms_p99) + " / " +
                                                     milliseconds(s.reply_ms_max)},
        {LinkPanel::tr("First byte p50"), milliseconds(s.first_byte_ms_p50)},
        {LinkPanel::tr("Longest silence"), QString::number(s.longest_silence_ms) + " ms"},
    };
}

}  // namespace

// The panel's state and the widgets that refresh() writes to. The widget pointers do not own: once
// added to the layout, the widgets belong to the dock's widget tree.
struct LinkPanel::pImpl {
    // The source of both the numbers (latest()) and the plots (rates()).
    vlo::LinkHistory history;
    // Scans per second; 0 stands for none, and setNominalScanRate() never stores a negative value.
    double nominal = 0;
    // Empty means the answers have not been read, which diagnosticsText() says in words.
    QStringList version_lines;
    QStringList parameter_lines;
    QString settings;
    // Kept whole: the panel shows only its text, while the diagnostics also name its reason.
    vlo::ScanFailure failure;
    std::vector<QLabel*> values;  // one per row of rowsOf()
    LinkPlot* bytes = nullptr;
    LinkPlot* scans = nullptr;
    LinkPlot* rejects = nullptr;
    LinkPlot* latency = nullptr;
    QLabel* failure_label = nullptr;
    QLabel* source_label = nullptr;
};

// Builds the widgets from top to bottom inside a body widget, which goes into a scroll area so
// that the dock can be lower than its content. The private struct is created first because each
// step stores its widgets there.
LinkPanel::LinkPanel(QWidget* parent) : QDockWidget(tr("Link"), parent), p_(new pImpl) {
    setObjectName(QStringLiteral("linkPanel"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    p_->source_label = new QLabel;
    p_->source_label->setObjectName(QStringLiteral("linkSource"));
    p_->source_label->setWordWrap(true);
    // Hidden until setSourceNote() gives it a text, so that it takes no space without one.
    p_->source_label->hide();
    layout->addWidget(p_->source_label);
    auto* grid = new QGridLayout;
    int row = 0;
    // Default stats serve only to learn the labels and the number of rows; refresh() replaces the
    // values.
    for (const auto& r : rowsOf(vlo::LinkStats())) {
        auto* label = new QLabel(r.first);
        auto* value = new QLabel(r.second);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setObjectName(QStringLiteral("linkValue%1").arg(row));
        // Long values, such as the rejected replies with their breakdown, have to wrap, as there
        // is no horizontal scroll bar to reach the rest.
        value->setWordWrap(true);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        p_->values.push_back(value);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    p_->bytes = new LinkPlot(tr("bytes/s"), tr("B/s"));
    p_->scans = new LinkPlot(tr("scans/s"), tr("/s"));
    p_->rejects = new LinkPlot(tr("rejects/s"), tr("/s"));
    p_->latency = new LinkPlot(tr("reply latency"), tr("ms"));
    for (LinkPlot* plot : {p_->bytes, p_->scans, p_->rejects, p_->latency}) {
        layout->addWidget(plot);
    }
    p_->failure_label = new QLabel;
    p_->failure_label->setObjectName(QStringLiteral("linkLastFailure"));
    p_->failure_label->setWordWrap(true);
    p_->failure_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(p_->failure_label);
    auto* copy = new QPushButton(tr("Copy diagnostics"));
    copy->setObjectName(QStringLiteral("copyDiagnostics"));
    copy->setToolTip(
        tr("Copies a text for a bug report: the program version, the sensor's "
           "answers, the settings, the counters and the last failure"));
    connect(copy, &QPushButton::clicked, this, &LinkPanel::copyDiagnostics);
    layout->addWidget(copy);
    // The stretch takes up spare height and keeps the content together at the top.
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    // Lets the body follow the width of the dock, which is what makes the word-wrapped labels wrap
    // to it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(scroll);
    // Wide enough for most numbers on one line each.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("M")) * 30);
    // Has to come last: refresh() uses the value labels, the plots and the failure label without
    // checking for null.
    refresh();
}

// Defined here, where pImpl is a complete type, as the unique_ptr needs that to delete it.
LinkPanel::~LinkPanel() = default;

void LinkPanel::addSnapshot(const vlo::LinkStats& stats) {
    p_->history.add(stats);
    refresh();
}

// Only the last capacity() snapshots are added: with a capacity of 600 and 1000 snapshots the loop
// starts at 400. The size is compared before subtracting, because the unsigned difference would
// wrap for a short list. Refreshing once after the loop spares a repaint per snapshot.
void LinkPanel::setSnapshots(const std::vector<vlo::LinkStats>& snapshots) {
    p_->history.clear();
    const std::size_t keep = p_->history.capacity();
    for (std::size_t i = snapshots.size() > keep ? snapshots.size() - keep : 0;
         i < snapshots.size(); ++i) {
        p_->history.add(snapshots[i]);
    }
    refresh();
}

// The label is also the storage: sourceNote() and the diagnostics read the text back from it.
void LinkPanel::setSourceNote(const QString& note) {
    p_->source_label->setText(note);
    p_->source_label->setVisible(!note.isEmpty());
}

QString LinkPanel::sourceNote() const {
    return p_->source_label->text();
}

// Zero, negative and NaN rates all become 0 here. The plot has its own convention, where 0 is a
// valid height and only a negative value means no line, so none is passed on as -1. The label
// keeps three significant digits: 28.571 reads "nominal 28.6/s".
void LinkPanel::setNominalScanRate(double per_second) {
    p_->nominal = per_second > 0 ? per_second : 0;
    p_->scans->setReference(
        p_->nominal > 0 ? p_->nominal : -1,
        p_->nominal > 0 ? tr("nominal %1/s").arg(p_->nominal, 0, 'g', 3) : QString());
}

// No refresh, since these lines appear only in the copied text.
void LinkPanel::setSensorAnswers(const QStringList& version_lines,
                                 const QStringList& parameter_lines) {
    p_->version_lines = version_lines;
    p_->parameter_lines = parameter_lines;
}

void LinkPanel::setSettingsText(const QString& settings) {
    p_->settings = settings;
}

void LinkPanel::setLastFailure(const vlo::ScanFailure& failure) {
    p_->failure = failure;
    refresh();
}

// The rate and the note go through their setters because these also update the plot's reference
// line and hide the label; resetting the fields alone would leave the old ones on screen.
void LinkPanel::clear() {
    p_->history.clear();
    p_->version_lines.clear();
    p_->parameter_lines.clear();
    p_->settings.clear();
    p_->failure = vlo::ScanFailure();
    setNominalScanRate(0);
    setSourceNote(QString());
    refresh();
}

// The names are matched exactly; an unknown one gives nullptr.
LinkPlot* LinkPanel::plot(const QString& name) const {
    if (name == QLatin1String("bytes")) {
        return p_->bytes;
    }
    if (name == QLatin1String("scans")) {
        return p_->scans;
    }
    if (name == QLatin1String("rejects")) {
        return p_->rejects;
    }
    return name == QLatin1String("latency") ? p_->latency : nullptr;
}

// Redraws everything from the stored state, so it can be called after any change and in any order
// once the constructor has built the widgets.
void LinkPanel::refresh() {
    const std::vector<std::pair<QString, QString>> rows = rowsOf(p_->history.latest());
    for (std::size_t i = 0; i < rows.size() && i < p_->values.size(); ++i) {
        p_->values[i]->setText(rows[i].second);
    }
    p_->failure_label->setText(
        p_->failure.failed() ? tr("Last failure: %1").arg(QString::fromStdString(p_->failure.what))
                             : QString());
    p_->failure_label->setVisible(p_->failure.failed());

    const std::vector<vlo::LinkHistory::Rates> rates = p_->history.rates();
    // Picks one field out of each Rates entry by member pointer. Each series thus has one value
    // per interval, and the curves within a plot line up.
    auto series = [&rates](double vlo::LinkHistory::Rates::*field) {
        std::vector<double> v;
        v.reserve(rates.size());
        for (const auto& r : rates) {
            v.push_back(r.*field);
        }
        return v;
    };
    using R = vlo::LinkHistory::Rates;
    p_->bytes->setSeries({{tr("in"), QColor(0x1f, 0x77, 0xb4), series(&R::bytes_in)},
                          {tr("out"), QColor(0xff, 0x7f, 0x0e), series(&R::bytes_out)}});
    p_->scans->setSeries({{tr("scans"), QColor(0x2c, 0xa0, 0x2c), series(&R::scans)}});
    p_->rejects->setSeries({{tr("checksum"), QColor(0xd6, 0x27, 0x28), series(&R::checksum)},
                            {tr("echo"), QColor(0x94, 0x67, 0xbd), series(&R::echo)},
                            {tr("status"), QColor(0x8c, 0x56, 0x4b), series(&R::status)},
                            {tr("alphabet"), QColor(0xe3, 0x77, 0xc2), series(&R::alphabet)},
                            {tr("length"), QColor(0x7f, 0x7f, 0x7f), series(&R::length)}});
    // Negative latencies are passed on unchanged; the plot breaks its line there.
    p_->latency->setSeries({{tr("p50"), QColor(0x17, 0xbe, 0xcf), series(&R::reply_ms_p50)},
                            {tr("p99"), QColor(0xbc, 0xbd, 0x22), series(&R::reply_ms_p99)}});
}

// Builds the report from the stored state, not from the labels, except for the source note. Its
// fixed wording is not passed through tr(), unlike the panel's, so it reads the same in any
// interface language.
QString LinkPanel::diagnosticsText() const {
    const vlo::LinkStats s = p_->history.latest();
    QString text;
    text += QStringLiteral("pyxviewer %1\n").arg(QStringLiteral(PYX_VIEWER_VERSION));
    if (!s.sensor_id.empty()) {
        text += QStringLiteral("sensor: %1\n").arg(QString::fromStdString(s.sensor_id));
    }
    if (!sourceNote().isEmpty()) {
        text += QStringLiteral("source: %1\n").arg(sourceNote());
    }
    // Writes a heading and the indented lines below it: "PP" with lines a and b gives "PP:", "
    // a", "  b"; without lines it gives "PP: (none)".
    auto block = [&text](const char* name, const QStringList& lines) {
        text += QStringLiteral("%1:%2\n").arg(
            QLatin1String(name), lines.isEmpty() ? QStringLiteral(" (none)") : QString());
        for (const QString& line : lines) {
            text += QStringLiteral("  ") + line + QLatin1Char('\n');
        }
    };
    // Missing VV lines get their own wording, which tells the user how to have them read.
    if (p_->version_lines.isEmpty()) {
        text += QStringLiteral("VV: (not read yet: Help > Sensor Information reads them)\n");
    } else {
        block("VV", p_->version_lines);
    }
    block("PP", p_->parameter_lines);
    text += QStringLiteral("settings: %1\n")
                .arg(p_->settings.isEmpty() ? QStringLiteral("(none)") : p_->settings);
    // Left out when no rate is known, rather than reported as 0.
    if (p_->nominal > 0) {
        text += QStringLiteral("nominal scan rate: %1/s\n").arg(p_->nominal, 0, 'g', 4);
    }
    text += QStringLiteral("link:\n");
    text += QStringLiteral("  bytes in: %1\n  bytes out: %2\n  replies: %3\n  scans: %4\n")
                .arg(s.bytes_in)
                .arg(s.bytes_out)
                .arg(s.replies)
                .arg(s.scans);
    text +=
        QStringLiteral("  rejected: %1 (%2)\n").arg(s.rejected.total()).arg(byReason(s.rejected));
    text += QStringLiteral("  dropped: %1\n  probes: %2\n  line speed changes: %3\n")
                .arg(s.dropped)
                .arg(s.probes)
                .arg(s.rate_changes);
    text += QStringLiteral("  reply latency p50 / p99 / max: %1 / %2 / %3\n")
                .arg(milliseconds(s.reply_ms_p50), milliseconds(s.reply_ms_p99),
                     milliseconds(s.reply_ms_max));
    text += QStringLiteral("  first byte p50: %1\n  longest silence: %2 ms\n")
                .arg(milliseconds(s.first_byte_ms_p50))
                .arg(s.longest_silence_ms);
    text += QStringLiteral("last failure: %1\n")
                .arg(p_->failure.failed() ? QStringLiteral("%1: %2").arg(
                                                QLatin1String(reasonName(p_->failure.reason)),
                                                QString::fromStdString(p_->failure.what))
                                          : QStringLiteral("none"));
    return text;
}

// The signal follows the copying, so a receiver already finds the text on the clipboard.
void LinkPanel::copyDiagnostics() {
    QApplication::clipboard()->setText(diagnosticsText());
    emit diagnosticsCopied();
}
