/*
 * Shows one scan as a table with a row per step and saves it as CSV. setLength() and
 * setIntensity() go through pImpl::fill(), while setAngles() and setStatistics() write their own
 * columns and also keep the unrounded numbers for the statistics file. Rows and cell items are
 * created on demand and then reused. setMinDistance() and setMeasuringArea() only store values
 * that the next fill() reads, so they belong before the data. Saving goes through saveTo(), which
 * writes one or two files with writeWhole() and reports the result in the label under the table.
 */
#include "panels/LengthViewWidget.h"

#include <QBrush>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QStringList>
#include <QStyle>
#include <QTableWidgetItem>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "WindowShortcuts.h"
#include "ui_LengthViewWidget.h"

namespace {

// Scans per window, in the order of the combo box: its current index picks the entry, so the two
// must stay in step.
constexpr int kStatisticsWindows[] = {10, 100, 1000};
// An index into the array above, not a number of scans.
constexpr int kDefaultStatisticsWindow = 1;  // 100
// The window is widened to this when the statistics columns appear [pixels].
constexpr int kStatisticsWidth = 660;
// Room beside a column header's text [pixels]: the style's margins.
constexpr int kHeaderPadding = 8;

// QString::number() ignores the locale and writes a point as decimal separator, so the result can
// go between the commas of a CSV line.
QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

}  // namespace

struct LengthViewWidget::pImpl {
    LengthViewWidget* widget_;
    Ui::LengthViewWidgetForm ui_;
    long min_distance_ = 0;
    int area_first_ = 0;
    int area_last_ = -1;  // first > last: every row is measured
    // Under the table: how the last save went. Owned by the widget.
    QLabel* save_message_ = nullptr;
    // What the angle and statistics columns show, for the statistics CSV.
    std::vector<double> angles_;
    std::vector<ScanStatistics::Step> statistics_;

    explicit pImpl(LengthViewWidget* widget) : widget_(widget) {}

    // Rows are added for a longer column, never removed.
    void growTo(int n) {
        QTableWidget* table = ui_.length_table_;
        if (table->rowCount() >= n) {
            return;
        }
        table->setRowCount(n);
        QStringList labels;
        labels.reserve(n);
        for (int i = 0; i < n; ++i) {
            labels << QString::number(i);
        }
        table->setVerticalHeaderLabels(labels);
        // More digits, as from row 999 to row 1000, make the row header wider, so the table's
        // minimum width is worked out again.
        fitHeaders();
    }

