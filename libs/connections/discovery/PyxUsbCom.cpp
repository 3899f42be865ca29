#include "connections/discovery/PyxUsbCom.h"

#include <cstring>

namespace vlo {

namespace {

const char* const UsbEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\USB";
const char* const DriverDescriptions[] = {
    "PYX Series USB Device Driver",
    "PYX-N4T8 USB Device Driver",
};

// Large enough for any friendly name a driver writes; a longer value or key
// name is passed over.
constexpr std::uint32_t SearchBufferSize = 1024;

// Depth first: the values of the key first, then each subkey in turn; the
// first value whose text equals text decides.
bool searchSubtree(Registry& registry, Registry::Key parent, const char* subkey,
                   const std::string& text) {
    Registry::Key key = 0;
    if (registry.openKey(parent, subkey, &key) != 0) {
        return false;
    }
    std::vector<char> name(SearchBufferSize);
    std::vector<unsigned char> data(SearchBufferSize);
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t name_size = SearchBufferSize;
        std::uint32_t data_size = SearchBufferSize;
        if (registry.enumValue(key, i, name.data(), &name_size, data.data(), &data_size) != 0) {
            break;
        }
        if (registryText(data.data(), data_size) == text) {
            registry.closeKey(key);
            return true;
        }
    }
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t name_size = SearchBufferSize;
        if (registry.enumKey(key, i, name.data(), &name_size) != 0) {
            break;
        }
        // A name that is empty as text (a registry may hold names with zero
        // bytes in them) would open this same key again, without end.
        if (name_size == 0 || std::strlen(name.data()) != name_size) {
            continue;
        }
        if (searchSubtree(registry, key, name.data(), text)) {
            registry.closeKey(key);
            return true;
        }
    }
    registry.closeKey(key);
    return false;
}

}  // namespace

struct PyxUsbCom::pImpl {
    Registry* registry;
};

PyxUsbCom::PyxUsbCom(Registry* registry)
    : pimpl(std::make_unique<pImpl>(pImpl{registry != nullptr ? registry : &Registry::system()})) {}

PyxUsbCom::~PyxUsbCom() = default;

std::vector<std::string> PyxUsbCom::baseNames() const {
    return {};
}

bool PyxUsbCom::isUsbCom(const char* port) const {
    if (port == nullptr) {
        return false;
    }
    for (const char* description : DriverDescriptions) {
        const std::string text = std::string(description) + " (" + port + ")";
        if (searchSubtree(*pimpl->registry, Registry::LocalMachine, UsbEnumKey, text)) {
            return true;
        }
    }
    return false;
}

}  // namespace vlo
