#ifndef VLO_OPEN_FAULT_H
#define VLO_OPEN_FAULT_H

namespace vlo {

// Why a serial port did not open, as far as callers act differently on it
// (a hint to the user, a retry): the system's text says the rest.
enum class OpenFault {
    None,         // it opened, or no open was tried
    NotFound,     // no such device
    Denied,       // no permission
    Busy,         // another program holds it
    NotTerminal,  // the name is no serial port
    Other,        // any other reason
};

}  // namespace vlo

#endif
