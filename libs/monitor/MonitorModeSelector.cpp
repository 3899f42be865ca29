/*
 * Maps the command line to one process-wide mode, which parseArguments() stores in an atomic and
 * mode() reads back without a lock.
 */
#include "monitor/MonitorModeSelector.h"

#include <atomic>
#include <cstring>

namespace vlo {

struct MonitorModeSelector::pImpl {
    std::atomic<int> mode{NormalMode};
};

MonitorModeSelector& MonitorModeSelector::object() {
    // Constructed on the first call; the language makes that initialization thread-safe.
    static MonitorModeSelector selector;
    return selector;
}

MonitorModeSelector::MonitorModeSelector() : pimpl(std::make_unique<pImpl>()) {}

// Defaulted here because unique_ptr can delete pImpl only where its type is complete.
MonitorModeSelector::~MonitorModeSelector() = default;

void MonitorModeSelector::parseArguments(int argc, const char* const* argv) {
    if (pimpl->mode.load() != NormalMode || !argv) {
        return;
    }
    static const struct {
        const char* option;
        MonitorMode mode;
    } options[] = {
        {"-r", RecordMode},   {"--record", RecordMode}, {"-p", PlayMode},
        {"--play", PlayMode}, {"-s", SimulationMode},   {"--simulation", SimulationMode},
    };
    // Argument order decides, not table order: "-p -r" gives PlayMode, and the return leaves "-r"
    // unread.
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) {
            continue;
        }
        for (const auto& o : options) {
            if (std::strcmp(argv[i], o.option) == 0) {
                pimpl->mode.store(o.mode);
                return;
            }
        }
    }
}

MonitorMode MonitorModeSelector::mode() const {
    return static_cast<MonitorMode>(pimpl->mode.load());
}

}  // namespace vlo
