#ifndef VLO_OPEN_FAILURE_REASON_H
#define VLO_OPEN_FAILURE_REASON_H

#include "connections/OpenFault.h"
#include "scan/ScanFailure.h"

namespace vlo {

// The reason code of a serial port that did not open: PortNotFound,
// PortDenied, PortBusy, PortNotSerial, else PortFailed (None too: the port
// gave no kind).
ScanFailure::Reason openFailureReason(OpenFault fault);

}  // namespace vlo

#endif
