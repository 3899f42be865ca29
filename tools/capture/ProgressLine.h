#ifndef PYX_PROGRESS_LINE_H
#define PYX_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pyxcapture {

// The one line on a terminal that shows how a capture goes:
//
//   pyx-capture: 1234 scans, 10.0/s, 2:03, 4.2 MB, 3 rejected
//
// redrawn in place (carriage return, erase to the end of the line) at most
// every kRefreshMs, and erased by finish(). It shows only when the stream is
// a terminal and the user did not ask for quiet: in a pipe or a log file it
// writes nothing at all.
//
// A write to the terminal that fails (the terminal closed) is ignored. One
// thread.
class ProgressLine {
public:
    static constexpr int kRefreshMs = 250;

    // out: where the line goes (standard error); not null. enabled: false
    // for --quiet.
    ProgressLine(std::FILE* out, bool enabled);
    // Erases the line, as finish() does.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool shown() const { return enabled_; }

    // The counts so far: scans written, output bytes (0: not known, then
    // not shown), replies rejected. Redraws when the last drawing is
    // kRefreshMs old; cheap otherwise.
    void update(long scans, std::uint64_t bytes, std::int64_t rejected);
    // Erases the line, if one is drawn, so that what follows starts on a
    // clean line. Nothing is drawn afterwards.
    void finish();

    // The text of the line, without the control characters; for tests and
    // the drawing.
    static std::string text(long scans, double seconds, std::uint64_t bytes, std::int64_t rejected);

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point last_draw_;
};

}  // namespace pyxcapture

#endif
