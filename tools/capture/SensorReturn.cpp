/*
 * Alternates between a connect attempt and a sliced wait until the attempt's second is used up,
 * and returns true only with ctrl connected.
 */
#include "SensorReturn.h"

#include <algorithm>
#include <cstdio>

#include "sensor/PyxCtrl.h"
#include "system/qt/delay.h"
#include "system/qt/ticks.h"

namespace pyxcapture {

namespace {

constexpr long kRetryMsec = 1000;
constexpr long kIdleMsec = 100;

}  // namespace

bool awaitSensor(vlo::PyxCtrl& ctrl, const std::string& device, long baud,
                 const InterruptWatch& interrupts, const std::function<bool()>& keep_waiting) {
    std::fprintf(stderr,
                 "pyx-capture: waiting for the sensor on %s: trying again every second "
                 "(--reconnect)\n",
                 device.c_str());
    int attempts = 0;
    while (!interrupts.interrupted()) {
        // An attempt a second, counted from its start: a connect that probes
        // for a while uses up its second.
        const long next = vlo::ticks() + kRetryMsec;
        ++attempts;
        if (ctrl.connect(device.c_str(), baud)) {
            // An interrupt that came in during a successful connect still wins, so the new
            // connection is closed again before giving up.
            if (interrupts.interrupted()) {
                ctrl.disconnect();
                return false;
            }
            std::fprintf(stderr,
                         "pyx-capture: the sensor is back on %s after %d attempt(s): the capture "
                         "resumes\n",
                         device.c_str(), attempts);
            return true;
        }
        // Short slices let an interrupt or keep_waiting end the wait early. A connect that failed
        // after 300 ms leaves about 700 ms here; one that took longer than 1000 ms leaves none,
        // and the next attempt follows directly.
        while (!interrupts.interrupted() && vlo::ticks() < next) {
            if (!keep_waiting()) {
                return false;
            }
            vlo::delay(static_cast<int>(std::min(kIdleMsec, next - vlo::ticks())));
        }
    }
    return false;
}

}  // namespace pyxcapture
