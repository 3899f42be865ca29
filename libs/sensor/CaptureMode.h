#ifndef VLO_CAPTURE_MODE_H
#define VLO_CAPTURE_MODE_H

namespace vlo {

// How a controller captures scans. Values outside 0..2 may be stored but
// select no behaviour; the fixed underlying type is what makes holding such a
// value defined.
enum CaptureMode : int {
    ManualCapture = 0,     // one single-scan request ("GD") per capture call
    AutoCapture = 1,       // continuous stream ("MD") read by the capture thread
    IntensityCapture = 2,  // continuous stream with intensity ("ME" or "MD..FF")
};

// Kind of a scan reply, and the capture kind of CaptureSettings::type.
// 2, 4 and 6 are also the ids of the settings dialog's mode buttons.
enum CaptureType {
    TypeUnknown = 0,  // no scan reply: nothing arrived, a bad echo, or a stop
    TypeGD = 2,       // single scan ("GD" or "GS")
    TypeMD = 4,       // continuous scan ("MD" or "MS")
    TypeME = 6,       // continuous scan with intensity ("ME")
    TypeMxAck = 7,    // acknowledgement of a continuous request, no data
    TypeInvalid = 8,  // echo of no scan command, or a checksum error later
};

}  // namespace vlo

#endif
