#ifndef VLO_DEVICE_SERVER_H
#define VLO_DEVICE_SERVER_H

namespace vlo {

// A simulated device that serves its protocol on a local port.
class DeviceServer {
public:
    virtual ~DeviceServer() = default;

    // Starts serving on port. False when the device cannot start.
    virtual bool activate(int port) = 0;
    // Serves what is pending; false when the device has stopped.
    virtual bool poll() = 0;
    virtual void deactivate() = 0;
};

}  // namespace vlo

#endif
