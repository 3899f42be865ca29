#ifndef VLO_REGISTRY_H
#define VLO_REGISTRY_H

#include <cstdint>
#include <cstring>
#include <string>

namespace vlo {

// A read-only tree of named keys, each holding named text values and subkeys,
// reached through the four operations that port discovery needs. On Windows
// it is the system registry; elsewhere a backend presents the machine's serial
// ports and USB devices in the same shape; tests build one in memory.
//
// Sizes are in bytes and are in/out: on entry the capacity of the buffer, on
// a successful return the length written (without the terminating zero that
// names always get). A result of 0 means success; any other value means
// failure (the key is missing, the index is past the end, or the item does
// not fit the buffer) and leaves the buffers unspecified.
class Registry {
public:
    // An open key. 0 is never a valid key.
    using Key = std::uintptr_t;

    // The root under which the serial-port and USB keys live. Always open;
    // never closed.
    static constexpr Key LocalMachine = 1;

    // The machine's own registry (or the backend standing in for it). Lives
    // until the process ends; its operations may run concurrently.
    static Registry& system();

    virtual ~Registry() = default;

    // Opens subkey (a path of names separated by '\') below parent for
    // reading. On success stores the new key in *result.
    virtual long openKey(Key parent, const char* subkey, Key* result) = 0;

    // Reads the value at index of key: its name (zero-terminated; the
    // capacity counts the terminator) and its data (not necessarily
    // zero-terminated). The value's type is not reported.
    virtual long enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                           unsigned char* data, std::uint32_t* data_size) = 0;

    // Reads the name of the subkey at index of key (zero-terminated; the
    // capacity counts the terminator).
    virtual long enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) = 0;

    // Closes a key returned by openKey. Closing LocalMachine does nothing.
    virtual void closeKey(Key key) = 0;
};

// Value data read as text: up to its first zero byte, and never past the size
// bytes read (registry text need not carry a terminator).
inline std::string registryText(const unsigned char* data, std::uint32_t size) {
    const void* end = std::memchr(data, 0, size);
    const std::size_t n =
        end == nullptr ? size
                       : static_cast<std::size_t>(static_cast<const unsigned char*>(end) - data);
    return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace vlo

#endif
