#ifndef VLO_MONITOR_MODE_SELECTOR_H
#define VLO_MONITOR_MODE_SELECTOR_H

#include <memory>

#include "monitor/MonitorMode.h"

namespace vlo {

// The process-wide monitor mode. It leaves NormalMode at most once and never
// changes after that. The mode is set on the GUI thread before any other
// thread reads it; reading it is safe from any thread.
class MonitorModeSelector {
public:
    static MonitorModeSelector& object();

    // Sets the mode from the first of "-r", "--record", "-p", "--play", "-s"
    // or "--simulation" that equals a whole argument (argv[0] is never
    // looked at). Does nothing once a mode other than NormalMode is set.
    // argv may be null when argc <= 1; null entries are skipped.
    void parseArguments(int argc, const char* const* argv);

    MonitorMode mode() const;

    ~MonitorModeSelector();

private:
    MonitorModeSelector();
    MonitorModeSelector(const MonitorModeSelector&) = delete;
    MonitorModeSelector& operator=(const MonitorModeSelector&) = delete;

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
