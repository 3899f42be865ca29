/*
 * Carries a signal from its handler to the GUI thread through a pipe: onSignal() writes one byte,
 * the socket notifier sees the read end turn readable, and take() reads the byte and calls quit.
 * The handler gets no object, so g_write_end is its one link to the pipe. The constructor sets it
 * before the handlers go in; the destructor brings the earlier handlers back before it clears
 * g_write_end and closes the pipe.
 */
#include "QuitOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no object watches.
volatile sig_atomic_t g_write_end = -1;

extern "C" void onSignal(int signal) {
    // write() may change errno, and the interrupted code may be just about to read its own: it is
    // put back on return.
    const int saved = errno;
    const int fd = g_write_end;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe means a quit is on its way already: a failed write
        // needs nothing more.
        const ssize_t written = ::write(fd, &number, 1);
        static_cast<void>(written);
    }
    errno = saved;
}

// Non-blocking, so that a full pipe cannot stall the handler and an empty one cannot stall take();
// close-on-exec, so that a program started from here does not inherit the pipe.
bool nonBlockingCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

struct QuitOnSignal::pImpl {
    std::function<void(int)> quit;
    int pipe_fds[2] = {-1, -1};
    // earlier[i] holds the handling of kSignals[i]: the two arrays must keep the same length and
    // order.
    struct sigaction earlier[3];
    bool installed = false;
    bool quitting = false;
    std::unique_ptr<QSocketNotifier> notifier;

    // The handling from before, for the second signal and the destructor.
    void restore() {
        if (!installed) {
            return;
        }
        for (int i = 0; i < 3; ++i) {
            ::sigaction(kSignals[i], &earlier[i], nullptr);
        }
        installed = false;
    }

    void take() {
        unsigned char number = 0;
        if (::read(pipe_fds[0], &number, 1) != 1 || quitting) {
            return;
        }
        quitting = true;
        // From here a second signal does what it did before.
        restore();
        notifier->setEnabled(false);
        quit(number);
    }
};

QuitOnSignal::QuitOnSignal(std::function<void(int)> quit) : pimpl(std::make_unique<pImpl>()) {
    pImpl& p = *pimpl;
    p.quit = std::move(quit);
    if (::pipe(p.pipe_fds) != 0 || !nonBlockingCloseOnExec(p.pipe_fds[0]) ||
        !nonBlockingCloseOnExec(p.pipe_fds[1])) {
        std::fprintf(stderr, "pyxviewer: signals are not watched: %s\n", std::strerror(errno));
        return;
    }
    p.notifier = std::make_unique<QSocketNotifier>(p.pipe_fds[0], QSocketNotifier::Read);
    QObject::connect(p.notifier.get(), &QSocketNotifier::activated, p.notifier.get(),
                     [&p] { p.take(); });
    g_write_end = p.pipe_fds[1];
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kSignals[i], &action, &p.earlier[i]);
    }
    p.installed = true;
}

QuitOnSignal::~QuitOnSignal() {
    pImpl& p = *pimpl;
    p.restore();
    g_write_end = -1;
    p.notifier.reset();
    for (int fd : p.pipe_fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool QuitOnSignal::isWatching() const {
    return pimpl->notifier != nullptr;
}
