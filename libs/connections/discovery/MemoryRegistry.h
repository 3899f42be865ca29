#ifndef VLO_MEMORY_REGISTRY_H
#define VLO_MEMORY_REGISTRY_H

#include <memory>
#include <string>

#include "connections/discovery/Registry.h"

namespace vlo {

// A registry held in memory: the fixture of the discovery tests, and the
// snapshot in which the non-Windows backend presents the machine.
//
// Names compare exactly (byte for byte, case included). Values and subkeys
// are enumerated in the order in which they were first added. Building
// (addKey, setValue) must not run concurrently with anything else; the four
// read operations may run concurrently with each other.
class MemoryRegistry : public Registry {
public:
    MemoryRegistry();
    ~MemoryRegistry() override;
    MemoryRegistry(const MemoryRegistry&) = delete;
    MemoryRegistry& operator=(const MemoryRegistry&) = delete;

    // Creates the key at path ('\'-separated, below LocalMachine) and the
    // keys above it that are missing.
    void addKey(const std::string& path);
    // Gives the key at path (created if missing) a text value: the data is
    // text followed by a zero byte, as the registry stores text. Setting an
    // existing name replaces its data in place.
    void setValue(const std::string& path, const std::string& name, const std::string& text);
    // As setValue, with the data stored exactly as given (no zero added).
    void setRawValue(const std::string& path, const std::string& name, const std::string& data);

    // Keys opened and not yet closed.
    int openKeyCount() const;

    long openKey(Key parent, const char* subkey, Key* result) override;
    long enumValue(Key key, std::uint32_t index, char* name, std::uint32_t* name_size,
                   unsigned char* data, std::uint32_t* data_size) override;
    long enumKey(Key key, std::uint32_t index, char* name, std::uint32_t* name_size) override;
    void closeKey(Key key) override;

private:
    struct pImpl;
    std::unique_ptr<pImpl> pimpl;
};

}  // namespace vlo

#endif