    // The cell's item, made on first use; later fills change its text, so a
    // table refreshed with every scan keeps its items (and its selection).
    QTableWidgetItem* cell(int row, int column) {
        QTableWidget* table = ui_.length_table_;
        QTableWidgetItem* item = table->item(row, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, item);
        }
        return item;
    }

    void fill(int column, const std::vector<long>& values) {
        // An empty column leaves the table as it is, with the values of the previous fill and the
        // save button unchanged.
        if (values.empty()) {
            return;
        }
        ui_.save_button_->setEnabled(true);
        const int n = static_cast<int>(values.size());
        // Has to be read before growTo() adds the rows.
        const bool first_fill = ui_.length_table_->rowCount() == 0;
        growTo(n);
        for (int i = 0; i < n; ++i) {
            const long value = values[static_cast<std::size_t>(i)];
            QTableWidgetItem* item = cell(i, column);
            // With an area of 44 to 725, rows 44 and 725 are measured and rows 43 and 726 turn
            // grey; with the initial 0 and -1 the first test holds for every row.
            const bool measured = area_first_ > area_last_ || (area_first_ <= i && i <= area_last_);
            if (!measured) {
                item->setText(QString());
                item->setBackground(QBrush(Qt::lightGray));
                continue;
            }
            // An empty QVariant clears the role, so a cell greyed by an earlier area gets the
            // table's own background back.
            item->setData(Qt::BackgroundRole, QVariant());
            item->setText(LengthViewWidget::tr("%1").arg(value));
            // Only distances are compared, and the limit itself passes: with a minimum of 20, 19
            // is red and 20 is not. The other branch takes the red away again when a reused cell
            // gets a value that passes.
            if (column == kDistanceColumn && value < min_distance_) {
                item->setForeground(QBrush(Qt::red));
            } else {
                item->setData(Qt::ForegroundRole, QVariant());
            }
        }
        // A new table opens at the first measured step, not at the
        // unmeasured ones before it.
        // Queued: a table that opens with this fill is laid out by then.
        if (first_fill && area_first_ > 0 && area_first_ <= area_last_ && area_first_ < n) {
            QTableWidget* table = ui_.length_table_;
            QTableWidgetItem* item = cell(area_first_, column);
            // The table is the timer's context, so the call is dropped if the table is gone by
            // then. The item pointer stays valid because cell() never replaces an item.
            QTimer::singleShot(0, table, [table, item] {
                table->scrollToItem(item, QAbstractItemView::PositionAtTop);
            });
        }
    }

    void fillStatistics(const std::vector<ScanStatistics::Step>& steps) {
        growTo(static_cast<int>(steps.size()));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const ScanStatistics::Step& s = steps[i];
            const int row = static_cast<int>(i);
            // A step without a valid reading has no mean or extremes to show, so those cells are
            // blanked; its share is still written, with 0.25 shown as "25 %".
            const bool any = s.valid > 0;
            cell(row, kMeanColumn)->setText(any ? fixed(s.mean, 1) : QString());
            cell(row, kStdColumn)->setText(any ? fixed(s.std, 2) : QString());
            cell(row, kMinColumn)->setText(any ? QString::number(s.min) : QString());
            cell(row, kMaxColumn)->setText(any ? QString::number(s.max) : QString());
            cell(row, kValidColumn)
                ->setText(LengthViewWidget::tr("%1 %").arg(fixed(100.0 * s.validShare(), 0)));
        }
    }

    void showStatisticsColumns(bool shown) {
        QTableWidget* table = ui_.length_table_;
        for (int column = kMeanColumn; column <= kValidColumn; ++column) {
            table->setColumnHidden(column, !shown);
        }
        // Only ever widens: hiding the columns again leaves the window's size alone.
        if (shown && widget_->width() < kStatisticsWidth) {
            widget_->resize(kStatisticsWidth, widget_->height());
        }
        fitHeaders();
    }

    // Each shown column is as wide as its header ("Distance [mm]") or its
    // widest value, whichever is wider, and the last one takes what is
    // left; the table is kept wide enough for all of them to read whole.
    void fitHeaders() {
        QTableWidget* table = ui_.length_table_;
        QHeaderView* header = table->horizontalHeader();
        const QFontMetrics head(header->font());
        const QFontMetrics cells(table->font());
        // The widest value each column shows.
        const QString samples[kColumnCount] = {QStringLiteral("65535"),   QStringLiteral("65535"),
                                               QStringLiteral("-135.00"), QStringLiteral("65535.0"),
                                               QStringLiteral("9999.9"),  QStringLiteral("65535"),
                                               QStringLiteral("65535"),   QStringLiteral("100 %")};
        // Starts with what lies beside the columns: row numbers, frame on both sides and the
        // vertical scroll bar, which is counted whether or not it is showing.
        int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth() +
                    table->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        for (int column = 0; column < kColumnCount; ++column) {
            const QTableWidgetItem* item = table->horizontalHeaderItem(column);
            if (table->isColumnHidden(column) || !item) {
                continue;
            }
            // A header of 90 pixels over a sample of 40 gives 90 + 2 * 8 = 106.
            const int size = std::max(head.horizontalAdvance(item->text()),
                                      cells.horizontalAdvance(samples[column])) +
                             2 * kHeaderPadding;
            // Interactive mode keeps the size set on the next line and lets the user drag it; a
            // stretching or content-fitted section would override it.
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            header->resizeSection(column, size);
            width += size;
        }
        header->setStretchLastSection(true);
        table->setMinimumWidth(width);
    }

    void setUpColumns() {
        QTableWidget* table = ui_.length_table_;
        table->setColumnCount(kColumnCount);
        const QString headers[] = {
            LengthViewWidget::tr("Angle [°]"), LengthViewWidget::tr("Mean"),
            LengthViewWidget::tr("Std"),       LengthViewWidget::tr("Min"),
            LengthViewWidget::tr("Max"),       LengthViewWidget::tr("Valid")};
        // The headers array starts with the angle, so the column number is shifted by kAngleColumn
        // to index it.
        for (int column = kAngleColumn; column < kColumnCount; ++column) {
            table->setHorizontalHeaderItem(column,
                                           new QTableWidgetItem(headers[column - kAngleColumn]));
        }
        QHeaderView* header = table->horizontalHeader();
        // Moves the angle to the far left on screen only. Its logical index stays kAngleColumn, so
        // cell() and the savers address columns as before.
        header->moveSection(header->visualIndex(kAngleColumn), 0);
        showStatisticsColumns(false);
    }

    void writeStatistics(QTextStream& out) const {
        out << kStatisticsHeader << '\n';
        for (std::size_t i = 0; i < statistics_.size(); ++i) {
            const ScanStatistics::Step& s = statistics_[i];
            out << i << ',';
            if (i < angles_.size()) {
                out << fixed(angles_[i], 3);
            }
            out << ',';
            if (s.valid > 0) {
                out << fixed(s.mean, 3) << ',' << fixed(s.std, 3) << ',' << s.min << ',' << s.max;
            } else {
                // Three commas keep four empty fields, so that the share stays in the seventh:
                // step 7 at -135 degrees with a share of 0 gives "7,-135.000,,,,,0.000".
                out << ",,,";
            }
            out << ',' << fixed(s.validShare(), 3) << '\n';
        }
    }
};

