// Port discovery over arbitrary registry trees.
//
// Input: lines (LF-separated) that build an in-memory registry:
//   K<path>                      a key
//   V<path>\t<name>\t<text>      a text value (stored with its zero byte)
//   R<path>\t<name>\t<bytes>     a value stored exactly as given
// Paths are '\'-separated below the local-machine root. Then the scanner
// lists the ports with the sensor's checker over that tree.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "connections/discovery/ComPortScanner.h"
#include "connections/discovery/MemoryRegistry.h"
#include "connections/discovery/PyxUsbCom.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

std::vector<std::string> split(const std::string& text, char separator, std::size_t parts) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (out.size() + 1 < parts) {
        const std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) {
            break;
        }
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    out.push_back(text.substr(begin));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    vlo::MemoryRegistry registry;
    int entries = 0;
    for (const std::string& line : split(input, '\n', 1 + size)) {
        if (line.empty() || ++entries > 512) {
            continue;
        }
        const std::vector<std::string> f = split(line.substr(1), '\t', 3);
        if (line[0] == 'K') {
            registry.addKey(f[0]);
        } else if ((line[0] == 'V' || line[0] == 'R') && f.size() == 3) {
            if (line[0] == 'V') {
                registry.setValue(f[0], f[1], f[2]);
            } else {
                registry.setRawValue(f[0], f[1], f[2]);
            }
        }
    }

    vlo::PyxUsbCom checker(&registry);
    vlo::ComPortScanner scanner(&checker, &registry);
    const std::vector<std::string> ports = scanner.find();
    check(registry.openKeyCount() == 0);

    // No duplicates; the recognised ports form the front of the list.
    std::set<std::string> seen;
    bool in_front = true;
    for (const std::string& port : ports) {
        check(seen.insert(port).second);
        const bool recognised = checker.isUsbCom(port.c_str());
        check(!recognised || in_front);
        in_front = in_front && recognised;
    }
    check(registry.openKeyCount() == 0);

    // Without a checker: the same ports.
    vlo::ComPortScanner plain(nullptr, &registry);
    const std::vector<std::string> unordered = plain.find();
    check(std::set<std::string>(unordered.begin(), unordered.end()) == seen);
    check(registry.openKeyCount() == 0);
    return 0;
}
