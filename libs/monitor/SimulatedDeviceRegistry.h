#ifndef VLO_SIMULATED_DEVICE_REGISTRY_H
#define VLO_SIMULATED_DEVICE_REGISTRY_H

#include <memory>
#include <string>

namespace vlo {

class DeviceServer;

// Which device names are simulated, and on which port. No device is
// registered in this build, so every name answers -1.
//
// Safe from any thread.
class SimulatedDeviceRegistry {
public:
    static SimulatedDeviceRegistry& object();
    ~SimulatedDeviceRegistry();

    // The port of the simulated device called device (may be null), or -1
    // when there is none. option is reserved; callers pass 0.
    int port(const char* device, int option) const;

    // Keeps a started device alive until the process ends.
    void keep(std::unique_ptr<DeviceServer> device);

private:
    SimulatedDeviceRegistry();
    SimulatedDeviceRegistry(const SimulatedDeviceRegistry&) = delete;
    SimulatedDeviceRegistry& operator=(const SimulatedDeviceRegistry&) = delete;

    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
