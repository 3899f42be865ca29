/*
 * Checks how serial ports are found, listed and ordered, first over registry trees built in memory
 * and then over a fake sysfs tree presented through the same Registry interface. The tests fill
 * the source, let a checker recognise sensor ports by their friendly names, and compare the list
 * the scanner returns. Checker and scanner work on the same registry object, which has to outlive
 * both. The last test runs against the machine itself, so it can check the form of the names but
 * not which ports appear.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connections/discovery/ComPortScanner.h"
#include "connections/discovery/MemoryRegistry.h"
#include "connections/discovery/PyxUsbCom.h"
#include "connections/discovery/SysfsRegistry.h"

namespace {

namespace fs = std::filesystem;

const char* const SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const UsbEnum = "SYSTEM\\CurrentControlSet\\Enum\\USB";
const std::string First = "PYX Series USB Device Driver";
const std::string Second = "PYX-N4T8 USB Device Driver";

using Ports = std::vector<std::string>;

// One scan and the list it must give. An empty optional leaves the key out, while an empty vector
// creates the key without ports or devices, and both have to work.
struct ScanCase {
    const char* name;
    // Port values of the serial-port key in registry order; nullopt: no key.
    std::optional<Ports> ports;
    // Friendly names under the USB key, one device each; nullopt: no key.
    std::optional<std::vector<std::string>> friendly_names;
    bool with_checker;
    Ports expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScanCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class Scan : public ::testing::TestWithParam<ScanCase> {};

// Builds the registry the way the driver fills it: a vendor/product key, an
// instance key below it, and the friendly name among other values.
TEST_P(Scan, ListsDeduplicatesAndMovesSensorPortsFirst) {
    const ScanCase& c = GetParam();
    vlo::MemoryRegistry registry;
    registry.setValue("HARDWARE\\DESCRIPTION\\System", "Identifier", "AT compatible");
    if (c.ports) {
        // Created on its own because the loop adds nothing for an empty list, and NoPorts needs a
        // key that exists without values.
        registry.addKey(SerialComm);
        int i = 0;
        for (const std::string& port : *c.ports) {
            // The running number keeps the value names apart, so the two COM3 entries of a case
            // stay separate values instead of one replacing the other.
            registry.setValue(SerialComm, "\\Device\\Serial" + std::to_string(i++), port);
        }
    }
    if (c.friendly_names) {
        registry.addKey(UsbEnum);
        registry.setValue(std::string(UsbEnum) + "\\ROOT_HUB20\\4&1", "DeviceDesc", "Root Hub");
        int i = 0;
        for (const std::string& friendly : *c.friendly_names) {
            const std::string device =
                std::string(UsbEnum) + "\\VID_15D1&PID_000" + std::to_string(i++) + "\\6&2A1F&0&1";
            registry.setValue(device, "DeviceDesc", "USB device");
            registry.setValue(device + "\\Device Parameters", "PortName", "x");
            registry.setValue(device, "FriendlyName", friendly);
        }
    }
    vlo::PyxUsbCom checker(&registry);
    // With a null checker no port is recognised; the list is then deduplicated but not reordered.
    vlo::ComPortScanner scanner(c.with_checker ? &checker : nullptr, &registry);

    EXPECT_EQ(scanner.find(), c.expected);
    EXPECT_EQ(registry.openKeyCount(), 0) << "a key was left open";
    // Nothing is cached: a second call reads the same again.
    EXPECT_EQ(scanner.find(), c.expected);
}

// Recognised ports are moved by swapping, so the ports they displace lose their order. In
// TwoRecognisedComeFirstInRegistryOrder, COM2 changes places with COM1, giving COM2, COM1, COM3,
// COM4; then COM4 changes places with COM1 in second position, giving COM2, COM4, COM3, COM1. The
// order of the friendly names has no influence. A friendly name has to match as a whole, from the
// description to the closing bracket: COM1 isn't found in (COM10), and a trailing #2 or a missing
// bracket spoils the match.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scan,
    ::testing::Values(ScanCase{"NoSerialKey", std::nullopt, std::vector<std::string>{}, true, {}},
                      ScanCase{"NoPorts", Ports{}, std::vector<std::string>{}, true, {}},
                      ScanCase{"OneRecognisedSwapsWithTheFront",
                               Ports{"COM1", "COM2", "COM5", "COM7"},
                               std::vector<std::string>{First + " (COM5)"},
                               true,
                               {"COM5", "COM2", "COM1", "COM7"}},
                      ScanCase{"DuplicatesKeepTheFirstPlace",
                               Ports{"COM3", "COM1", "COM3", "COM2", "COM1"},
                               std::vector<std::string>{},
                               true,
                               {"COM3", "COM1", "COM2"}},
                      ScanCase{"NoCheckerKeepsRegistryOrder",
                               Ports{"COM4", "COM1", "COM4"},
                               std::vector<std::string>{First + " (COM1)"},
                               false,
                               {"COM4", "COM1"}},
                      ScanCase{"AllRecognisedKeepRegistryOrder",
                               Ports{"COM4", "COM1", "COM9"},
                               std::vector<std::string>{First + " (COM9)", Second + " (COM1)",
                                                        First + " (COM4)"},
                               true,
                               {"COM4", "COM1", "COM9"}},
                      ScanCase{"NoneRecognisedKeepRegistryOrder",
                               Ports{"COM4", "COM1", "COM9"},
                               std::vector<std::string>{"USB Serial Port (COM1)"},
                               true,
                               {"COM4", "COM1", "COM9"}},
                      ScanCase{"SecondDescriptionIsRecognised",
                               Ports{"COM1", "COM2", "COM3"},
                               std::vector<std::string>{Second + " (COM3)"},
                               true,
                               {"COM3", "COM2", "COM1"}},
                      ScanCase{"TwoRecognisedComeFirstInRegistryOrder",
                               Ports{"COM1", "COM2", "COM3", "COM4"},
                               std::vector<std::string>{Second + " (COM4)", First + " (COM2)"},
                               true,
                               {"COM2", "COM4", "COM3", "COM1"}},
                      ScanCase{"Com1DoesNotMatchCom10",
                               Ports{"COM1", "COM10"},
                               std::vector<std::string>{First + " (COM10)"},
                               true,
                               {"COM10", "COM1"}},
                      ScanCase{"APrefixIsNoMatch",
                               Ports{"COM1", "COM3"},
                               std::vector<std::string>{First + " (COM3) #2", First + " (COM3"},
                               true,
                               {"COM1", "COM3"}},
                      ScanCase{"NoUsbKeyRecognisesNothing",
                               Ports{"COM7", "COM2"},
                               std::nullopt,
                               true,
                               {"COM7", "COM2"}}));

// The limit is 255 bytes including the terminator: 254 characters fit, 255 do not. The overlong
// value isn't skipped but stops the walk, so COM2 is missing from the result although it would
// fit.
TEST(Scan, AValueTooLongForTheBufferEndsTheListing) {
    vlo::MemoryRegistry registry;
    registry.setValue(SerialComm, "\\Device\\Serial0", "COM1");
    registry.setValue(SerialComm, "\\Device\\Serial1", std::string(254, 'C'));  // 255 with zero
    registry.setValue(SerialComm, "\\Device\\Serial2", std::string(255, 'C'));
    registry.setValue(SerialComm, "\\Device\\Serial3", "COM2");
    vlo::ComPortScanner scanner(nullptr, &registry);
    EXPECT_EQ(scanner.find(), (Ports{"COM1", std::string(254, 'C')}));
    EXPECT_EQ(registry.openKeyCount(), 0);
}

TEST(Scan, PortTextEndsAtItsZeroAndNeverReadsPastTheData) {
    vlo::MemoryRegistry registry;
    // The length is given because a plain literal would be cut at its zero: 4 + 1 + 4 = 9 bytes.
    // The reader must drop the part after the zero.
    registry.setRawValue(SerialComm, "a", std::string("COM1\0junk", 9));
    registry.setRawValue(SerialComm, "b", "COM2");  // no terminator
    vlo::ComPortScanner scanner(nullptr, &registry);
    EXPECT_EQ(scanner.find(), (Ports{"COM1", "COM2"}));
}

// An overlong value stops the walk over that key's values, but its subkeys
// are still searched.
TEST(Recognise, AnOverlongValueHidesLaterValuesButNotSubkeys) {
    vlo::MemoryRegistry registry;
    const std::string device = std::string(UsbEnum) + "\\VID_15D1&PID_0000\\1";
    // Set before the friendly name so that the walk meets it first. The name for COM1 is thus
    // never reached, while the one for COM2 sits one key deeper and is found.
    registry.setValue(device, "Blob", std::string(2000, 'x'));
    registry.setValue(device, "FriendlyName", First + " (COM1)");
    registry.setValue(device + "\\Port", "FriendlyName", Second + " (COM2)");
    vlo::PyxUsbCom checker(&registry);
    EXPECT_FALSE(checker.isUsbCom("COM1"));
    EXPECT_TRUE(checker.isUsbCom("COM2"));
    EXPECT_TRUE(checker.baseNames().empty());
    EXPECT_EQ(registry.openKeyCount(), 0);
}

// A fake sysfs and device folder with the kinds of tty a Linux machine has.
class Sysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, so this has to be a writable array. The new name gives
        // each test its own tree.
        char pattern[] = "/tmp/pyx-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        sys_ = root_ / "sys";
        fs::create_directories(sys_ / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Makes the parent folders first, so callers needn't. The line end matches real sysfs
    // attributes, and the reader has to strip it: the expected friendly names have none between
    // description and port.
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // Creates the tty's class folder under device_dir, its "device" link to
    // device_dir, and the class entry.
    void addTty(const std::string& name, const fs::path& device_dir) {
        // An empty device_dir makes a virtual tty without a device link, as for tty0 and console.
        const fs::path tty_dir = device_dir.empty() ? sys_ / "devices" / "virtual" / "tty" / name
                                                    : device_dir / "tty" / name;
        fs::create_directories(tty_dir);
        write(tty_dir / "dev", "4:1");
        if (!device_dir.empty()) {
            // A relative target is resolved from the folder that holds the link, so each path is
            // computed from there: tty_dir here, class/tty below.
            fs::create_directory_symlink(fs::relative(device_dir, tty_dir), tty_dir / "device");
        }
        fs::create_directory_symlink(fs::relative(tty_dir, sys_ / "class" / "tty"),
                                     sys_ / "class" / "tty" / name);
    }

    void addUart(const std::string& name, const std::string& parent, const std::string& type) {
        const fs::path device = sys_ / "devices" / parent;
        fs::create_directories(device);
        addTty(name, device);
        // Goes through the class link made by addTty(), so it has to come after it.
        write(sys_ / "class" / "tty" / name / "type", type);
    }

    // A USB device with one interface; returns the interface folder.
    fs::path addUsb(const std::string& port, const std::string& vid, const std::string& pid,
                    const std::string& product, const std::string& interface_text) {
        const fs::path usb = sys_ / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / port;
        write(usb / "idVendor", vid);
        write(usb / "idProduct", pid);
        // An empty text leaves the file out altogether, as for a device that has no such string.
        if (!product.empty()) {
            write(usb / "product", product);
        }
        const fs::path interface = usb / (port + ":1.0");
        write(interface / "bInterfaceNumber", "00");
        if (!interface_text.empty()) {
            write(interface / "interface", interface_text);
        }
        return interface;
    }

    std::string friendlyName(vlo::Registry& registry, const std::string& key_path) {
        vlo::Registry::Key key = 0;
        if (registry.openKey(vlo::Registry::LocalMachine, key_path.c_str(), &key) != 0) {
            return "(no key)";
        }
        char name[256];
        unsigned char data[256];
        std::string found = "(no value)";
        for (std::uint32_t i = 0;; ++i) {
            // Both sizes go in by pointer and data_size comes back as the length of the data, so
            // they are reset to the full buffer on each round.
            std::uint32_t name_size = sizeof name;
            std::uint32_t data_size = sizeof data;
            if (registry.enumValue(key, i, name, &name_size, data, &data_size) != 0) {
                break;
            }
            if (std::string(name) == "FriendlyName") {
                found = vlo::registryText(data, data_size);
            }
        }
        registry.closeKey(key);
        return found;
    }

    fs::path root_;
    fs::path sys_;
};

TEST_F(Sysfs, PresentsRealPortsAndTheirUsbNames) {
    addTty("tty0", {});
    addTty("console", {});
    addUart("ttyS0", "pnp0/00:05", "4");
    // Type 0 keeps it out of the lists below, while ttyS10 on the same parent has type 4 and is
    // listed.
    addUart("ttyS1", "platform/serial8250", "0");  // phantom
    addUart("ttyS10", "platform/serial8250", "4");
    // USB-serial: the tty's device is the port device below the interface.
    const fs::path serial_if = addUsb("1-1", "0403", "6001", First, "");
    // The tty ends up one level deeper than for ACM, in 1-1:1.0/ttyUSB0/tty/ttyUSB0, so the search
    // for the USB device has to climb further.
    fs::create_directories(serial_if / "ttyUSB0");
    addTty("ttyUSB0", serial_if / "ttyUSB0");
    // ACM without a product string, named by its interface.
    addTty("ttyACM0", addUsb("1-2", "15d1", "0000", "", Second));
    addTty("ttyACM1", addUsb("1-3", "1546", "01a8", "u-blox GNSS receiver", ""));

    vlo::SysfsRegistry registry(sys_.string(), "/dev");
    vlo::PyxUsbCom checker(&registry);
    vlo::ComPortScanner plain(nullptr, &registry);
    vlo::ComPortScanner scanner(&checker, &registry);

    EXPECT_EQ(plain.find(),
              (Ports{"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyS10", "/dev/ttyUSB0"}));
    // ttyACM0 is already in front; ttyUSB0 changes places with ttyACM1 in second position, which
    // sends that one to the end.
    EXPECT_EQ(scanner.find(),
              (Ports{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS10", "/dev/ttyACM1"}));
    EXPECT_EQ(friendlyName(registry, std::string(UsbEnum) + "\\VID_0403&PID_6001\\1-1:1.0"),
              First + " (/dev/ttyUSB0)");
    EXPECT_EQ(friendlyName(registry, std::string(UsbEnum) + "\\VID_15D1&PID_0000\\1-2:1.0"),
              Second + " (/dev/ttyACM0)");
    EXPECT_EQ(friendlyName(registry, std::string(UsbEnum) + "\\VID_1546&PID_01A8\\1-3:1.0"),
              "u-blox GNSS receiver (/dev/ttyACM1)");

    // Every find reads the machine again.
    addTty("ttyACM2", addUsb("1-4", "15d1", "0000", First, ""));
    // Now ttyACM2 takes second place from ttyACM1, then ttyUSB0 takes third place from it, so
    // ttyACM1 ends up last again.
    EXPECT_EQ(scanner.find(), (Ports{"/dev/ttyACM0", "/dev/ttyACM2", "/dev/ttyUSB0", "/dev/ttyS0",
                                     "/dev/ttyS10", "/dev/ttyACM1"}));
}

TEST_F(Sysfs, NoTtyClassGivesNoPorts) {
    fs::remove_all(sys_ / "class");
    vlo::SysfsRegistry registry(sys_.string(), "/dev");
    vlo::PyxUsbCom checker(&registry);
    EXPECT_TRUE(vlo::ComPortScanner(&checker, &registry).find().empty());
}

TEST(SystemRegistry, ListsOnlyDevicePaths) {
    vlo::PyxUsbCom checker;
    // The ports are whatever this machine has; with none, the loop body doesn't run and the test
    // passes. rfind with position 0 tests for a prefix.
    for (const std::string& port : vlo::ComPortScanner(&checker).find()) {
        EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
    }
}

}  // namespace
