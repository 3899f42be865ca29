/*
 * Passes each operation to the ANSI registry functions of Windows and returns their error codes
 * unchanged; an opened key is the HKEY itself cast to an integer, so no table of keys is needed.
 */
#include "connections/discovery/Win32Registry.h"

#include <windows.h>

namespace vlo {

namespace {

// LocalMachine is a marker and not a real handle, so it is swapped for the predefined one before
// each call.
HKEY toHandle(Registry::Key key) {
    return key == Registry::LocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

}  // namespace

Registry& Registry::system() {
    static Win32Registry registry;
    return registry;
}

long Win32Registry::openKey(Key parent, const char* subkey, Key* result) {
    HKEY handle = nullptr;
    const LONG rc = RegOpenKeyExA(toHandle(parent), subkey, 0, KEY_READ, &handle);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    *result = reinterpret_cast<Key>(handle);
    return 0;
}

long Win32Registry::enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                              unsigned char* data, std::uint32_t* data_size) {
    // DWORD is unsigned long, a different type from std::uint32_t, so the sizes pass through
    // locals and are copied back, also after a failure.
    DWORD name_length = *name_size;
    DWORD data_length = *data_size;
    const LONG rc = RegEnumValueA(toHandle(key), index, name, &name_length, nullptr, nullptr, data,
                                  &data_length);
    *name_size = name_length;
    *data_size = data_length;
    return rc;
}

long Win32Registry::enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) {
    DWORD name_length = *name_size;
    const LONG rc =
        RegEnumKeyExA(toHandle(key), index, name, &name_length, nullptr, nullptr, nullptr, nullptr);
    *name_size = name_length;
    return rc;
}

void Win32Registry::closeKey(Key key) {
    if (key != LocalMachine) {
        RegCloseKey(toHandle(key));
    }
}

}  // namespace vlo
