#ifndef VLO_PYX_USB_COM_H
#define VLO_PYX_USB_COM_H

#include <memory>
#include <string>
#include <vector>

#include "connections/discovery/IsUsbCom.h"
#include "connections/discovery/Registry.h"

namespace vlo {

// Recognises the ports of the sensor's USB driver: a port is the sensor's
// when somewhere below "SYSTEM\CurrentControlSet\Enum\USB" a value reads
// exactly "<driver description> (<port>)", for either of the driver's two
// descriptions.
//
// Every call reads the registry afresh. Calls may run concurrently when the
// registry's operations may.
class PyxUsbCom : public IsUsbCom {
public:
    // registry: where to look (not owned; must outlive this object); null
    // means Registry::system().
    explicit PyxUsbCom(Registry* registry = nullptr);
    ~PyxUsbCom() override;
    PyxUsbCom(const PyxUsbCom&) = delete;
    PyxUsbCom& operator=(const PyxUsbCom&) = delete;

    std::vector<std::string> baseNames() const override;
    bool isUsbCom(const char* port) const override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
