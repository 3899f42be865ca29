#ifndef PYX_TESTS_CAPTURE_PROCESS_H
#define PYX_TESTS_CAPTURE_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace pyxtest {

// Starts program with args (argv[0] is program) and the given file actions;
// its process id, -1 when it did not start.
inline pid_t spawnProgram(const char* program, const QStringList& args,
                          const posix_spawn_file_actions_t& actions) {
    std::vector<std::string> words{program};
    for (const QString& a : args) {
        words.push_back(a.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// A program under test (pyx-capture unless told otherwise) as a child
// process with its output on pipes. posix_spawn rather than fork: the
// emulator's threads run in the test's process, and a fork of a threaded
// process is not something ThreadSanitizer follows.
//
// Every wait has a deadline (kDeadline ms unless told otherwise): a run that
// hangs fails the test instead of running into ctest's timeout. Killed
// (SIGKILL) at destruction if still running. One thread.
class CaptureProcess {
public:
    static constexpr int kDeadline = 60000;

    explicit CaptureProcess(const QStringList& args, const char* program = PYX_CAPTURE_PROGRAM,
                            int deadline_ms = kDeadline)
        : deadline_ms_(deadline_ms) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        pid_ = spawnProgram(program, args, actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~CaptureProcess() {
        if (pid_ > 0 && exit_code_ == kRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeFd(out_fd_);
        closeFd(err_fd_);
    }
    CaptureProcess(const CaptureProcess&) = delete;
    CaptureProcess& operator=(const CaptureProcess&) = delete;

    // Reads until the child has written `bytes` to standard output (0: until
    // it closes it) or the deadline passed.
    void readOut(std::size_t bytes) {
        readUntil([&] { return bytes != 0 && static_cast<std::size_t>(out.size()) >= bytes; });
    }
    // Reads until standard error holds text (true) or the deadline passed.
    bool waitForErr(const QString& text) {
        readUntil([&] { return err.contains(text); });
        return err.contains(text);
    }
    // The reader goes away.
    void closeOut() { closeFd(out_fd_); }
    void interrupt() { signal(SIGINT); }
    void signal(int number) { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }

    // Collects the rest of the output and the exit status; -1 when the child
    // did not end by the deadline or died by a signal.
    int finish() {
        readOut(0);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms_);
        while (exit_code_ == kRunning && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            ::poll(nullptr, 0, 10);
        }
        return exit_code_ == kRunning ? -1 : exit_code_;
    }

    QString out;
    QString err;

private:
    static constexpr int kRunning = -1000;

    template <typename Done>
    void readUntil(Done done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms_);
        while ((out_fd_ >= 0 || err_fd_ >= 0) && !done() &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0) {
                continue;
            }
            drain(fds[0], out_fd_, out);
            drain(fds[1], err_fd_, err);
        }
    }
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    static void drain(const pollfd& p, int& fd, QString& text) {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            closeFd(fd);
        } else {
            text += QString::fromLocal8Bit(buffer, static_cast<int>(n));
        }
    }

    int deadline_ms_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int exit_code_ = kRunning;
};

// A run to its end.
struct ToolRun {
    int exit_code = -1;
    QString out;
    QString err;
};

inline ToolRun runTool(const QStringList& args, const char* program = PYX_CAPTURE_PROGRAM,
                       int deadline_ms = CaptureProcess::kDeadline) {
    CaptureProcess child(args, program, deadline_ms);
    ToolRun run;
    run.exit_code = child.finish();
    run.out = child.out;
    run.err = child.err;
    return run;
}

}  // namespace pyxtest

#endif
