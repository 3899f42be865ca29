#ifndef PYX_VIEWER_WINDOW_SHORTCUTS_H
#define PYX_VIEWER_WINDOW_SHORTCUTS_H

#include <functional>

class QWidget;

// The keys every sub-window of the viewer answers while it is the active
// window: Ctrl+W closes it (as its own close button does, so its
// closeEvent() runs), Ctrl+Q calls quit, which asks the whole program to
// end. The shortcuts are children of window and go with it.
//
// window: not null. quit: not empty; called on the GUI thread for each
// Ctrl+Q, and only while window exists.
void addWindowShortcuts(QWidget* window, std::function<void()> quit);

#endif
