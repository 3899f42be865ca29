#ifndef VLO_COM_PORT_SCANNER_H
#define VLO_COM_PORT_SCANNER_H

#include <memory>
#include <string>
#include <vector>

#include "connections/discovery/IsUsbCom.h"
#include "connections/discovery/Registry.h"

namespace vlo {

// Lists the machine's serial ports from "HARDWARE\DEVICEMAP\SERIALCOMM" and
// moves the ports that a checker recognises to the front.
class ComPortScanner {
public:
    // checker: may be null (no reordering); not owned, must outlive the
    // scanner. registry: not owned; null means Registry::system().
    explicit ComPortScanner(IsUsbCom* checker, Registry* registry = nullptr);
    ~ComPortScanner();
    ComPortScanner(const ComPortScanner&) = delete;
    ComPortScanner& operator=(const ComPortScanner&) = delete;

    // The port names without duplicates (first occurrence kept): the
    // recognised ones first, in registry order, then the others. Reads the
    // registry on every call; a missing key gives an empty list.
    std::vector<std::string> find();

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
