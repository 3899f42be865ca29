/*
 * Translates the kind of a failed port open into a scan failure reason, without keeping any state.
 */
#include "sensor/openFailureReason.h"

namespace vlo {

ScanFailure::Reason openFailureReason(OpenFault fault) {
    switch (fault) {
        case OpenFault::NotFound:
            return ScanFailure::PortNotFound;
        case OpenFault::Denied:
            return ScanFailure::PortDenied;
        case OpenFault::Busy:
            return ScanFailure::PortBusy;
        case OpenFault::NotTerminal:
            return ScanFailure::PortNotSerial;
        // Named here instead of under a default label, so compilers can warn about an enumerator
        // without a case.
        case OpenFault::None:
        case OpenFault::Other:
            break;
    }
    return ScanFailure::PortFailed;
}

}  // namespace vlo
