#ifndef VLO_PYX_SERVER_H
#define VLO_PYX_SERVER_H

#include "monitor/DeviceServer.h"

namespace vlo {

// The simulated range sensor. This build has no working simulation: it never
// starts, so a simulation-mode connect fails instead of reaching a device.
class PyxServer : public DeviceServer {
public:
    bool activate(int port) override;  // false, whatever the port
    bool poll() override;              // true
    void deactivate() override;        // nothing to stop
};

}  // namespace vlo

#endif
