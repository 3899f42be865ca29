#ifndef PYX_SENSOR_RETURN_H
#define PYX_SENSOR_RETURN_H

#include <functional>
#include <string>

#include "InterruptWatch.h"
#include "ScanOutputs.h"

namespace vlo {
class PyxCtrl;
}

namespace pyxcapture {

// Waits for a lost sensor to come back (--reconnect): tries to connect ctrl
// to device at baud once a second, as long as it takes. Standard error says
// so when the wait begins ("pyx-capture: waiting for the sensor on DEVICE:
// trying again every second") and when the sensor is back; the attempts in
// between are quiet.
//
// idle: called about every 100 ms meanwhile, so that the outputs keep
// serving their clients; a result other than Written ends the wait. True once
// ctrl is connected; false when interrupted (interrupts) or idle ended it.
bool awaitSensor(vlo::PyxCtrl& ctrl, const std::string& device, long baud,
                 const InterruptWatch& interrupts,
                 const std::function<ScanOutputs::Result()>& idle);

}  // namespace pyxcapture

#endif
