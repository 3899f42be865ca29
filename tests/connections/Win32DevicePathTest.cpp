#include <gtest/gtest.h>

#include <string>

#include "connections/Win32DevicePath.h"

namespace {

// The name is never cut: a shortened name opens another port (COM1234 is
// not COM123), and the old fixed buffer did exactly that beyond six
// characters.
TEST(Win32DevicePath, PrefixesTheWholeNameOnce) {
    struct Case {
        const char* device;
        const char* path;
    };
    for (const Case c :
         {Case{"COM1", "\\\\.\\COM1"}, Case{"COM999999", "\\\\.\\COM999999"},
          Case{"COM1234", "\\\\.\\COM1234"}, Case{"COM12345678901", "\\\\.\\COM12345678901"},
          Case{"\\\\.\\COM12", "\\\\.\\COM12"}, Case{"", "\\\\.\\"}}) {
        EXPECT_EQ(vlo::win32DevicePath(c.device), c.path) << c.device;
    }
}

}  // namespace
