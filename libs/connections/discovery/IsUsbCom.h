#ifndef VLO_IS_USB_COM_H
#define VLO_IS_USB_COM_H

#include <string>
#include <vector>

namespace vlo {

// Tells whether a serial port belongs to one of our USB devices. The port
// scanner asks it once per listed port to move recognised ports to the front.
class IsUsbCom {
public:
    virtual ~IsUsbCom() = default;

    // Base names of the ports this checker knows; empty here, and the scanner
    // does not use it.
    virtual std::vector<std::string> baseNames() const { return {}; }

    // port: a port name as the port list holds it ("COM3", "/dev/ttyACM0");
    // never null.
    virtual bool isUsbCom(const char* port) const = 0;
};

}  // namespace vlo

#endif
