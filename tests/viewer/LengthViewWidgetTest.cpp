/*
 * Drives the distance and intensity table widget directly, with no sensor behind it, and checks
 * what a user or the surrounding window would notice. A fixture struct owns one widget, reaches
 * its inner table by object name and records the signals it emits, so a test fills the widget
 * through its setters and then reads cells, recorded signals or a saved CSV. Fills build on one
 * another: rows, minimum distance and measuring area persist in the widget between calls, so the
 * order of the setters within a test matters. Each test builds its own fixture, so nothing carries
 * over from one to the next.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "panels/LengthViewWidget.h"

namespace {

// The member order is needed: table is initialised by searching widget, which must already be
// constructed. The recording lambdas hold this, so the struct has to stay where it was built.
struct Table {
    LengthViewWidget widget;
    QTableWidget* table = widget.findChild<QTableWidget*>("length_table_");
    std::vector<std::vector<int>> lines;  // every drawLineRequest
    // One entry per signal in order of arrival; a close also carries the name the widget sent.
    std::vector<std::string> events;

    Table() {
        QObject::connect(&widget, &LengthViewWidget::drawLineRequest,
                         [this](const std::vector<int>& rows) { lines.push_back(rows); });
        QObject::connect(&widget, &LengthViewWidget::lengthViewRequest,
                         [this] { events.push_back("update"); });
        QObject::connect(&widget, &LengthViewWidget::widgetClose,
                         [this](const std::string& name) { events.push_back("close " + name); });
        QObject::connect(&widget, &LengthViewWidget::quit, [this] { events.push_back("quit"); });
    }

    QString text(int row, int column) const {
        // A cell that was never filled has no item at all, which differs from an item with empty
        // text. The "(none)" marker keeps the two apart, and tests rely on both.
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString("(none)");
    }
    // Call this only for a cell that has been filled, since the item is used without a null check.
    bool isRed(int row, int column) const {
        return table->item(row, column)->foreground().color() == QColor(Qt::red);
    }
    QAbstractButton* button(const char* name) {
        return pyxtest::child<QAbstractButton>(widget, name);
    }

    // Saves through the widget and reads the file back, one list entry per table row. The final
    // newline is cut first: "0,100,\n1,200,\n" would otherwise split into three entries, the last
    // one empty. An empty file needs its own case because splitting an empty string still yields
    // one entry.
    QStringList csv() {
        QTemporaryDir dir;
        const QString path = dir.filePath("length_data.csv");
        EXPECT_TRUE(widget.saveCsv(path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString all = QString::fromLatin1(file.readAll());
        EXPECT_TRUE(all.isEmpty() || all.endsWith('\n'));
        all.chop(1);
        return all.isEmpty() ? QStringList() : all.split('\n');
    }
};

TEST(LengthViewWidget, FormAndEmptyState) {
    Table t;
    ASSERT_NE(t.table, nullptr);
    EXPECT_EQ(t.widget.windowTitle(), "Measured Data");
    EXPECT_EQ(t.widget.size(), QSize(240, 571));
    // Distance and intensity, then the angle (shown first) and the
    // statistics (hidden until asked for).
    EXPECT_EQ(t.table->columnCount(), LengthViewWidget::kColumnCount);
    // Listed by logical column index, the one item() uses. The degree sign takes more than one
    // byte in UTF-8, hence fromUtf8 in the comparison.
    const char* headers[] = {"Distance [mm]", "Intensity", "Angle [°]", "Mean",
                             "Std",           "Min",       "Max",       "Valid"};
    for (int column = 0; column < LengthViewWidget::kColumnCount; ++column) {
        EXPECT_EQ(t.table->horizontalHeaderItem(column)->text(),
                  QString::fromUtf8(headers[column]));
        EXPECT_EQ(t.table->isColumnHidden(column), column >= LengthViewWidget::kMeanColumn)
            << column;
    }
    // visualIndex is the position on screen, so the angle stands leftmost while its logical index
    // stays as it was.
    EXPECT_EQ(t.table->horizontalHeader()->visualIndex(LengthViewWidget::kAngleColumn), 0);
    EXPECT_EQ(t.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Columns fit their headers; the user may widen them, the last takes the rest.
    EXPECT_EQ(t.table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_TRUE(t.table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(t.table->rowCount(), 0);
    EXPECT_FALSE(t.button("save_button_")->isEnabled());

    // Tab order: update, save, close, table.
    EXPECT_EQ(t.button("update_button_")->nextInFocusChain(), t.button("save_button_"));
    EXPECT_EQ(t.button("save_button_")->nextInFocusChain(), t.button("close_button_"));
    EXPECT_EQ(t.button("close_button_")->nextInFocusChain(), t.table);

    // Empty input must add no rows, and with no rows there is nothing to save, so the button stays
    // disabled.
    t.widget.setLength({});
    t.widget.setIntensity({});
    EXPECT_EQ(t.table->rowCount(), 0);
    EXPECT_FALSE(t.button("save_button_")->isEnabled());
    EXPECT_TRUE(t.csv().isEmpty());
}

TEST(LengthViewWidget, FillsRowsPerStepWithRedDistancesBelowTheMinimum) {
    Table t;
    t.widget.setLength({0, 15, 19, 20, 21, 4000});  // min_distance 0: nothing red
    for (int row = 0; row < 6; ++row) {
        EXPECT_FALSE(t.isRed(row, 0)) << row;
    }

    // The table is filled again after the minimum changes, so this test does not settle whether
    // the setter alone recolours rows already there.
    t.widget.setMinDistance(20);
    t.widget.setLength({0, 15, 19, 20, 21, 4000});
    t.widget.setIntensity({0, 1, 2});
    EXPECT_TRUE(t.button("save_button_")->isEnabled());
    ASSERT_EQ(t.table->rowCount(), 6);
    // The comparison is strict: with a minimum of 20, 19 is red and 20 is not. Without a measuring
    // area set, a 0 counts as too short as well.
    const bool red[] = {true, true, true, false, false, false};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(t.isRed(row, 0), red[row]) << row;
        EXPECT_EQ(t.table->verticalHeaderItem(row)->text(), QString::number(row));
        EXPECT_EQ(t.table->item(row, 0)->textAlignment(),
                  static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    }
    // Three intensities were given for six rows, so only rows 0 to 2 have an item for isRed to
    // look at.
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(t.isRed(row, 1)) << row;  // intensities are never red
    }
    EXPECT_EQ(t.text(5, 0), "4000");
    EXPECT_EQ(t.text(2, 1), "2");
    EXPECT_EQ(t.text(3, 1), "(none)");
}

// Rows of steps the sensor does not measure hold the capture's 0: they are
// shown empty in grey, not as red readings; the CSV still has them as 0.
TEST(LengthViewWidget, StepsOutsideTheMeasuringAreaAreNotRedZeros) {
    Table t;
    t.widget.setMinDistance(20);
    // Both ends belong to the area: rows 2, 3 and 4 are measured, while 0, 1, 5 and 6 are outside.
    t.widget.setMeasuringArea(2, 4);
    t.widget.setLength({0, 0, 0, 1500, 1600, 0, 0});
    t.widget.setIntensity({0, 0, 7, 8, 9, 0, 0});
    for (int row : {0, 1, 5, 6}) {
        EXPECT_EQ(t.text(row, 0), "") << row;
        EXPECT_FALSE(t.isRed(row, 0)) << row;
        EXPECT_EQ(t.text(row, 1), "") << row;
    }
    EXPECT_TRUE(t.isRed(2, 0)) << "a 0 inside the area is a failed reading";
    EXPECT_EQ(t.text(3, 0), "1500");
    EXPECT_EQ(t.text(4, 1), "9");
    const QStringList lines = t.csv();
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "0,0,0,");
    EXPECT_EQ(lines[3], "3,1500,8,");
}

// However narrow its window, every header shown reads whole.
TEST(LengthViewWidget, HeadersAreNeverCut) {
    Table t;
    t.widget.resize(100, 400);
    t.widget.setLength(std::vector<long>(1081, 1500));
    for (const bool statistics : {false, true}) {
        t.widget.setStatisticsShown(statistics);
        ASSERT_TRUE(pyxtest::showAndWait(t.widget));
        // Lets pending layout work finish, so the section sizes read below are the final ones.
        QApplication::processEvents();
        const QHeaderView* header = t.table->horizontalHeader();
        const QFontMetrics metrics(header->font());
        for (int column = 0; column < t.table->columnCount(); ++column) {
            // A hidden section has size 0 and would fail the width check.
            if (t.table->isColumnHidden(column)) {
                continue;
            }
            const QString text = t.table->horizontalHeaderItem(column)->text();
            EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(text))
                << text.toStdString() << (statistics ? " with statistics" : "");
        }
    }
}

// A fill never shrinks the table. After 800 values and then 500, rows 0 to 499 hold the new ones
// and 500 to 799 keep the old, in the CSV too.
TEST(LengthViewWidget, AShorterFillOverwritesOnlyItsOwnRows) {
    Table t;
    t.widget.setLength(std::vector<long>(800, 1111));
    t.widget.setLength(std::vector<long>(500, 2222));
    ASSERT_EQ(t.table->rowCount(), 800);
    EXPECT_EQ(t.text(0, 0), "2222");
    EXPECT_EQ(t.text(499, 0), "2222");
    EXPECT_EQ(t.text(500, 0), "1111");
    EXPECT_EQ(t.text(799, 0), "1111");
    EXPECT_EQ(t.table->verticalHeaderItem(799)->text(), "799");

    const QStringList lines = t.csv();
    ASSERT_EQ(lines.size(), 800);
    EXPECT_EQ(lines[499], "499,2222,");
    EXPECT_EQ(lines[500], "500,1111,");
}

TEST(LengthViewWidget, CsvHasTwoOrThreeFieldsPerLine) {
    Table t;
    std::vector<long> ranges(46, 0);
    ranges[44] = 1523;
    // A negative value must reach the CSV unchanged.
    ranges[45] = -7;
    t.widget.setLength(ranges);
    QStringList lines = t.csv();
    ASSERT_EQ(lines.size(), 46);
    EXPECT_EQ(lines[0], "0,0,");
    EXPECT_EQ(lines[44], "44,1523,");
    EXPECT_EQ(lines[45], "45,-7,");

    // Covers rows 0 to 44, so row 45 has no intensity cell and its line keeps two fields. An
    // intensity of 0 is still a value and is written, as row 0 shows.
    std::vector<long> intensities(45, 0);
    intensities[44] = 2817;
    t.widget.setIntensity(intensities);  // one row shorter than the ranges
    lines = t.csv();
    ASSERT_EQ(lines.size(), 46);
    EXPECT_EQ(lines[0], "0,0,0,");
    EXPECT_EQ(lines[44], "44,1523,2817,");
    EXPECT_EQ(lines[45], "45,-7,");
}

TEST(LengthViewWidget, AFailedSaveLeavesTheFileAlone) {
    Table t;
    t.widget.setLength({100, 200});
    QTemporaryDir dir;

    EXPECT_FALSE(t.widget.saveCsv(dir.filePath("missing/folder/length_data.csv")));
    EXPECT_FALSE(t.widget.saveCsv(dir.path()));  // a folder, not a file
    EXPECT_TRUE(QDir(dir.path()).exists());

    // The user is told where it went, or why not.
    const QString missing = dir.filePath("missing/length_data.csv");
    EXPECT_FALSE(t.widget.saveTo(missing));
    EXPECT_TRUE(t.widget.saveMessage().startsWith("Could not save " + missing + ": "))
        << t.widget.saveMessage().toStdString();
    // Only the length is compared, because the reason after the prefix comes from the system and
    // its wording varies.
    EXPECT_GT(t.widget.saveMessage().size(), QString("Could not save " + missing + ": ").size());
    EXPECT_TRUE(t.widget.saveTo(dir.filePath("new.csv")));
    EXPECT_EQ(t.widget.saveMessage(), "Saved to " + dir.filePath("new.csv"));
    // Removed so that the folder listing at the end can expect old.csv alone.
    QFile::remove(dir.filePath("new.csv"));

    // A successful save replaces a longer file completely.
    const QString path = dir.filePath("old.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'x'));
    // Closing flushes the 10000 bytes to disk before the save; the new content is only 14 bytes,
    // so any leftover tail would show.
    old.close();
    ASSERT_TRUE(t.widget.saveCsv(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("0,100,\n1,200,\n"));
    // Also shows that the save leaves no temporary file beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.csv"});
}

// The widget sends one row index per selected cell, not per row. The tests look at the newest
// request, as one change of selection may send several.
TEST(LengthViewWidget, SelectionBecomesLineIndexes) {
    Table t;
    t.widget.setLength({1, 2, 3, 4, 5});
    t.table->selectRow(2);
    ASSERT_FALSE(t.lines.empty());
    EXPECT_EQ(t.lines.back(), std::vector<int>{2});  // only the distance cell exists

    t.widget.setIntensity({6, 7, 8, 9, 10});
    t.table->selectRow(3);
    EXPECT_EQ(t.lines.back(), (std::vector<int>{3, 3}));  // both cells: twice

    // The previous request was {3, 3}, so an empty last entry proves that clearing sends a request
    // of its own.
    t.table->clearSelection();
    EXPECT_TRUE(t.lines.back().empty());

    // In this mode the second selection adds to the first instead of replacing it. Select without
    // the Rows flag takes a single cell, so each row appears once although its intensity cell
    // exists.
    t.table->setSelectionMode(QAbstractItemView::MultiSelection);
    t.table->setCurrentCell(0, 0, QItemSelectionModel::Select);
    t.table->setCurrentCell(4, 0, QItemSelectionModel::Select);
    std::vector<int> rows = t.lines.back();
    // The order in which selected cells are reported is not relied on.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{0, 4}));
}

TEST(LengthViewWidget, ButtonsAndShortcuts) {
    Table t;
    t.button("update_button_")->click();
    t.widget.show();
    t.button("close_button_")->click();
    EXPECT_FALSE(t.widget.isVisible());
    // Shown again so that Ctrl+W has an open window to close, which gives the second close event.
    t.widget.show();
    EXPECT_EQ(pyxtest::fireShortcuts(t.widget, {QKeySequence("Ctrl+W"), QKeySequence("Ctrl+Q")}),
              2);
    std::vector<std::string> events = t.events;
    // The update must come first, so it is left out of the sort; the rest are compared whatever
    // order the shortcuts fired in.
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"update", "close LengthViewWidget",
                                                "close LengthViewWidget", "quit"}));
}

}  // namespace
