// The real pyxviewer replaying damaged and hostile copies of the committed
// sample recording, as a user would start it ("pyxviewer -p" in the folder),
// on the test's X server: whatever the folder holds, the window shows within
// 2 s, standard error names the file and the reason once, and the program
// quits within 1 s of Ctrl+Q or the window's close.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ForeignWindow.h"
#include "SensorEmulator.h"

namespace {

const QString kViewer = QStringLiteral(PYX_VIEWER_PROGRAM);
const QString kSample = QStringLiteral(PYX_SAMPLE_DIR);

// Hang bounds, ten times what a user meets on a loaded machine (how soon the
// window shows and goes: bench_timing); a ThreadSanitizer build of the
// viewer runs several times slower still.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif
constexpr int kShowMsec = 20000 * kSlowdown;
constexpr int kQuitMsec = 10000 * kSlowdown;
// How long the replay may take to reach the damaged spot (at most 3 s into
// the recording, on a loaded machine). Well below the sample's 25 s, whose
// end draws mismatch messages of its own.
constexpr int kReachMsec = 15000;

const char kCtrl[] = "mPyxCtrl_0.log";
const char kThread[] = "mPyxCtrl_thread_0.log";
const char kConnection[] = "mConnection_0.log";

// One record of a log: where its header line starts and its payload ends.
struct Record {
    int header = 0;      // offset of the header line
    int header_end = 0;  // offset of its LF
    int end = 0;         // offset after the record
};

// Splits a log into records as the recorder wrote them: byte records
// ("send()", "recv()") carry size bytes and an LF (none when negative), all
// others one line.
std::vector<Record> records(const QByteArray& log) {
    std::vector<Record> out;
    int at = 0;
    while (at < log.size()) {
        Record r;
        r.header = at;
        r.header_end = log.indexOf('\n', at);
        if (r.header_end < 0) {
            break;
        }
        const QByteArray header = log.mid(at, r.header_end - at);
        const bool bytes = header.contains("# send()") || header.contains("# recv()");
        const int size = header.split(',').value(1).split(' ').value(0).toInt();
        if (bytes) {
            r.end = r.header_end + 1 + (size >= 0 ? size + 1 : 0);
        } else {
            r.end = log.indexOf('\n', r.header_end + 1) + 1;
        }
        out.push_back(r);
        at = r.end;
    }
    return out;
}

QByteArray readLog(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeLog(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Replaces the tick of record index with text.
void setTick(const QString& path, int index, const QByteArray& text) {
    QByteArray log = readLog(path);
    const Record r = records(log).at(static_cast<std::size_t>(index));
    const int comma = log.indexOf(',', r.header);
    log.replace(r.header, comma - r.header, text);
    writeLog(path, log);
}

// Moves every record from index on delta_msec later.
void shiftFrom(const QString& path, int index, long delta_msec) {
    const QByteArray log = readLog(path);
    const std::vector<Record> rs = records(log);
    QByteArray out = log.left(rs.at(static_cast<std::size_t>(index)).header);
    for (std::size_t i = static_cast<std::size_t>(index); i < rs.size(); ++i) {
        const int comma = log.indexOf(',', rs[i].header);
        const long tick = log.mid(rs[i].header, comma - rs[i].header).toLong();
        out += QByteArray::number(tick + delta_msec);
        out += log.mid(comma, rs[i].end - comma);
    }
    writeLog(path, out);
}

// Cuts the log in the middle of record index, as a killed recording leaves it.
void cutIn(const QString& path, int index) {
    const QByteArray log = readLog(path);
    const Record r = records(log).at(static_cast<std::size_t>(index));
    writeLog(path, log.left((r.header_end + r.end) / 2));
}

void replaceBy(const QString& path, const std::function<void(const char*)>& make) {
    QFile::remove(path);
    make(path.toLocal8Bit().constData());
}

struct HostileCase {
    const char* name;  // the test's name
    std::function<void(const QDir&)> damage;
    // The line standard error must show exactly once; the test waits for it
    // before it quits the viewer. Empty: none.
    std::string message;
    enum Quit { CtrlQ, Close } quit;
    // A log that the viewer must hold open before it is quit (the replay is
    // then asleep in it); empty: none.
    QString open_log;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) {
    return out << c.name;
}

// A log of the folder damaged in place: the replay stops on it with
// "mismatch log: <log>".
HostileCase mismatch(const char* name, const char* log, HostileCase::Quit quit,
                     void (*damage)(const QString& path)) {
    return {name,
            [log, damage](const QDir& d) { damage(d.filePath(log)); },
            std::string("mismatch log: ") + log,
            quit,
            {}};
}

// A log cut off in the middle of a record, as a killed recording leaves it:
// the replay ends there as at a recording's end, with "cut short log: <log>".
HostileCase cutShort(const char* name, const char* log, HostileCase::Quit quit, int record) {
    return {name,
            [log, record](const QDir& d) { cutIn(d.filePath(log), record); },
            std::string("cut short log: ") + log + ": the recording ends here",
            quit,
            {}};
}

// A log replaced by something that is no regular file, made at path by
// make: the replay refuses it with "open log file: <log>: not a regular
// file (<kind>)".
HostileCase notAFile(const char* name, const char* log, const char* kind, HostileCase::Quit quit,
                     void (*make)(const char* path)) {
    return {name,
            [log, make](const QDir& d) { replaceBy(d.filePath(log), make); },
            std::string("open log file: ") + log + ": not a regular file (" + kind + ")",
            quit,
            {}};
}

const HostileCase kCases[] = {
    mismatch("HugeTickInTheControllerLog", kCtrl, HostileCase::CtrlQ,
             [](const QString& p) { setTick(p, 0, "2147483647"); }),
    mismatch("HugeTickInTheThreadLog", kThread, HostileCase::Close,
             [](const QString& p) { setTick(p, 0, "2147483647"); }),
    mismatch("HugeTickInTheConnectionLog", kConnection, HostileCase::CtrlQ,
             [](const QString& p) { setTick(p, 0, "2147483647"); }),
    mismatch("NegativeTick", kCtrl, HostileCase::Close,
             [](const QString& p) { setTick(p, 3, "-1427"); }),
    mismatch("NonNumericTick", kConnection, HostileCase::CtrlQ,
             [](const QString& p) { setTick(p, 40, "12a5"); }),
    cutShort("ControllerLogCutMidRecord", kCtrl, HostileCase::Close, 10),
    cutShort("ThreadLogCutMidRecord", kThread, HostileCase::CtrlQ, 5),
    cutShort("ConnectionLogCutMidRecord", kConnection, HostileCase::Close, 3000),
    mismatch("SparseTwoGigabyteLog", kCtrl, HostileCase::CtrlQ,
             [](const QString& p) {
                 replaceBy(p, [](const char* path) {
                     const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                     ASSERT_GE(fd, 0);
                     ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0);
                     ::close(fd);
                 });
             }),
    notAFile("FifoNamedLikeALog", kCtrl, "a FIFO", HostileCase::Close,
             [](const char* p) { ASSERT_EQ(::mkfifo(p, 0644), 0); }),
    notAFile("DevZeroBehindALink", kThread, "a device", HostileCase::CtrlQ,
             [](const char* p) { ASSERT_EQ(::symlink("/dev/zero", p), 0); }),
    notAFile("DirectoryNamedLikeALog", kConnection, "a directory", HostileCase::Close,
             [](const char* p) { ASSERT_EQ(::mkdir(p, 0755), 0); }),
    {"MissingLog",
     [](const QDir& d) { QFile::remove(d.filePath(kConnection)); },
     "open log file: mConnection_0.log: No such file or directory",
     HostileCase::CtrlQ,
     {}},
    // Well-formed waits: the sensor thread asleep in the connect until a far
    // tick (the recorded connect came 50 s after the start; the connection's
    // log is opened as the connect begins) ...
    {"ConnectAsleepOnAFarTick", [](const QDir& d) { shiftFrom(d.filePath(kConnection), 0, 50000); },
     "", HostileCase::Close, QString::fromLatin1(kConnection)},
    // ... and the capture thread asleep until a far tick (a 50 s pause
    // between two stored scans). The window's capture calls go on meanwhile;
    // the bad tick further on in their log shows that they did.
    {"CaptureThreadAsleepOnAFarTick",
     [](const QDir& d) {
         shiftFrom(d.filePath(kThread), 3, 50000);
         setTick(d.filePath(kCtrl), 8, "19x3");
     },
     "mismatch log: mPyxCtrl_0.log",
     HostileCase::CtrlQ,
     {}},
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Whether process pid has the file at path open.
bool holdsOpen(qint64 pid, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds + "/" + fd).symLinkTarget() == target) {
            return true;
        }
    }
    return false;
}

