/*
 * Shows distances and intensities of one scan in a two-column table and writes them to a CSV file.
 * Values come in from the owner and land in the table through one shared fill routine; the table
 * is the only store, so saving reads the numbers back from the cell texts. The buttons and the
 * selection only emit signals: the owner answers a request for data by setting new values. Set the
 * minimum distance before the distances, as it is applied while cells are filled.
 */
#include "LengthViewWidget.h"

#include <QBrush>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QSaveFile>
#include <QShortcut>
#include <QStringList>
#include <QTableWidgetItem>
#include <QTextStream>

struct LengthViewWidget::pImpl {
    LengthViewWidget* widget_;
    long min_distance_ = 0;
    // Under the table: how the last save went. Owned by the widget.
    QLabel* save_message_ = nullptr;

    explicit pImpl(LengthViewWidget* widget) : widget_(widget) {}

    // Writes values into one column from row 0 on and leaves the other column alone, so the two
    // may come from separate calls.
    void fill(int column, const std::vector<long>& values) {
        if (values.empty()) {
            return;
        }
        QTableWidget* table = widget_->length_table_;
        widget_->save_button_->setEnabled(true);

        const int n = static_cast<int>(values.size());
        // Rows are only added. The labels are set anew with them because Qt numbers rows from 1,
        // while row 0 must read as step 0.
        if (table->rowCount() < n) {
            table->setRowCount(n);
            QStringList labels;
            labels.reserve(n);
            for (int i = 0; i < n; ++i) {
                labels << QString::number(i);
            }
            table->setVerticalHeaderLabels(labels);
        }
        for (int i = 0; i < n; ++i) {
            const long value = values[static_cast<std::size_t>(i)];
            // A plain %1 formats without group separators: 1234 becomes "1234", which toLong() in
            // saveCsv() can read back.
            auto* item = new QTableWidgetItem(LengthViewWidget::tr("%1").arg(value));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // With a minimum of 20, a distance of 19 turns red and 20 does not; intensities are
            // never compared.
            if (column == 0 && value < min_distance_) {
                item->setForeground(QBrush(Qt::red));
            }
            // The table takes ownership of the item and deletes the one it replaces.
            table->setItem(i, column, item);
        }
    }
};

LengthViewWidget::LengthViewWidget(QWidget* parent)
    : QWidget(parent), pimpl(std::make_unique<pImpl>(this)) {
    // Creates the table, buttons and layout used below, so it has to come first.
    setupUi(this);
    pimpl->save_message_ = new QLabel(this);
    pimpl->save_message_->setObjectName(QStringLiteral("save_message_label_"));
    pimpl->save_message_->setWordWrap(true);
    pimpl->save_message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pimpl->save_message_->hide();
    verticalLayout->insertWidget(verticalLayout->indexOf(length_table_) + 1, pimpl->save_message_);

    length_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    length_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    length_table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    connect(update_button_, &QPushButton::clicked, this, &LengthViewWidget::updatePressed);
    connect(save_button_, &QPushButton::clicked, this, &LengthViewWidget::savePressed);
    connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
    connect(length_table_, &QTableWidget::itemSelectionChanged, this,
            &LengthViewWidget::itemSelectionChanged);

    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &LengthViewWidget::quitPressed);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this,
            &QWidget::close);
}

// Defined here because unique_ptr needs the complete pImpl to delete it.
LengthViewWidget::~LengthViewWidget() = default;

// Cells already filled keep their colour until the next setLength().
void LengthViewWidget::setMinDistance(long min_distance) {
    pimpl->min_distance_ = min_distance;
}

void LengthViewWidget::setLength(const std::vector<long>& ranges) {
    pimpl->fill(0, ranges);
}

void LengthViewWidget::setIntensity(const std::vector<long>& intensities) {
    pimpl->fill(1, intensities);
}

bool LengthViewWidget::saveCsv(const QString& path, QString* reason) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (reason) {
            *reason = file.errorString();
        }
        return false;
    }
    QTextStream out(&file);
    const int rows = length_table_->rowCount();
    for (int r = 0; r < rows; ++r) {
        out << r << ',';
        for (int column = 0; column < 2; ++column) {
            // A cell never filled has no item and writes no field: step 5 gives "5,1234,300," with
            // an intensity and "5,1234," without.
            if (const QTableWidgetItem* item = length_table_->item(r, column)) {
                out << item->text().toLong() << ',';
            }
        }
        out << '\n';
    }
    // The stream buffers its output, so its status covers the last lines only after a flush.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
    }
    // After cancelWriting() commit() returns false, so a failed write also leaves through this
    // branch.
    if (!file.commit()) {
        if (reason) {
            *reason = file.errorString();
        }
        return false;
    }
    return true;
}

bool LengthViewWidget::saveTo(const QString& path) {
    QString reason;
    const bool saved = saveCsv(path, &reason);
    QLabel* label = pimpl->save_message_;
    if (saved) {
        // Drops the red that an earlier failure may have left.
        label->setStyleSheet(QString());
        label->setText(tr("Saved to %1").arg(path));
    } else {
        // The old file, if any, is as it was: only a complete file replaces it.
        label->setStyleSheet(QStringLiteral("color: #b00000;"));
        // Both arguments go into one arg() call: chained calls would put the reason into a path
        // that itself contains "%1".
        label->setText(tr("Could not save %1: %2").arg(path, reason));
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

// Also emits when the selection becomes empty, which lets the receiver drop its lines. Repeated
// rows are passed on as they are; PyxViewerWindow::receiveDrawLine() removes them for the step
// plot.
void LengthViewWidget::itemSelectionChanged() {
    std::vector<int> indexes;
    const QList<QTableWidgetItem*> selected = length_table_->selectedItems();
    indexes.reserve(static_cast<std::size_t>(selected.size()));
    for (const QTableWidgetItem* item : selected) {
        indexes.push_back(item->row());
    }
    emit drawLineRequest(indexes);
}

// Reached by the Close button and Ctrl+W alike, so the owner can untick its menu entry either way.
void LengthViewWidget::closeEvent(QCloseEvent* event) {
    emit widgetClose("LengthViewWidget");
    event->accept();
}
