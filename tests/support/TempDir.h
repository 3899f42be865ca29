#ifndef PYX_TESTS_TEMP_DIR_H
#define PYX_TESTS_TEMP_DIR_H

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace pyxtest {

// A fresh folder under /tmp for one test's files, removed with everything in
// it when the object goes.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/pyx-test-XXXXXX";
        if (::mkdtemp(name) != nullptr) {
            path_ = name;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace pyxtest

#endif