namespace {

// Writes through a QSaveFile: an existing file is replaced only by a
// complete one.
bool writeWhole(const QString& path, QString* reason,
                const std::function<void(QTextStream&)>& write) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (reason) {
            *reason = file.errorString();
        }
        return false;
    }
    QTextStream out(&file);
    write(out);
    // Pushes the stream's buffer into the file, so that status() below covers the last bytes too.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        // After this commit() returns false and drops the temporary file, so a write error leaves
        // by the same exit as a failed commit.
        file.cancelWriting();
    }
    if (!file.commit()) {
        if (reason) {
            *reason = file.errorString();
        }
        return false;
    }
    return true;
}

}  // namespace

LengthViewWidget::LengthViewWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this)) {
    Ui::LengthViewWidgetForm& ui = pimpl->ui_;
    ui.setupUi(this);
    pimpl->save_message_ = new QLabel(this);
    pimpl->save_message_->setObjectName(QStringLiteral("save_message_label_"));
    pimpl->save_message_->setWordWrap(true);
    pimpl->save_message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pimpl->save_message_->hide();
    ui.verticalLayout->insertWidget(ui.verticalLayout->indexOf(ui.length_table_) + 1,
                                    pimpl->save_message_);

    ui.length_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pimpl->setUpColumns();
    ui.statistics_scans_combo_->setCurrentIndex(kDefaultStatisticsWindow);
    connect(ui.statistics_checkbox_, &QCheckBox::toggled, this,
            [this](bool shown) { pimpl->showStatisticsColumns(shown); });
    connect(ui.statistics_scans_combo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { emit statisticsWindowChanged(statisticsWindow()); });

    connect(ui.update_button_, &QPushButton::clicked, this, &LengthViewWidget::updatePressed);
    connect(ui.save_button_, &QPushButton::clicked, this, &LengthViewWidget::savePressed);
    connect(ui.close_button_, &QPushButton::clicked, this, &QWidget::close);
    connect(ui.length_table_, &QTableWidget::itemSelectionChanged, this,
            &LengthViewWidget::itemSelectionChanged);

    addWindowShortcuts(this, [this] { quitPressed(); });
}

LengthViewWidget::~LengthViewWidget() = default;

// Cells already filled keep their colour until the next setLength().
void LengthViewWidget::setMinDistance(long min_distance) {
    pimpl->min_distance_ = min_distance;
}

void LengthViewWidget::setMeasuringArea(int first, int last) {
    pimpl->area_first_ = first;
    pimpl->area_last_ = last;
}

void LengthViewWidget::setLength(const std::vector<long>& ranges) {
    pimpl->fill(0, ranges);
}

void LengthViewWidget::setIntensity(const std::vector<long>& intensities) {
    pimpl->fill(1, intensities);
}

void LengthViewWidget::setAngles(const std::vector<double>& degrees) {
    // Kept in full for the CSV: 0.3515625 is "0.35" in the table and "0.352" in the file.
    pimpl->angles_ = degrees;
    pimpl->growTo(static_cast<int>(degrees.size()));
    for (std::size_t i = 0; i < degrees.size(); ++i) {
        pimpl->cell(static_cast<int>(i), kAngleColumn)->setText(fixed(degrees[i], 2));
    }
}

void LengthViewWidget::setStatistics(const std::vector<ScanStatistics::Step>& steps) {
    pimpl->statistics_ = steps;
    pimpl->fillStatistics(steps);
}

bool LengthViewWidget::isLive() const {
    return pimpl->ui_.live_checkbox_->isChecked();
}

void LengthViewWidget::setLive(bool live) {
    pimpl->ui_.live_checkbox_->setChecked(live);
}

bool LengthViewWidget::statisticsShown() const {
    return pimpl->ui_.statistics_checkbox_->isChecked();
}

void LengthViewWidget::setStatisticsShown(bool shown) {
    pimpl->ui_.statistics_checkbox_->setChecked(shown);
}

int LengthViewWidget::statisticsWindow() const {
    const int index = pimpl->ui_.statistics_scans_combo_->currentIndex();
    // currentIndex() is -1 when nothing is chosen; the default window is used then.
    return kStatisticsWindows[index >= 0 && index < 3 ? index : kDefaultStatisticsWindow];
}

