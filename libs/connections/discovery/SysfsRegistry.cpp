/*
 * Presents tty and USB device folders as a registry by building a MemoryRegistry from them and
 * forwarding reads to it. Opening from LocalMachine builds a new snapshot; opening below an
 * already open key reuses that key's snapshot. Each key handed out maps to a shared pointer to its
 * tree and the key inside that tree, so a tree lives until the last key into it is closed and
 * running calls have let go of it. The lock covers the key map and counter only; the file reads of
 * a snapshot run without it.
 */
#include "connections/discovery/SysfsRegistry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "connections/discovery/MemoryRegistry.h"
#include "system/qt/Lock.h"
#include "system/qt/LockGuard.h"

namespace vlo {

namespace fs = std::filesystem;

namespace {

constexpr long InvalidKey = 6;

const char* const SerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const UsbEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\USB";

// The first line of a sysfs attribute, without trailing white space; empty
// when the file is missing or unreadable.
std::string readAttribute(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    return line;
}

// The error_code overload makes a failed check count as absent instead of throwing.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// ttyS2 before ttyS10: runs of digits compare by value.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) {
                ++ie;
            }
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) {
                ++je;
            }
            // Once leading zeros are gone, the longer run is the larger number, and runs of equal
            // length compare as text. For 2 and 10 the lengths 1 and 2 decide. Without a
            // conversion to an integer, long runs cannot overflow.
            std::string na = a.substr(i, ie - i);
            std::string nb = b.substr(j, je - j);
            // For a run of zeros only, the search returns npos, which min() cuts to the size: the
            // run is erased whole, and 0 equals 00.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            if (na != nb) {
                return na < nb;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // At least one name is used up here, and the one with less left sorts first: ttyS before
    // ttyS1. ttyS1 and ttyS01 tie.
    return a.size() - i < b.size() - j;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Describes the USB device behind a tty (if any) into the USB key.
void describeUsbPort(MemoryRegistry& tree, const fs::path& sys_root, const fs::path& device,
                     const std::string& device_path) {
    std::error_code ec;
    // The path as given runs through the class folder, so links are resolved first; the parents of
    // the result are those of the real device.
    const fs::path real = fs::canonical(device, ec);
    if (ec) {
        return;
    }
    // Walk up to the USB device (the folder with idVendor); the folder just
    // below it on the way is the interface the tty hangs on.
    fs::path interface;
    fs::path dir = real;
    while (!dir.empty() && dir != sys_root && dir != dir.root_path()) {
        if (pathExists(dir / "idVendor") && pathExists(dir / "idProduct")) {
            break;
        }
        // For a path ending in 1-1.2/1-1.2:1.0/ttyUSB0 the walk passes ttyUSB0 and 1-1.2:1.0 and
        // stops at 1-1.2, which leaves 1-1.2:1.0 as the interface.
        interface = dir;
        dir = dir.parent_path();
    }
    if (dir.empty() || dir == sys_root || dir == dir.root_path()) {
        return;
    }
    const std::string vendor = upper(readAttribute(dir / "idVendor"));
    const std::string product_id = upper(readAttribute(dir / "idProduct"));
    std::string label = readAttribute(dir / "product");
    if (label.empty() && !interface.empty()) {
        label = readAttribute(interface / "interface");
    }
    const std::string instance = (interface.empty() ? dir : interface).filename().string();
    const std::string key =
        std::string(UsbEnumKey) + "\\VID_" + vendor + "&PID_" + product_id + "\\" + instance;
    tree.addKey(key);
    // A product string "Adapter" on ttyUSB0 gives "Adapter (/dev/ttyUSB0)" with the default device
    // folder. Without any label the key stays, but has no value.
    if (!label.empty()) {
        tree.setValue(key, "FriendlyName", label + " (" + device_path + ")");
    }
}

}  // namespace

struct SysfsRegistry::pImpl {
    fs::path sys_dir;
    fs::path dev_dir;

    struct OpenKey {
        std::shared_ptr<MemoryRegistry> tree;
        Key key;
    };
    // Guards open_ and next_key_.
    Lock lock;
    std::map<Key, OpenKey> open_;
    Key next_key_ = 16;

