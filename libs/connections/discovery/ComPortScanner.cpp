/*
 * Collects the data of the values under the serial port key as port names, then uses the optional
 * checker to move the recognised ones forward. The key is closed before the checker runs, since by
 * then the list is complete. A failed open returns early, with no key to close.
 */
#include "connections/discovery/ComPortScanner.h"

#include <algorithm>
#include <utility>

namespace vlo {

namespace {

const char* const SerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A port value (a device name and a port name) longer than this ends the
// listing.
constexpr std::uint32_t ListBufferSize = 255;

}  // namespace

struct ComPortScanner::pImpl {
    IsUsbCom* checker;
    Registry* registry;
};

ComPortScanner::ComPortScanner(IsUsbCom* checker, Registry* registry)
    : pimpl(std::make_unique<pImpl>(
          pImpl{checker, registry != nullptr ? registry : &Registry::system()})) {}

ComPortScanner::~ComPortScanner() = default;

std::vector<std::string> ComPortScanner::find() {
    std::vector<std::string> ports;
    Registry& registry = *pimpl->registry;
    Registry::Key key = 0;
    if (registry.openKey(Registry::LocalMachine, SerialCommKey, &key) != 0) {
        return ports;
    }
    char name[ListBufferSize];
    unsigned char data[ListBufferSize];
    for (std::uint32_t i = 0;; ++i) {
        // Both sizes are in/out: a success leaves the written length in them, so each turn has to
        // restore the full capacity.
        std::uint32_t name_size = ListBufferSize;
        std::uint32_t data_size = ListBufferSize;
        if (registry.enumValue(key, i, name, &name_size, data, &data_size) != 0) {
            break;
        }
        std::string port = registryText(data, data_size);
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
            ports.push_back(std::move(port));
        }
    }
    registry.closeKey(key);

    if (pimpl->checker != nullptr) {
        // k counts the recognised ports so far and is the slot for the next one. With only COM3
        // recognised, COM1, COM2, COM3 becomes COM3, COM2, COM1, so the others may change order.
        std::size_t k = 0;
        for (std::size_t j = 0; j < ports.size(); ++j) {
            if (pimpl->checker->isUsbCom(ports[j].c_str())) {
                std::swap(ports[k], ports[j]);
                ++k;
            }
        }
    }
    return ports;
}

}  // namespace vlo
