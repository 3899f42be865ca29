// Port discovery over registry trees that no driver writes but a registry can
// hold; each case was found by fuzz/FuzzPortScan.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connections/discovery/ComPortScanner.h"
#include "connections/discovery/MemoryRegistry.h"
#include "connections/discovery/PyxUsbCom.h"

namespace {

const char* const SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const std::string UsbEnum = "SYSTEM\\CurrentControlSet\\Enum\\USB";

// A subkey whose name starts with a zero byte reads as the empty name, which
// opens the key itself again: the search must pass over it, not recurse
// without end, and still find the port in the next subkey.
TEST(HostileRegistry, SubkeyNamedWithZeroBytesIsPassedOver) {
    for (const std::string& hidden : {std::string("\0", 1), std::string("\0\0Y", 3)}) {
        vlo::MemoryRegistry registry;
        registry.setValue(SerialComm, "\\Device\\Serial0", "COM1");
        registry.setValue(SerialComm, "\\Device\\USBSER000", "COM5");
        registry.setValue(UsbEnum + "\\VID_1\\" + hidden + "\\Z", "FriendlyName", "x");
        registry.setValue(UsbEnum + "\\VID_1\\6&1", "FriendlyName",
                          "PYX Series USB Device Driver (COM5)");
        vlo::PyxUsbCom checker(&registry);
        vlo::ComPortScanner scanner(&checker, &registry);
        EXPECT_EQ(scanner.find(), (std::vector<std::string>{"COM5", "COM1"}));
        EXPECT_EQ(registry.openKeyCount(), 0);
    }
}

}  // namespace
