/*
 * Answers port lookups by device name and owns started servers; the two are independent, so
 * keeping a server adds no name to look up.
 */
#include "monitor/SimulatedDeviceRegistry.h"

#include <map>
#include <mutex>
#include <vector>

#include "monitor/DeviceServer.h"

namespace vlo {

struct SimulatedDeviceRegistry::pImpl {
    mutable std::mutex mutex;                            // guards both members
    std::map<std::string, int> ports;                    // device name -> port; stays empty
    std::vector<std::unique_ptr<DeviceServer>> running;  // started devices
};

SimulatedDeviceRegistry& SimulatedDeviceRegistry::object() {
    static SimulatedDeviceRegistry registry;
    return registry;
}

SimulatedDeviceRegistry::SimulatedDeviceRegistry() : pimpl(std::make_unique<pImpl>()) {}

// Defined here, where pImpl is complete, because unique_ptr's deleter requires that.
SimulatedDeviceRegistry::~SimulatedDeviceRegistry() = default;

int SimulatedDeviceRegistry::port(const char* device, int) const {
    std::lock_guard<std::mutex> guard(pimpl->mutex);
    // Null is looked up as "", since a std::string key cannot be built from a null pointer.
    const auto it = pimpl->ports.find(device ? device : "");
    return it == pimpl->ports.end() ? -1 : it->second;
}

// Takes ownership; entries leave only when the registry itself is destroyed.
void SimulatedDeviceRegistry::keep(std::unique_ptr<DeviceServer> device) {
    std::lock_guard<std::mutex> guard(pimpl->mutex);
    pimpl->running.push_back(std::move(device));
}

}  // namespace vlo
