#include "WindowDocks.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QShortcut>
#include <QTimer>

namespace {

// Bumped when the docks change in a way an old layout would restore wrongly.
constexpr int kLayoutVersion = 1;

// The panel's own window shortcuts answer only while it is a window of its
// own: docked, they would clash with the main window's same keys.
void enablePanelShortcuts(QWidget* panel, bool on) {
    for (QShortcut* shortcut : panel->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        shortcut->setEnabled(on);
    }
}

}  // namespace

WindowDocks::WindowDocks(QMainWindow* window) : QObject(window), window_(window) {
    window_->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks |
                            QMainWindow::AllowNestedDocks);
}

QDockWidget* WindowDocks::addPanel(QWidget* panel, const QString& object_name,
                                   Qt::DockWidgetArea area, QAction* entry, bool floating) {
    auto* dock = new QDockWidget(panel->windowTitle(), window_);
    dock->setObjectName(object_name);
    panel->setWindowFlags(Qt::Widget);
    dock->setWidget(panel);
    panel->show();
    window_->addDockWidget(area, dock);
    dock->setFloating(floating);
    dock->hide();
    enablePanelShortcuts(panel, floating);
    connect(dock, &QDockWidget::topLevelChanged, panel,
            [panel](bool on) { enablePanelShortcuts(panel, on); });
    dock->installEventFilter(this);
    panel->installEventFilter(this);
    panels_.push_back({panel, dock, entry});
    return dock;
}

void WindowDocks::tabify(QWidget* a, QWidget* b) {
    window_->tabifyDockWidget(dockOf(a), dockOf(b));
}

void WindowDocks::keepDefaultLayout() {
    default_layout_ = window_->saveState(kLayoutVersion);
}

QByteArray WindowDocks::saveLayout() const {
    return window_->saveState(kLayoutVersion);
}

bool WindowDocks::restoreLayout(const QByteArray& layout) {
    const bool ok = !layout.isEmpty() && window_->restoreState(layout, kLayoutVersion);
    showOnlyChecked();
    return ok;
}

void WindowDocks::resetLayout() {
    window_->restoreState(default_layout_, kLayoutVersion);
    showOnlyChecked();
}

void WindowDocks::showPanel(QWidget* panel) {
    for (const Panel& p : panels_) {
        if (p.panel == panel) {
            p.dock->show();
            p.dock->raise();
            p.entry->setChecked(true);
        }
    }
}

QDockWidget* WindowDocks::dockOf(const QWidget* panel) const {
    for (const Panel& p : panels_) {
        if (p.panel == panel) {
            return p.dock;
        }
    }
    return nullptr;
}

void WindowDocks::setClosing(bool closing) {
    closing_ = closing;
}

const WindowDocks::Panel* WindowDocks::find(const QObject* object) const {
    for (const Panel& p : panels_) {
        if (p.panel == object || p.dock == object) {
            return &p;
        }
    }
    return nullptr;
}

// A saved layout brings back the docks' visibility of its own time; what the
// entries say wins.
void WindowDocks::showOnlyChecked() {
    for (const Panel& p : panels_) {
        p.dock->setVisible(p.entry->isChecked());
    }
}

// The dock's close button and the panel's own close both close the dock
// and uncheck the entry. The panel, hidden by its close, is shown again
// inside the closed dock, so that the dock shows it when it opens.
bool WindowDocks::eventFilter(QObject* watched, QEvent* event) {
    const Panel* p = find(watched);
    if (!p || closing_) {
        return false;
    }
    if (watched == p->dock && event->type() == QEvent::Close) {
        p->entry->setChecked(false);
    } else if (watched == p->panel && event->type() == QEvent::Hide && p->panel->isHidden()) {
        QDockWidget* dock = p->dock;
        QWidget* panel = p->panel;
        QAction* entry = p->entry;
        entry->setChecked(false);
        // Unless the entry showed the dock again meanwhile.
        QTimer::singleShot(0, dock, [dock, panel, entry] {
            if (!entry->isChecked()) {
                dock->close();
            }
            panel->show();
        });
    }
    return false;
}
