// How soon the bounded waits end: the figures behind the hang bounds of the
// tests (which only catch a wait that never ends). Each figure is measured
// ROUNDS times; printed as median and maximum [ms].
//
//   bench_timing [ROUNDS]          system, serial and TCP waits, pyx-capture
//   bench_timing viewer [ROUNDS]   pyxviewer's window shown and gone
//                                  (needs an X server: scripts/with-xvfb)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ForeignWindow.h"
#include "connections/SerialCtrl.h"
#include "connections/TcpipCtrl.h"
#include "system/qt/ConditionVariable.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"
#include "system/qt/delay.h"

// Measures, round by round, how long single waits last: waits in the vlo system, serial and TCP
// classes, and whole child programs from start or signal to exit. Each measurement is a callable
// that sets up its own objects, starts the clock as late as it can, and returns milliseconds or a
// negative value for failure. One shared function repeats it and prints median and maximum. Serial
// rounds get a new pseudo-terminal each, while program rounds spawn a child and poll for its end.
// The main function either runs the viewer measurement alone or the other groups in sequence, with
// round counts scaled to the group.
extern char** environ;

namespace {

// Turns a nanosecond difference into milliseconds, keeping the fraction: 2500000 ns becomes 2.5.
double msSince(std::int64_t start_ns) {
    return static_cast<double>(pyxbench::nowNs() - start_ns) / 1e6;
}

// Runs one measurement rounds times and prints its median and maximum.
void figure(const char* what, int rounds, const std::function<double()>& once) {
    // Needs rounds to be at least 1, since the median and maximum below read from a vector that
    // must not be empty; main() clamps the count for this.
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const double v = once();
        // A negative value is the failure signal of the callables. One failed round drops the
        // whole figure, including the rounds already measured, so a printed median stands for the
        // full number of rounds.
        if (v < 0) {
            std::printf("%-66s failed\n", what);
            return;
        }
        ms.push_back(v);
    }
    std::sort(ms.begin(), ms.end());
    // For an even count this takes the upper of the two middle values: with 10 rounds, index 5,
    // the sixth smallest.
    std::printf("%-66s median %9.3f ms  max %9.3f ms  (%d rounds)\n", what, ms[ms.size() / 2],
                ms.back(), rounds);
    // Redirected output is normally buffered in blocks, so without the flush a finished figure
    // could stay hidden while slower ones run.
    std::fflush(stdout);
}

// A pseudo-terminal: the port under test opens the slave by name, the
// benchmark writes and closes the master.
struct Pty {
    int master = -1;
    // Stays empty unless opening, granting and unlocking all succeeded; onPort tests this instead
    // of the descriptor.
    std::string name;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            name = ::ptsname(master);
        }
    }
    ~Pty() { closeMaster(); }
    void write(const std::string& bytes) const {
        (void)!::write(master, bytes.data(), bytes.size());
    }
    void closeMaster() {
        if (master >= 0) {
            ::close(master);
            // Makes a second call do nothing. The hang-up round closes the master early, and the
            // destructor must not then close the same number again, which may by now belong to
            // another descriptor.
            master = -1;
        }
    }
};

void systemFigures(int rounds) {
    figure("delay(0) returns", rounds, [] {
        const std::int64_t t = pyxbench::nowNs();
        vlo::delay(0);
        return msSince(t);
    });
    figure("ConditionVariable::wait, flag left set: returns", rounds, [] {
        vlo::Lock lock;
        vlo::ConditionVariable cond;
        vlo::LockGuard guard(lock);
        cond.wait(lock, 1);  // times out: the flag stays set
        const std::int64_t t = pyxbench::nowNs();
        // The flag left by the timed-out wait should end this one at once. A wait that slept
        // through its limit would show up as about 60000 ms.
        cond.wait(lock, 60000);
        return msSince(t);
    });
}

