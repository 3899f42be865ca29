#ifndef VLO_SCAN_FAILURE_H
#define VLO_SCAN_FAILURE_H

#include <string>

namespace vlo {

// Why a source could not start or went on no further: a reason code for
// the callers that act differently on each (the viewer's texts and hints, a
// tool's exit status, a reconnect), and the what() text for the user.
struct ScanFailure {
    enum Reason {
        None,             // no failure: the source ran to its end or was stopped
        PortNotFound,     // the device does not exist
        PortDenied,       // no permission to open the device
        PortBusy,         // another program holds the device
        PortNotSerial,    // the path is no serial port
        PortFailed,       // the device would not open for another reason
        NoSensor,         // nothing answered at any line speed
        ProtocolRefused,  // the sensor refused the protocol switch
        ParametersBad,    // the sensor's parameters could not be read or make no sense
        NotSupported,     // the sensor model cannot capture this way (intensity)
        SettingsRefused,  // the settings cannot be requested (range, field width)
        RequestRefused,   // the sensor answered the scan request with a refusal
        LinkLost,         // the line went away (unplugged, hung up, read error)
        SensorSilent,     // no good scan within the silence limit
        FileDamaged,      // a file could not be read on (cut, damaged, wrong format)
        Interrupted,      // stopped from outside (a signal, the window closed)
        NotImplemented,   // the mode has no source (simulation)
        Other,            // any other failure: what says it
    };
    Reason reason = None;
    std::string what;  // for the user; empty with None

    bool failed() const { return reason != None; }
};

}  // namespace vlo

#endif
