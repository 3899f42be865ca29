#ifndef VLO_MONITOR_SETUP_H
#define VLO_MONITOR_SETUP_H

#include <string>

#include "monitor/MonitorMode.h"

namespace vlo {

class LogNameRegistry;
class PlaybackScheduler;

// What one sensor's monitor stack runs by: its mode, where its logs go, who
// names them and whose clock replays them. Several controllers in one
// process each get a setup of their own, so that each sensor's recording
// has the layout of a single sensor's ("mPyxCtrl_0.log",
// "mPyxCtrl_thread_0.log", "mConnection_0.log") in a folder of its own, and
// a replay of one that leaves its recording stops that sensor alone.
//
// The default setup is the process-wide one a single sensor has always had:
// NormalMode here, the names of LogNameRegistry::object() in the current
// directory and the clock of PlaybackScheduler::object().
//
// A value: copies share the registry and the scheduler they point to.
struct MonitorSetup {
    MonitorMode mode = NormalMode;
    // The folder the logs go in (created by the owner, not here); empty for
    // the current directory. With or without a trailing '/'.
    std::string log_folder;
    // Not owned, must outlive every object built on the setup; null for
    // LogNameRegistry::object().
    LogNameRegistry* names = nullptr;
    // PlayMode: the replay clock; not owned, must outlive every object built
    // on the setup; null for PlaybackScheduler::object(). Two sensors may
    // share one (they go by the same ticks() either way, so their records
    // come back in recorded order); one of their own keeps a mismatch in one
    // recording from ending the other's replay.
    PlaybackScheduler* scheduler = nullptr;

    // The next log name for base ("mConnection" -> "<folder>/mConnection_0.log"),
    // from the setup's registry. Any thread.
    std::string logName(const char* base) const;
};

}  // namespace vlo

#endif
