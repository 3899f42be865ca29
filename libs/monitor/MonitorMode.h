#ifndef VLO_MONITOR_MODE_H
#define VLO_MONITOR_MODE_H

namespace vlo {

// How the process runs; chosen once from the command line.
enum MonitorMode {
    NormalMode = 0,      // nothing logged; connections used directly
    RecordMode = 1,      // write log files
    PlayMode = 2,        // replay log files instead of using the device
    SimulationMode = 3,  // simulated device
};

}  // namespace vlo

#endif
