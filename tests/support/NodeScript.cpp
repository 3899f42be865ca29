/*
 * Runs a Node.js script as a child process and collects its standard output and standard error
 * through two pipes. The constructor spawns the child and keeps the read ends. waitForLine() and
 * finish() both pull text in through readSome(), which closes each pipe at its end. A positive
 * pid_ means a child not yet reaped, so finish() and the destructor rely on it to wait for that
 * child just once.
 */
#include "NodeScript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

extern char** environ;

namespace pyxtest {

namespace {

// Resets the descriptor to -1, which makes a second call harmless and marks the pipe as ended for
// readSome() and finish().
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string NodeScript::interopDir() {
    return PYX_INTEROP_DIR;
}

NodeScript::NodeScript(const std::string& script, const std::vector<std::string>& args)
    : script_(script) {
    const std::string dir = interopDir();
    if (!exists(dir + "/node_modules/.package-lock.json")) {
        error_ = "the reference packages are not installed in " + dir +
                 " (scripts/test installs them; by hand: cmake --build <build folder> "
                 "--target interop-packages)";
        return;
    }
    // O_CLOEXEC keeps these four descriptors from leaking into the child. The copies that dup2
    // makes on 1 and 2 don't carry the flag and stay open there.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> words{"node", dir + "/" + script};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the strings in words, so words must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    const int r = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, hence strerror(r) and not errno.
    if (r != 0) {
        pid_ = -1;
        error_ = std::string("cannot start node (scripts/deps installs it): ") + std::strerror(r);
    }
    // The write ends must be closed here too: while this process held one, read() would never
    // report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

NodeScript::~NodeScript() {
    // Only a child that finish() has not reaped is killed. The waitpid() after the kill leaves no
    // zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(out_fd_);
    closeFd(err_fd_);
}

bool NodeScript::readSome(int timeout_ms) {
    if (out_fd_ < 0 && err_fd_ < 0) {
        return false;
    }
    // poll() skips a negative descriptor and gives it no events, so one closed pipe doesn't
    // disturb the other.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // A timeout or an interrupted poll() counts as still open; the callers watch their own
    // deadlines.
    if (::poll(fds, 2, timeout_ms) <= 0) {
        return true;
    }
    int* fd[2] = {&out_fd_, &err_fd_};
    std::string* text[2] = {&out, &err};
    for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        char buf[4096];
        const ssize_t n = ::read(*fd[i], buf, sizeof buf);
        if (n > 0) {
            text[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeFd(*fd[i]);
        }
    }
    return true;
}

bool NodeScript::waitForLine(const std::string& line, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Lines already collected are searched before any wait. With "ready\nport 5\n" in out, the
        // first round compares "ready" and moves scanned_ to 6, the second compares "port 5" and
        // moves it to 13. A last line without a newline is not matched.
        std::size_t end;
        while ((end = out.find('\n', scanned_)) != std::string::npos) {
            const bool match = out.compare(scanned_, end - scanned_, line) == 0;
            scanned_ = end + 1;
            if (match) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !readSome(static_cast<int>(std::min<long long>(left, 100)))) {
            return false;
        }
    }
}

std::string NodeScript::failure() const {
    std::string text = !error_.empty() ? error_ : pid_ > 0 ? script_ + " (still running)" : script_;
    if (!err.empty() || !out.empty()) {
        text += "; it said:\n" + err + out;
    }
    return text;
}

int NodeScript::finish(int timeout_ms) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The pipes are drained before the wait for the exit, since a child blocked on a full pipe
    // would never end.
    while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < deadline) {
        readSome(100);
    }
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (!WIFEXITED(status)) {
                error_ = script_ + " ended by signal " + std::to_string(WTERMSIG(status));
                return -1;
            }
            if (WEXITSTATUS(status) != 0) {
                error_ =
                    script_ + " failed with exit status " + std::to_string(WEXITSTATUS(status));
            }
            return WEXITSTATUS(status);
        }
        // The same deadline covers the reading and this wait, so a child that closes its output
        // but runs on is killed too.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            error_ = script_ + " did not end within " + std::to_string(timeout_ms) + " ms (killed)";
            return -1;
        }
        ::poll(nullptr, 0, 10);
    }
}

}  // namespace pyxtest
