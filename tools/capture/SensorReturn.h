#ifndef PYX_SENSOR_RETURN_H
#define PYX_SENSOR_RETURN_H

#include <functional>
#include <string>

#include "InterruptWatch.h"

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
// keep_waiting: asked about every 100 ms meanwhile; false ends the wait (an
// output ended the run). True once ctrl is connected; false when
// interrupted (interrupts) or keep_waiting ended it.
bool awaitSensor(vlo::PyxCtrl& ctrl, const std::string& device, long baud,
                 const InterruptWatch& interrupts, const std::function<bool()>& keep_waiting);

}  // namespace pyxcapture

#endif