    std::shared_ptr<MemoryRegistry> snapshot() const {
        auto tree = std::make_shared<MemoryRegistry>();
        // Both keys are created up front, so opening them succeeds, with nothing to enumerate,
        // even when no port is found.
        tree->addKey(SerialCommKey);
        tree->addKey(UsbEnumKey);

        std::vector<std::string> names;
        std::error_code ec;
        const fs::path class_dir = sys_dir / "class" / "tty";
        for (fs::directory_iterator it(class_dir, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        // Directory order is unspecified and MemoryRegistry enumerates in insertion order, so this
        // sort sets the order callers see.
        std::sort(names.begin(), names.end(), naturalLess);

        std::error_code root_ec;
        // describeUsbPort() compares resolved paths with this root to know where to stop, so the
        // root is resolved as well; if that fails, the folder is used as given.
        const fs::path sys_root = fs::canonical(sys_dir, root_ec);
        for (const std::string& name : names) {
            const fs::path tty = class_dir / name;
            const fs::path device = tty / "device";
            if (!pathExists(device)) {
                continue;  // virtual consoles, pseudo-terminals
            }
            // The serial core reports every UART it registered; type 0 is a
            // port that no hardware answered for.
            if (pathExists(tty / "type") && readAttribute(tty / "type") == "0") {
                continue;
            }
            const std::string device_path = (dev_dir / name).string();
            tree->setValue(SerialCommKey, name, device_path);
            describeUsbPort(*tree, root_ec ? sys_dir : sys_root, device, device_path);
        }
        return tree;
    }

    Key add(std::shared_ptr<MemoryRegistry> tree, Key key) {
        LockGuard guard(lock);
        const Key outer = next_key_++;
        open_.emplace(outer, OpenKey{std::move(tree), key});
        return outer;
    }

    // Copies the entry out, so its shared pointer keeps the tree alive after the lock is released,
    // even if another thread closes the key meanwhile.
    bool find(Key key, OpenKey* out) {
        LockGuard guard(lock);
        auto it = open_.find(key);
        if (it == open_.end()) {
            return false;
        }
        *out = it->second;
        return true;
    }
};

SysfsRegistry::SysfsRegistry(std::string sys_dir, std::string dev_dir)
    : pimpl(std::make_unique<pImpl>()) {
    pimpl->sys_dir = std::move(sys_dir);
    pimpl->dev_dir = std::move(dev_dir);
}

SysfsRegistry::~SysfsRegistry() = default;

// Built on first use, which C++ makes thread-safe for a local static. Win32Registry.cpp defines
// the same function, so a program can link only one of the two.
Registry& Registry::system() {
    static SysfsRegistry registry;
    return registry;
}

long SysfsRegistry::openKey(Key parent, const char* subkey, Key* result) {
    if (result == nullptr) {
        return InvalidKey;
    }
    pImpl::OpenKey base;
    if (parent == LocalMachine) {
        base = {pimpl->snapshot(), LocalMachine};
    } else if (!pimpl->find(parent, &base)) {
        return InvalidKey;
    }
    Key key = 0;
    // Each snapshot numbers its keys from 16, so inner keys of different trees can coincide; add()
    // therefore issues an outer key of this object's own.
    const long rc = base.tree->openKey(base.key, subkey, &key);
    if (rc != 0) {
        return rc;
    }
    *result = pimpl->add(base.tree, key);
    return 0;
}

long SysfsRegistry::enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                              unsigned char* data, std::uint32_t* data_size) {
    pImpl::OpenKey open;
    if (!pimpl->find(key, &open)) {
        return InvalidKey;
    }
    return open.tree->enumValue(open.key, index, name, name_size, data, data_size);
}

long SysfsRegistry::enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) {
    pImpl::OpenKey open;
    if (!pimpl->find(key, &open)) {
        return InvalidKey;
    }
    return open.tree->enumKey(open.key, index, name, name_size);
}

void SysfsRegistry::closeKey(Key key) {
    // Filled under the lock but used after it, so closing the inner key, and destroying the tree
    // if this was the last reference, happen unlocked.
    std::shared_ptr<MemoryRegistry> tree;
    Key inner = 0;
    {
        LockGuard guard(pimpl->lock);
        auto it = pimpl->open_.find(key);
        if (it == pimpl->open_.end()) {
            return;
        }
        tree = std::move(it->second.tree);
        inner = it->second.key;
        pimpl->open_.erase(it);
    }
    tree->closeKey(inner);
}

}  // namespace vlo
