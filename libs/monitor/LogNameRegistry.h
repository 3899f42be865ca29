#ifndef VLO_LOG_NAME_REGISTRY_H
#define VLO_LOG_NAME_REGISTRY_H

#include <memory>
#include <string>

namespace vlo {

// Hands out log file names, one counter per base name. Safe from any thread.
//
// object() is the process-wide registry of a single sensor's logs; a sensor
// among several gets a registry of its own (MonitorSetup), so that its logs
// are numbered from 0 as a single sensor's are.
class LogNameRegistry {
public:
    static LogNameRegistry& object();

    LogNameRegistry();

    // base + "_" + index + ".log"; the index starts at 0 for each base and
    // grows by one with every call. A null base counts as "".
    std::string uniqueName(const char* base);

    ~LogNameRegistry();

private:
    LogNameRegistry(const LogNameRegistry&) = delete;
    LogNameRegistry& operator=(const LogNameRegistry&) = delete;

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
