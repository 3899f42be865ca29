#ifndef PYX_TESTS_MONITOR_CHILD_H
#define PYX_TESTS_MONITOR_CHILD_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor/MonitorModeSelector.h"

// The monitor mode is process-wide and set once, so each mode's case runs in
// a death-test child: it selects the mode from a command-line option, moves
// into the case's folder (logs are relative names) and exits 0 when every
// check held. A failed check prints its text and exits 1, so the parent shows
// it.
namespace pyxtest {

// A folder shared by a test and its death-test children. The children run
// in a fresh process (threadsafe style: no inherited registry counters, no
// fork with threads running), so the parent hands the folder down in the
// environment.
class ChildFolder {
public:
    ChildFolder() {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        const char* inherited = std::getenv("PYX_MONITOR_TEST_FOLDER");
        if (inherited && *inherited) {
            path_ = inherited;
            return;
        }
        char name[] = "/tmp/pyx-monitor-XXXXXX";
        if (!mkdtemp(name)) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = name;
        owned_ = true;
        setenv("PYX_MONITOR_TEST_FOLDER", path_.c_str(), 1);
    }
    ~ChildFolder() {
        if (owned_) {
            // PYX_MONITOR_KEEP_FOLDER=1 keeps the logs for a look after a failure.
            if (!std::getenv("PYX_MONITOR_KEEP_FOLDER")) {
                QDir(QString::fromStdString(path_)).removeRecursively();
            }
            unsetenv("PYX_MONITOR_TEST_FOLDER");
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool owned_ = false;
};

// A suite whose cases run their modes in death-test children that share
// one folder.
class ChildFolderTest : public ::testing::Test {
protected:
    std::string folder() const { return dir_.path(); }
    std::string file(const char* name) const { return dir_.file(name); }

private:
    ChildFolder dir_;
};

inline void enterMode(const char* option, const std::string& folder) {
    const char* argv[] = {"pyxviewer", option, nullptr};
    vlo::MonitorModeSelector::object().parseArguments(option ? 2 : 1, argv);
    if (chdir(folder.c_str()) != 0) {
        std::perror("chdir");
        std::exit(2);
    }
}

// Sends standard error to a file until stop(), which returns what was
// written. (The death test itself holds gtest's capturer.)
class StderrToFile {
public:
    StderrToFile() : saved_(dup(2)) {
        std::fflush(stderr);
        std::FILE* f = std::fopen("stderr.txt", "w+b");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    std::string stop() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::FILE* f = std::fopen("stderr.txt", "rb");
        std::string text;
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
            text.push_back(static_cast<char>(c));
        }
        std::fclose(f);
        std::remove("stderr.txt");
        return text;
    }

private:
    int saved_;
};

inline int& childFailures() {
    static int failures = 0;
    return failures;
}

inline void childExit() {
    std::fflush(stdout);
    std::exit(childFailures() == 0 ? 0 : 1);
}

}  // namespace pyxtest

// Like EXPECT_TRUE inside a child: reports to standard error and counts.
#define CHILD_CHECK(condition)                                                                 \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++pyxtest::childFailures();                                                        \
        }                                                                                      \
    } while (0)

#define CHILD_EQ(a, b)                                                                           \
    do {                                                                                         \
        const auto& va_ = (a);                                                                   \
        const auto& vb_ = (b);                                                                   \
        if (!(va_ == vb_)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s == %s\n", __FILE__, __LINE__, #a, #b); \
            ++pyxtest::childFailures();                                                          \
        }                                                                                        \
    } while (0)

// Runs statement in a child process and expects it to exit 0.
#define EXPECT_CHILD_PASSES(statement) EXPECT_EXIT(statement, ::testing::ExitedWithCode(0), "")

#endif