#if defined(__SANITIZE_THREAD__)
// The GUI suites' own suppressions (QtTestMain.cpp): Qt, Mesa and D-Bus are
// not built with the sanitizer, so it cannot see their synchronisation.
extern "C" const char* __tsan_default_suppressions();
#endif

// Under ThreadSanitizer: the viewer gets the GUI suites' suppressions for the
// libraries that are not built with it (it reports every race of its own).
void suppressUninstrumentedLibraries(QProcessEnvironment& env, const QDir& folder) {
#if defined(__SANITIZE_THREAD__)
    const QString file = folder.filePath("tsan.supp");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(__tsan_default_suppressions());
        out.close();
        env.insert("TSAN_OPTIONS", env.value("TSAN_OPTIONS") + ":suppressions=" + file);
    }
#else
    (void)env;
    (void)folder;
#endif
}

// Under AddressSanitizer: Mesa unloads its GL driver when the viewer closes
// its display, and the few blocks that only the driver's own globals still
// pointed to then count as leaked, from "<unknown module>" (so no
// suppression can name them). With the driver kept loaded they stay
// reachable; this hides nothing of the viewer's own.
void keepTheGlDriverLoaded(QProcessEnvironment& env) {
#if defined(__SANITIZE_ADDRESS__)
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib64/dri", "/usr/lib/dri"}) {
        const QString driver = QString::fromLatin1(dir) + "/swrast_dri.so";
        if (QFile::exists(driver)) {
            env.insert("LD_PRELOAD", driver);
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
            return;
        }
    }
