#ifndef VLO_WIN32_REGISTRY_H
#define VLO_WIN32_REGISTRY_H

#include "connections/discovery/Registry.h"

namespace vlo {

// The Windows registry, read only, through its ANSI calls. Built on Windows
// only; its operations may run concurrently.
class Win32Registry : public Registry {
public:
    long openKey(Key parent, const char* subkey, Key* result) override;
    long enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                   unsigned char* data, std::uint32_t* data_size) override;
    long enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) override;
    void closeKey(Key key) override;
};

}  // namespace vlo

#endif
