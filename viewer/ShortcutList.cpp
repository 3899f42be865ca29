/*
 * Gathers the keys and mouse gestures of a window from its live QAction and QShortcut children,
 * shows them in a modal table, and finds and opens the README. The list is built anew for every
 * dialog, so a shortcut changed at run time shows up the next time. openDocumentation() gets its
 * path from documentationPath() and hands a failure back as text, which leaves it to the caller
 * where to show it. Nothing is kept between calls.
 */
#include "ShortcutList.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QShortcut>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace {

// ShortcutList is no QObject and so has no tr() of its own. The context string is part of the
// lookup key: changing it loses the existing translations.
QString tr(const char* text) {
    return QCoreApplication::translate("ShortcutList", text);
}

// Both keys and text must match for a duplicate: the same action text under the same key gives one
// row, the same key with two meanings gives two.
void addOnce(std::vector<ShortcutList::Entry>& list, const QString& keys, const QString& does) {
    for (const ShortcutList::Entry& e : list) {
        if (e.keys == keys && e.does == does) {
            return;
        }
    }
    list.push_back({keys, does});
}

}  // namespace

std::vector<ShortcutList::Entry> ShortcutList::of(const QWidget* window) {
    std::vector<Entry> list;
    // The search goes through all descendants, so actions of nested menus and toolbars count too.
    // An action without a shortcut adds nothing, as the inner loop does not run.
    for (const QAction* action : window->findChildren<QAction*>()) {
        for (const QKeySequence& keys : action->shortcuts()) {
            QString does = action->text();
            // Cleaned before addOnce() compares: "&Open..." and "Open" on the same key end up as
            // one row.
            does.remove(QLatin1Char('&'));
            does.remove(QStringLiteral("..."));
            does.remove(QStringLiteral("…"));
            addOnce(list, keys.toString(QKeySequence::NativeText), does);
        }
    }
    // Direct children only, so that a shortcut belonging to a child widget is not listed as one of
    // the window's.
    for (const QShortcut* key : window->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        addOnce(list, key->key().toString(QKeySequence::NativeText), key->whatsThis());
    }
    addOnce(list, tr("Wheel"), tr("Zoom about the pointer (away from you: in)"));
    addOnce(list, tr("Drag"), tr("Pan the view"));
    addOnce(list, tr("Shift+Click, Shift+Click"), tr("Measure with the ruler"));
    return list;
}

void ShortcutList::showDialog(QWidget* window) {
    QDialog dialog(window);
    dialog.setObjectName(QStringLiteral("shortcuts_dialog_"));
    dialog.setWindowTitle(tr("Keyboard shortcuts"));
    const std::vector<Entry> list = of(window);
    auto* table = new QTableWidget(static_cast<int>(list.size()), 2, &dialog);
    table->setObjectName(QStringLiteral("shortcuts_table_"));
    table->setHorizontalHeaderLabels({tr("Keys"), tr("Does")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int row = static_cast<int>(i);
        table->setItem(row, 0, new QTableWidgetItem(list[i].keys));
        table->setItem(row, 1, new QTableWidgetItem(list[i].does));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so the box emits rejected(), which ends exec() below.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // Every row in view where the screen has the room.
    const int rows = table->verticalHeader()->length() + table->horizontalHeader()->height();
    dialog.resize(std::max(460, table->horizontalHeader()->length() + 40),
                  std::min(rows + 90, 900));
    dialog.exec();
}

QString ShortcutList::documentationPath() {
    const QDir here(QCoreApplication::applicationDirPath());
    // Order decides: an installed README, plain or compressed, is preferred to the one of the
    // build.
    const QString candidates[] = {
        here.filePath(QStringLiteral("../share/doc/pyxviewer/README.md")),
        here.filePath(QStringLiteral("../share/doc/pyxviewer/README.md.gz")),
        QStringLiteral(PYX_VIEWER_README),
    };
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile()) {
            return QFileInfo(path).canonicalFilePath();
        }
    }
    return QString();
}

QString ShortcutList::openDocumentation() {
    const QString path = documentationPath();
    if (path.isEmpty()) {
        return tr(
            "No documentation found: the README is neither installed beside the program "
            "nor in the folder it was built from.");
    }
    // True means only that the desktop took the request; a viewer that fails later is not noticed
    // here.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        return tr("Could not open the documentation %1: the desktop has no program for it.")
            .arg(path);
    }
    return QString();
}