#else
    (void)env;
#endif
}

class HostileReplay : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = QDir(dir_.path());
        for (const char* log : {kCtrl, kThread, kConnection}) {
            ASSERT_TRUE(QFile::copy(kSample + "/" + log, folder_.filePath(log))) << log;
        }
    }

    void TearDown() override {
        if (viewer_.state() != QProcess::NotRunning) {
            viewer_.kill();
            viewer_.waitForFinished(5000);
        }
    }

    // Standard error so far.
    const std::string& stderrText() {
        err_ += viewer_.readAllStandardError().toStdString();
        return err_;
    }

    // Reads standard error until it holds text, or msec passed.
    bool waitForText(const std::string& text, int msec) {
        QElapsedTimer timer;
        timer.start();
        while (stderrText().find(text) == std::string::npos) {
            if (timer.elapsed() >= msec || viewer_.state() == QProcess::NotRunning) {
                return stderrText().find(text) != std::string::npos;
            }
            viewer_.waitForReadyRead(50);
        }
        return true;
    }

    bool waitForOpenLog(const QString& name, int msec) {
        QElapsedTimer timer;
        timer.start();
        while (!holdsOpen(viewer_.processId(), folder_.filePath(name))) {
            if (timer.elapsed() >= msec || viewer_.state() == QProcess::NotRunning) {
                return false;
            }
            viewer_.waitForReadyRead(10);
        }
        return true;
    }

    QTemporaryDir dir_;
    QDir folder_;
    QProcess viewer_;
    std::string err_;
};

