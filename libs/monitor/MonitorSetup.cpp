/*
 * Joins the setup's folder with the numbered name its registry hands out.
 */
#include "monitor/MonitorSetup.h"

#include "monitor/LogNameRegistry.h"

namespace vlo {

std::string MonitorSetup::logName(const char* base) const {
    LogNameRegistry& registry = names ? *names : LogNameRegistry::object();
    std::string name = registry.uniqueName(base);
    if (log_folder.empty()) {
        return name;
    }
    // back() needs the non-empty folder ensured above; "logs/" and "logs\" get no second
    // separator.
    const char last = log_folder.back();
    return log_folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

}  // namespace vlo
