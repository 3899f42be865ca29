/*
 * Draws a one-line status on a terminal and redraws it in place. update() builds the line with
 * text() and limits the redraws by a steady clock, so changes to the wall clock do not disturb it.
 * finish() wipes the line and ends the drawing for good; the destructor falls back on it.
 */
#include "ProgressLine.h"

#include <unistd.h>

namespace pyxcapture {

namespace {

// "812 B", "4.2 kB", "17.0 MB": the size in the units a user reads at a
// glance (decimal, as file managers show them).
std::string sizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // Stops at the last unit, so the index stays within the array: 4200000 bytes start as 4200.0
    // kB and become 4.2 MB.
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

// The last drawing is set one refresh interval before the start, so the first update() draws at
// once.
ProgressLine::ProgressLine(std::FILE* out, bool enabled)
    : out_(out),
      enabled_(enabled && ::isatty(::fileno(out)) == 1),
      start_(Clock::now()),
      last_draw_(start_ - std::chrono::milliseconds(kRefreshMs)) {}

ProgressLine::~ProgressLine() {
    finish();
}

std::string ProgressLine::text(long scans, double seconds, std::uint64_t bytes,
                               std::int64_t rejected) {
    // Cut to whole seconds for the clock part: 123.9 s shows as 2:03, while the rate still divides
    // by 123.9.
    const long whole = static_cast<long>(seconds);
    char text[160];
    std::snprintf(text, sizeof text, "pyx-capture: %ld %s, %.1f/s, %ld:%02ld", scans,
                  scans == 1 ? "scan" : "scans",
                  seconds > 0.0 ? static_cast<double>(scans) / seconds : 0.0, whole / 60,
                  whole % 60);
    std::string line = text;
    if (bytes > 0) {
        line += ", " + sizeText(bytes);
    }
    line += ", " + std::to_string(rejected) + " rejected";
    return line;
}

void ProgressLine::update(long scans, std::uint64_t bytes, std::int64_t rejected) {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - last_draw_ < std::chrono::milliseconds(kRefreshMs)) {
        return;
    }
    last_draw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Back to the line's start, the new text, then erase what an older,
    // longer text left.
    std::fprintf(out_, "\r%s\033[K", text(scans, seconds, bytes, rejected).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressLine::finish() {
    // A second call, such as the destructor's after an explicit finish(), writes nothing.
    if (drawn_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        drawn_ = false;
    }
    enabled_ = false;
}

}  // namespace pyxcapture