TEST_P(HostileReplay, StartsReportsOnceAndQuitsAtOnce) {
    const HostileCase& c = GetParam();
    c.damage(folder_);
    if (HasFatalFailure()) {
        return;
    }
    pyxtest::ForeignWindow window;
    ASSERT_TRUE(window.connected()) << "no X server";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", folder_.filePath("config"));  // the user's settings stay
    keepTheGlDriverLoaded(env);
    suppressUninstrumentedLibraries(env, folder_);
    viewer_.setProcessEnvironment(env);
    viewer_.setWorkingDirectory(folder_.path());
    QElapsedTimer timer;
    timer.start();
    viewer_.start(kViewer, {"-p"});
    ASSERT_TRUE(viewer_.waitForStarted(kShowMsec)) << viewer_.errorString().toStdString();
    ASSERT_TRUE(window.waitShown(viewer_.processId(), 2 * kShowMsec)) << "no window";
    const qint64 shown = timer.elapsed();
    EXPECT_LE(shown, kShowMsec) << "window shown late";

    if (!c.message.empty()) {
        EXPECT_TRUE(waitForText(c.message, kReachMsec)) << "no \"" << c.message << "\" in\n"
                                                        << stderrText();
    }
    if (!c.open_log.isEmpty()) {
        EXPECT_TRUE(waitForOpenLog(c.open_log, kReachMsec))
            << c.open_log.toStdString() << " not opened";
    }
    ASSERT_EQ(viewer_.state(), QProcess::Running) << stderrText();

    timer.restart();
    if (c.quit == HostileCase::CtrlQ) {
        window.pressCtrlQ();
    } else {
        window.close();
    }
    ASSERT_TRUE(viewer_.waitForFinished(2 * kQuitMsec)) << "still running";
    const qint64 quit = timer.elapsed();
    EXPECT_LE(quit, kQuitMsec) << "quit late";
    std::printf("%s: window after %lld ms, gone %lld ms after the quit\n", c.name,
                static_cast<long long>(shown), static_cast<long long>(quit));
    EXPECT_EQ(viewer_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer_.exitCode(), 0);

    const std::string err = stderrText();
    if (!c.message.empty()) {
        EXPECT_EQ(count(err, c.message), 1) << err;
    }
    for (const char* report :
         {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error"}) {
        EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileReplay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// The ways a desktop program is ended while it records: the system's
// shutdown or the user's logout (SIGTERM), Ctrl+C in its terminal (SIGINT),
// the terminal closed (SIGHUP), and no warning at all (SIGKILL, as a power
// cut). The first three close the recording as File > Quit does, and it
// replays to its end without a mismatch; after a SIGKILL each log holds the
// recording up to at most a second before the kill, and the replay plays to
// the cut, which it says, without a mismatch.
class SignalledRecording : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = QDir(dir_.path());
        ASSERT_TRUE(emulator_.startPty()) << emulator_.what();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
        keepTheGlDriverLoaded(env_);
        suppressUninstrumentedLibraries(env_, folder_);
    }

    void TearDown() override {
        for (QProcess* p : {&viewer_, &replay_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The last whole record's tick in a log; -1 for none.
    long lastTick(const char* name) {
        const QByteArray log = readLog(folder_.filePath(name));
        const std::vector<Record> rs = records(log);
        for (auto r = rs.rbegin(); r != rs.rend(); ++r) {
            if (r->end > 0 && r->end <= log.size()) {
                return log.mid(r->header, log.indexOf(',', r->header) - r->header).toLong();
            }
        }
        return -1;
    }

    pyxemu::SensorEmulator emulator_;
    QTemporaryDir dir_;
    QDir folder_;
    QProcessEnvironment env_;
    QProcess viewer_;
    QProcess replay_;
};

TEST_P(SignalledRecording, LeavesEveryLogReplayable) {
    const int signal = GetParam();
    pyxtest::ForeignWindow window;
    ASSERT_TRUE(window.connected()) << "no X server";
    viewer_.setProcessEnvironment(env_);
    viewer_.setWorkingDirectory(folder_.path());
    QElapsedTimer since_start;
    since_start.start();
    viewer_.start(kViewer, {"-r", "--port", QString::fromStdString(emulator_.devicePath())});
    ASSERT_TRUE(viewer_.waitForStarted(5000));
    ASSERT_TRUE(window.waitShown(viewer_.processId(), 4 * kShowMsec)) << "no window";
    // From the port list, two Tabs reach the Connect toggle.
    window.pressKeys({0xff09, 0xff09, 0x20});

    // Two seconds of scans at 10 Hz reach the disk while the viewer runs.
    QElapsedTimer waited;
    waited.start();
    while (lastTick(kThread) < 0 || emulator_.scansSent() < 20) {
        ASSERT_LT(waited.elapsed(), 30000)
            << "no scan recorded; " << viewer_.readAllStandardError().toStdString();
        ASSERT_EQ(viewer_.state(), QProcess::Running)
            << viewer_.readAllStandardError().toStdString();
        viewer_.waitForFinished(50);
    }
    const long killed_at = static_cast<long>(since_start.elapsed());
    ASSERT_EQ(::kill(static_cast<pid_t>(viewer_.processId()), signal), 0);
    ASSERT_TRUE(viewer_.waitForFinished(10 * kQuitMsec)) << "still running";
    const std::string recording_err = viewer_.readAllStandardError().toStdString();
    if (signal == SIGKILL) {
        // What was written up to a second before the kill is in every log
        // (the ticks count from a moment after the start, so they lie
        // below killed_at).
        for (const char* log : {kCtrl, kThread, kConnection}) {
            EXPECT_GE(lastTick(log), killed_at - 1000 - 500) << log;
        }
    } else {
        EXPECT_EQ(viewer_.exitStatus(), QProcess::NormalExit) << recording_err;
        EXPECT_EQ(viewer_.exitCode(), 0) << recording_err;
    }

    // The replay runs to the recording's end without a mismatch.
    const long end = std::max({lastTick(kCtrl), lastTick(kThread), lastTick(kConnection)});
    ASSERT_GT(end, 0);
    replay_.setProcessEnvironment(env_);
    replay_.setWorkingDirectory(folder_.path());
    replay_.start(kViewer, {"-p"});
    ASSERT_TRUE(replay_.waitForStarted(5000));
    ASSERT_TRUE(window.waitShown(replay_.processId(), 4 * kShowMsec)) << "no replay window";
    QElapsedTimer replaying;
    replaying.start();
    std::string err;
    while (replaying.elapsed() < end + 3000 * kSlowdown && replay_.state() == QProcess::Running) {
        replay_.waitForReadyRead(50);
        err += replay_.readAllStandardError().toStdString();
    }
    window.pressCtrlQ();
    ASSERT_TRUE(replay_.waitForFinished(10 * kQuitMsec)) << "replay still running";
    err += replay_.readAllStandardError().toStdString();
    EXPECT_EQ(err.find("mismatch"), std::string::npos) << err;
    EXPECT_EQ(replay_.exitCode(), 0) << err;
    // A cut recording ends where it was cut, saying so once per log at most.
    for (const char* log : {kCtrl, kThread, kConnection}) {
        EXPECT_LE(count(err, std::string("cut short log: ") + log), 1) << err;
    }
    if (signal == SIGKILL) {
        EXPECT_NE(err.find("cut short log: "), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledRecording,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGTERM:
                                     return std::string("SIGTERM");
                                 case SIGINT:
                                     return std::string("SIGINT");
                                 case SIGHUP:
                                     return std::string("SIGHUP");
                                 default:
                                     return std::string("SIGKILL");
                             }
                         });

}  // namespace
