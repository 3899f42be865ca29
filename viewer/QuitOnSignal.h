#ifndef PYX_VIEWER_QUIT_ON_SIGNAL_H
#define PYX_VIEWER_QUIT_ON_SIGNAL_H

#include <functional>
#include <memory>

// Ends the program the way the user's quit does when the system asks it to
// end, so that a recording is closed whole: SIGTERM (shutdown, logout, kill),
// SIGINT (Ctrl+C in the terminal it was started from) and SIGHUP (that
// terminal went away). The signal handler only writes the signal's number to
// a pipe; quit runs on the thread that made this object (the GUI thread),
// from its event loop, at most once. A second of these signals while quit
// runs ends the process at once, as if this object were not there.
//
// On systems without these signals (one backend per system:
// QuitOnSignal_posix.cpp, QuitOnSignal_win32.cpp) nothing is watched; the
// toolkit's own close at logout stands.
//
// One object at a time in a process; the GUI thread makes and destroys it,
// with an event loop (a QCoreApplication) in place.
class QuitOnSignal {
public:
    // quit: gets the signal's number; must not be empty.
    explicit QuitOnSignal(std::function<void(int signal)> quit);
    // The signals' earlier handling comes back.
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

    // The signals are watched (false where the system has none, or when the
    // pipe could not be made).
    bool isWatching() const;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

#endif