void serialFigures(int rounds) {
    // Each round on a fresh port, so that no round sees another's bytes.
    const auto onPort = [](const std::function<double(Pty&, vlo::SerialCtrl&)>& measure) {
        // Captured by copy because the returned callable runs inside figure(), after the parameter
        // that measure refers to has gone out of scope.
        return [measure] {
            Pty pty;
            // Declared after the pty and so destroyed before it: the port goes away while the
            // master is still open.
            vlo::SerialCtrl port;
            if (pty.name.empty() || !port.connect(pty.name.c_str(), 115200)) {
                return -1.0;
            }
            return measure(pty, port);
        };
    };
    figure("serial: receive, timeout 0, nothing there", rounds,
           onPort([](Pty&, vlo::SerialCtrl& port) {
               char b[16];
               const std::int64_t t = pyxbench::nowNs();
               port.receive(b, 10, 0);
               return msSince(t);
           }));
    figure("serial: waiting read ends after its last byte came", rounds,
           onPort([](Pty& pty, vlo::SerialCtrl& port) {
               char b[8];
               std::int64_t written = 0;
               // The 20 ms delay lets the main thread enter its read first. The time is noted just
               // before the write, so the figure covers the write itself, the wake-up and the
               // return of the read.
               std::thread writer([&] {
                   vlo::delay(20);
                   written = pyxbench::nowNs();
                   pty.write("abcde");
               });
               port.receive(b, 5, 60000);
               const double ms = static_cast<double>(pyxbench::nowNs() - written) / 1e6;
               writer.join();
               return ms;
           }));
    figure("serial: 200 ms between two bytes ends the read at", rounds,
           onPort([](Pty& pty, vlo::SerialCtrl& port) {
               char b[128];
               pty.write("a");
               vlo::delay(20);
               const std::int64_t t = pyxbench::nowNs();
               // One byte is there and 99 never come, so the read cannot end by being complete.
               port.receive(b, 100, 200);
               return msSince(t);
           }));
    figure("serial: 50 bytes, 100 ms: the total limit (600 ms) ends at", rounds,
           onPort([](Pty&, vlo::SerialCtrl& port) {
               char b[128];
               const std::int64_t t = pyxbench::nowNs();
               port.receive(b, 50, 100);
               return msSince(t);
           }));
    figure("serial: hang-up ends a read (limit 60 s) after", rounds,
           onPort([](Pty& pty, vlo::SerialCtrl& port) {
               char b[8];
               std::int64_t closed = 0;
               std::thread closer([&] {
                   vlo::delay(20);
                   closed = pyxbench::nowNs();
                   pty.closeMaster();
               });
               port.receive(b, 5, 60000);
               const double ms = static_cast<double>(pyxbench::nowNs() - closed) / 1e6;
               // Joined before returning, because the thread uses this round's locals by
               // reference.
               closer.join();
               return ms;
           }));
    figure("serial: send held back, 100 bytes at 9600: gives up (410 ms) at", rounds,
           onPort([](Pty& pty, vlo::SerialCtrl& port) {
               // A second descriptor on the same terminal. Suspending output through it also holds
               // back what the port under test sends, as flow control belongs to the terminal and
               // not to a descriptor.
               const int slave = ::open(pty.name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
               if (slave < 0 || !port.setBaudrate(9600) || ::tcflow(slave, TCOOFF) != 0) {
                   return -1.0;
               }
               const std::string bytes(100, 'x');
               const std::int64_t t = pyxbench::nowNs();
               port.send(bytes.data(), bytes.size());
               // Taken before output is released and the slave closed, so that the clean-up does
               // not count.
               const double ms = msSince(t);
               ::tcflow(slave, TCOON);
               ::close(slave);
               return ms;
           }));
}

void tcpFigures(int rounds) {
    figure("tcp: connect to a closed loopback port fails after", rounds, [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind() picks a free one, which getsockname() then reports.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);  // the port is free now, and nothing listens on it
        vlo::TcpipCtrl link;
        const std::int64_t t = pyxbench::nowNs();
        link.connect("127.0.0.1", ntohs(a.sin_port));
        return msSince(t);
    });
}

