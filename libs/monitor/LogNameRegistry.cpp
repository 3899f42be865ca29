/*
 * Numbers log names per base: uniqueName() looks the base up in the map that all users of object()
 * share, and stores the advanced index under the lock.
 */
#include "monitor/LogNameRegistry.h"

#include <map>
#include <mutex>

namespace vlo {

struct LogNameRegistry::pImpl {
    std::mutex mutex;                       // guards last_index
    std::map<std::string, int> last_index;  // base name -> last index handed out
};

LogNameRegistry& LogNameRegistry::object() {
    static LogNameRegistry registry;
    return registry;
}

LogNameRegistry::LogNameRegistry() : pimpl(std::make_unique<pImpl>()) {}

LogNameRegistry::~LogNameRegistry() = default;

std::string LogNameRegistry::uniqueName(const char* base) {
    const std::string key = base ? base : "";
    int index = 0;
    {
        std::lock_guard<std::mutex> guard(pimpl->mutex);
        auto it = pimpl->last_index.find(key);
        // A base not seen yet keeps index 0, so "scan" gives "scan_0.log", then "scan_1.log".
        if (it != pimpl->last_index.end()) {
            index = it->second + 1;
        }
        pimpl->last_index[key] = index;
    }
    return key + "_" + std::to_string(index) + ".log";
}

}  // namespace vlo
