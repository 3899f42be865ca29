#ifndef PYX_TESTS_VIEWER_FOREIGN_WINDOW_H
#define PYX_TESTS_VIEWER_FOREIGN_WINDOW_H

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace pyxtest {

// The main window of another process on the test's X server ($DISPLAY),
// driven as a user drives it: found by the process id that Qt puts on its
// windows (_NET_WM_PID), given Ctrl+Q, or closed the way a window manager's
// close button does (WM_DELETE_WINDOW). The server runs no window manager,
// so every top-level window is a child of the root.
//
// One thread at a time.
class ForeignWindow {
public:
    ForeignWindow();  // connects to the server; see connected()
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    bool connected() const;

    // Looks again and again until pid shows a top-level window (mapped and
    // viewable). False when msec [ms] passed first.
    bool waitShown(std::int64_t pid, int msec);

    // To the window found by waitShown(): focus, then Ctrl+Q pressed and
    // released.
    void pressCtrlQ();
    // To the window found by waitShown(): focus, then each key (an X keysym:
    // 0xff09 Tab, 0x20 space) pressed and released, without modifiers.
    void pressKeys(std::initializer_list<std::uint32_t> keysyms);
    // To the window found by waitShown(): the window manager's close.
    void close();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace pyxtest

#endif