// A program as a child process with its output to /dev/null.
pid_t spawn(const std::vector<std::string>& words) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv needs writable strings. The copy must not change once the pointers into it are
    // collected below.
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child's end; false when it ran past msec.
bool reap(pid_t pid, int msec) {
    // Widened before multiplying: 60000 ms is 60000000000 ns, too much for a 32-bit int.
    const std::int64_t deadline = pyxbench::nowNs() + static_cast<std::int64_t>(msec) * 1000000;
    while (pyxbench::nowNs() < deadline) {
        // The exit status is not asked for, so an end with an error counts like any other. With a
        // 1 ms sleep between checks, the end is noticed up to about a millisecond late.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return true;
        }
        ::poll(nullptr, 0, 1);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void captureFigures(int rounds) {
    for (bool streaming : {false, true}) {
        figure(streaming ? "pyx-capture: Ctrl-C, output held back while streaming, ends"
                         : "pyx-capture: Ctrl-C, output held back while connecting, ends",
               rounds, [streaming] {
                   pyxbench::EmulatorProcess emu({});
                   const int slave =
                       emu.device().empty() ? -1 : ::open(emu.device().c_str(), O_RDWR | O_NOCTTY);
                   if (slave < 0) {
                       return -1.0;
                   }
                   // Stopping output before the program starts catches it while connecting;
                   // stopping it after the delay below catches it while streaming.
                   if (!streaming) {
                       ::tcflow(slave, TCOOFF);
                   }
                   const pid_t pid = spawn({PYX_CAPTURE_PROGRAM, "--range", "44-45", emu.device()});
                   vlo::delay(streaming ? 1500 : 500);  // streaming / in the link set-up
                   if (streaming) {
                       ::tcflow(slave, TCOOFF);
                   }
                   const std::int64_t t = pyxbench::nowNs();
                   ::kill(pid, SIGINT);
                   const bool ended = reap(pid, 30000);
                   // Output stays held until the child has ended, since releasing it sooner would
                   // let the blocked write go through and spoil the case.
                   const double ms = msSince(t);
                   ::tcflow(slave, TCOON);
                   ::close(slave);
                   return ended ? ms : -1.0;
               });
    }
    figure("pyx-capture --info against a VV flood: fails after", rounds, [] {
        pyxbench::EmulatorProcess emu({"--flood", "VV"});
        if (emu.device().empty()) {
            return -1.0;
        }
        // Started before the spawn, so this figure includes the program's start-up, unlike the
        // Ctrl-C ones.
        const std::int64_t t = pyxbench::nowNs();
        const pid_t pid = spawn({PYX_CAPTURE_PROGRAM, "--info", emu.device()});
        return reap(pid, 60000) ? msSince(t) : -1.0;
    });
}

// pyxviewer -p on a copy of the sample recording: the window shown after the
// start, and gone after Ctrl+Q.
void viewerFigures(int rounds) {
    // Each round yields two times but figure() takes one, so the second is collected here and
    // printed afterwards.
    std::vector<double> shown;
    figure("pyxviewer -p: gone after Ctrl+Q", rounds, [&shown] {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char dir[] = "/tmp/pyx-bench-timing-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            return -1.0;
        }
        const std::string folder = dir;
        for (const char* log : {"mConnection_0.log", "mPyxCtrl_0.log", "mPyxCtrl_thread_0.log"}) {
            const std::string copy = "cp " + std::string(PYX_SAMPLE_DIR) + "/" + log + " " + folder;
            if (std::system(copy.c_str()) != 0) {
                return -1.0;
            }
        }
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        pyxtest::ForeignWindow window;
        if (!window.connected() || ::chdir(folder.c_str()) != 0) {
            return -1.0;
        }
        const std::int64_t start = pyxbench::nowNs();
        // The child inherits the working directory and the configuration path set above, so both
        // must be in place by now.
        const pid_t pid = spawn({PYX_VIEWER_PROGRAM, "-p"});
        if (pid < 0 || !window.waitShown(pid, 60000)) {
            return -1.0;
        }
        shown.push_back(msSince(start));
        vlo::delay(1000);  // replaying
        const std::int64_t t = pyxbench::nowNs();
        window.pressCtrlQ();
        const bool ended = reap(pid, 60000);
        const double ms = msSince(t);
        (void)!::chdir("/");
        (void)!std::system(("rm -rf " + folder).c_str());
        return ended ? ms : -1.0;
    });
    // Empty when the first round failed before the window appeared; the indexing below needs at
    // least one value.
    if (!shown.empty()) {
        std::sort(shown.begin(), shown.end());
        std::printf("%-66s median %9.3f ms  max %9.3f ms  (%zu rounds)\n",
                    "pyxviewer -p: window shown after the start", shown[shown.size() / 2],
                    shown.back(), shown.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool viewer = argc > 1 && std::strcmp(argv[1], "viewer") == 0;
    const int at = viewer ? 2 : 1;
    // Text that is not a number gives 0 from atoi() and is raised to 1. The count is the second
    // argument after "viewer", otherwise the first.
    const int rounds = argc > at ? std::max(1, std::atoi(argv[at])) : 10;
    if (viewer) {
        viewerFigures(rounds);
        return 0;
    }
    systemFigures(rounds * 10);
    serialFigures(rounds);
    tcpFigures(rounds);
    // The default of 10 gives 100 system rounds, 10 serial and TCP rounds, and 5 here. A count of
    // 1 would halve to 0, hence the lower bound.
    captureFigures(std::max(1, rounds / 2));
    return 0;
}
