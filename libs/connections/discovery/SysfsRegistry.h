#ifndef VLO_SYSFS_REGISTRY_H
#define VLO_SYSFS_REGISTRY_H

#include <memory>
#include <string>

#include "connections/discovery/Registry.h"

namespace vlo {

// The machine's serial ports and USB serial adapters, as the two registry
// keys that port discovery reads (Linux):
//
// "HARDWARE\DEVICEMAP\SERIALCOMM": one value per tty under <sys>/class/tty
// that has a device behind it (USB ACM, USB-serial, and UARTs whose serial
// core reports a port type; the phantom 8250 ports that report type 0 are
// left out). Value name: the tty's name; data: its device path
// "<dev>/<name>". Values are in natural order of the names (ttyS2 before
// ttyS10).
//
// "SYSTEM\CurrentControlSet\Enum\USB": for each of those ttys that sits on
// a USB device, a key "VID_vvvv&PID_pppp" holding one subkey per port, named
// after the USB interface (for example "1-1.2:1.0"), with the value
// "FriendlyName": the device's product string (or, without one, the
// interface's string), " (", the device path, ")".
//
// Opening either key from LocalMachine reads the machine afresh; the keys
// below it see that snapshot until they are closed. All operations may run
// concurrently.
class SysfsRegistry : public Registry {
public:
    // sys_dir: where sysfs is mounted; dev_dir: the device folder. Tests pass
    // folders of their own.
    explicit SysfsRegistry(std::string sys_dir = "/sys", std::string dev_dir = "/dev");
    ~SysfsRegistry() override;
    SysfsRegistry(const SysfsRegistry&) = delete;
    SysfsRegistry& operator=(const SysfsRegistry&) = delete;

    long openKey(Key parent, const char* subkey, Key* result) override;
    long enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                   unsigned char* data, std::uint32_t* data_size) override;
    long enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) override;
    void closeKey(Key key) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
