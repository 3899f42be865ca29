#ifndef PYX_TESTS_NODE_SCRIPT_H
#define PYX_TESTS_NODE_SCRIPT_H

#include <sys/types.h>
#include <string>
#include <vector>

namespace pyxtest {

// One of the reference checks under tests/interop, run by Node.js as a child
// process with its output on pipes. The scripts and the pinned npm packages
// they use sit in the build folder's "interop" folder; the test command
// installs the packages there (the interop-packages target) before the tests
// run, so nothing is fetched while a test runs.
//
// posix_spawn rather than fork: tests that run emulator threads in this
// process stay followable by ThreadSanitizer.
//
// Not for use by several threads at once.
class NodeScript {
public:
    // Starts "node <interop>/<script> args...". Check started() and what().
    NodeScript(const std::string& script, const std::vector<std::string>& args);
    // Kills the child if it still runs.
    ~NodeScript();
    NodeScript(const NodeScript&) = delete;
    NodeScript& operator=(const NodeScript&) = delete;

    bool started() const { return pid_ > 0; }
    // Why it did not start (what is missing for it), or, after finish(), how
    // it failed: its exit status, the signal, or the deadline it outran.
    const std::string& what() const { return error_; }
    // what() and everything the script wrote: the whole story of a failure.
    std::string failure() const;

    // Reads the child's output until a line of standard output equals line,
    // the child closes its output, or timeout_ms passed. True when the line
    // came.
    bool waitForLine(const std::string& line, int timeout_ms);

    // Reads the rest of the output and waits for the child's end; returns
    // its exit status, -1 when it did not end within timeout_ms (it is
    // killed then) or died by a signal.
    int finish(int timeout_ms);

    std::string out;  // standard output so far
    std::string err;  // standard error so far

    // The folder with the scripts and their node_modules.
    static std::string interopDir();

private:
    bool readSome(int timeout_ms);

    std::string script_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::size_t scanned_ = 0;  // out is searched for lines from here
    std::string error_;
};

}  // namespace pyxtest

#endif