void LengthViewWidget::setStatisticsWindow(int scans) {
    // A count that is not in the list selects the default: 50 gives 100 scans. Setting the index
    // emits statisticsWindowChanged() only if it differs from the current one.
    int index = kDefaultStatisticsWindow;
    for (int i = 0; i < 3; ++i) {
        if (kStatisticsWindows[i] == scans) {
            index = i;
        }
    }
    pimpl->ui_.statistics_scans_combo_->setCurrentIndex(index);
}

bool LengthViewWidget::saveCsv(const QString& path, QString* reason) const {
    return writeWhole(path, reason, [this](QTextStream& out) {
        const int rows = pimpl->ui_.length_table_->rowCount();
        for (int r = 0; r < rows; ++r) {
            out << r << ',';
            for (int column = kDistanceColumn; column <= kIntensityColumn; ++column) {
                if (const QTableWidgetItem* item = pimpl->ui_.length_table_->item(r, column)) {
                    // A greyed cell's text is empty and toLong() makes it 0. Every field is
                    // followed by a comma, the last included: row 44 with 1200 and 300 gives
                    // "44,1200,300,".
                    out << item->text().toLong() << ',';
                }
            }
            out << '\n';
        }
    });
}

bool LengthViewWidget::saveStatisticsCsv(const QString& path, QString* reason) const {
    return writeWhole(path, reason, [this](QTextStream& out) { pimpl->writeStatistics(out); });
}

QString LengthViewWidget::statisticsPathFor(const QString& path) {
    const QFileInfo info(path);
    // completeSuffix() begins after the first dot, and the chop below takes that dot too:
    // "length_data.csv" becomes "length_data_statistics.csv", and "run.1.csv" becomes
    // "run_statistics.1.csv".
    const QString suffix = info.completeSuffix();
    const QString base =
        suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    const QString name =
        base + QStringLiteral("_statistics") + (suffix.isEmpty() ? QString() : "." + suffix);
    return info.dir().filePath(name);
}

bool LengthViewWidget::saveTo(const QString& path) {
    QString reason;
    QString failed = path;
    bool saved = saveCsv(path, &reason);
    const bool with_statistics = statisticsShown() && !pimpl->statistics_.empty();
    const QString statistics = statisticsPathFor(path);
    // The statistics file is tried only after the first one is saved. If it fails, the first file
    // stays in place and the message names only the statistics file.
    if (saved && with_statistics) {
        saved = saveStatisticsCsv(statistics, &reason);
        failed = statistics;
    }
    QLabel* label = pimpl->save_message_;
    if (saved) {
        label->setStyleSheet(QString());
        // Both paths go into one arg() call, which does not look for markers in the inserted text;
        // a path containing "%2" stays intact.
        label->setText(with_statistics ? tr("Saved to %1 and %2").arg(path, statistics)
                                       : tr("Saved to %1").arg(path));
    } else {
        // The old file, if any, is as it was: only a complete file replaces it.
        label->setStyleSheet(QStringLiteral("color: #b00000;"));
        label->setText(tr("Could not save %1: %2").arg(failed, reason));
    }
    label->setToolTip(label->text());
    label->show();
    return saved;
}

QString LengthViewWidget::saveMessage() const {
    return pimpl->save_message_->text();
}

void LengthViewWidget::updatePressed() {
    emit lengthViewRequest();
}

void LengthViewWidget::savePressed() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save length data."), QStringLiteral("length_data.csv"), tr("CSV (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    saveTo(path);
}

void LengthViewWidget::quitPressed() {
    emit quit();
}

void LengthViewWidget::itemSelectionChanged() {
    std::vector<int> indexes;
    std::vector<int> others;
    std::set<int> counted;
    const QList<QTableWidgetItem*> selected = pimpl->ui_.length_table_->selectedItems();
    indexes.reserve(static_cast<std::size_t>(selected.size()));
    for (const QTableWidgetItem* item : selected) {
        if (item->column() == kDistanceColumn || item->column() == kIntensityColumn) {
            // Distance and intensity cells each add their row, so a row with both selected is
            // listed twice.
            indexes.push_back(item->row());
            counted.insert(item->row());
        } else {
            others.push_back(item->row());
        }
    }
    for (const int row : others) {
        // The other columns add a row only if it is not listed yet, which needs the full set from
        // the first loop. Selecting distance, intensity and mean of row 5 and the angle of row 7
        // gives 5, 5, 7.
        if (counted.insert(row).second) {
            indexes.push_back(row);
        }
    }
    // Sent for an empty selection too, with an empty list.
    emit drawLineRequest(indexes);
}

void LengthViewWidget::closeEvent(QCloseEvent* event) {
    emit widgetClose("LengthViewWidget");
    event->accept();
}
