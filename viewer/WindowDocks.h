#ifndef PYX_VIEWER_WINDOW_DOCKS_H
#define PYX_VIEWER_WINDOW_DOCKS_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <vector>

class QAction;
class QDockWidget;
class QMainWindow;
class QWidget;

// The viewer's panels (the data table, the capture settings, the sensor
// information) as dock widgets of the main window, which the user can place
// at any side, tabify, float and close.
//
// Each panel keeps its menu entry: triggering it shows and raises the dock
// and checks the entry; the entry never hides it. Closing the dock (its
// title bar's button) or the panel's own close (its Close button, Ctrl+W
// while it floats) closes the dock and unchecks the entry. While the window
// closes (setClosing()) the entries keep their marks, so the visibility
// stored at exit is the one the user had.
//
// A panel's own window shortcuts (Ctrl+W, Ctrl+Q: addWindowShortcuts()) work
// while its dock floats; docked, the window's own keys answer.
//
// GUI thread only. The docks are children of the window; panels and menu
// entries must outlive nothing here: the window owns all of them.
class WindowDocks : public QObject {
    Q_OBJECT

public:
    explicit WindowDocks(QMainWindow* window);

    // Puts panel into a new dock named object_name, in area, hidden; the
    // dock's title is the panel's window title. entry: the panel's menu
    // entry (checkable), not null. floating: the dock starts as a window of
    // its own.
    QDockWidget* addPanel(QWidget* panel, const QString& object_name, Qt::DockWidgetArea area,
                          QAction* entry, bool floating = false);
    // Puts the dock of panel b on a tab behind that of a.
    void tabify(QWidget* a, QWidget* b);
    // Takes the layout as it now is as the one Reset layout goes back to.
    void keepDefaultLayout();

    // The window's layout (toolbars and docks: their places, sizes, tabs,
    // floating), for the settings; restoreLayout() gives it back, then
    // shows exactly the docks whose entries are checked. False for a blob
    // that is no layout.
    QByteArray saveLayout() const;
    bool restoreLayout(const QByteArray& layout);
    // The default layout back, with the docks now open still open.
    void resetLayout();

    // Shows and raises the dock of panel, checks its entry.
    void showPanel(QWidget* panel);
    QDockWidget* dockOf(const QWidget* panel) const;
    void setClosing(bool closing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Panel {
        QWidget* panel;
        QDockWidget* dock;
        QAction* entry;
    };
    const Panel* find(const QObject* object) const;
    void showOnlyChecked();

    QMainWindow* window_;
    std::vector<Panel> panels_;
    QByteArray default_layout_;
    bool closing_ = false;
};

#endif
