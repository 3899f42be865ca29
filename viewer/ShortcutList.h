#ifndef PYX_VIEWER_SHORTCUT_LIST_H
#define PYX_VIEWER_SHORTCUT_LIST_H

#include <QString>
#include <vector>

class QWidget;

// Help > Keyboard shortcuts and Help > Documentation.
//
// GUI thread only.
class ShortcutList {
public:
    struct Entry {
        QString keys;  // as the menus write them ("Ctrl+S", "Shift+Click")
        QString does;
    };

    // Every key of window: the shortcut of each of its actions (menus and
    // toolbar; the text without its & marks), each of its own QShortcuts
    // (their "what's this" text says what they do), then what the mouse
    // does in the scan view. In that order, each key once per meaning.
    static std::vector<Entry> of(const QWidget* window);
    // A dialog with the list, modal to window; returns when it is closed.
    static void showDialog(QWidget* window);

    // The README: installed beside the program (share/doc/pyxviewer), else
    // in the source tree the program was built from. The path found, empty
    // when there is none.
    static QString documentationPath();
    // Opens documentationPath() with the desktop's viewer. Empty on
    // success, else what went wrong.
    static QString openDocumentation();
};

#endif
