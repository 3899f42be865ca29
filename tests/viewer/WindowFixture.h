#ifndef PYX_TEST_WINDOW_FIXTURE_H
#define PYX_TEST_WINDOW_FIXTURE_H

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PyxViewerWindow.h"
#include "ViewerArgs.h"

namespace pyxtest {

// A test of the main window with a settings store of its own: the windows
// it makes read and write their settings in a temporary folder, so no test
// sees what another stored (nor the user's settings). Base is the gtest
// fixture to build on (::testing::Test, ::testing::TestWithParam<T>).
template <typename Base = ::testing::Test>
class WindowFixture : public Base {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    }

    // A window built from this command line (the program name left out),
    // as main() builds it.
    std::unique_ptr<PyxViewerWindow> makeWindow(std::vector<std::string> args = {}) {
        ViewerArgs a(std::move(args));
        return std::make_unique<PyxViewerWindow>(a.argc(), a.argv());
    }

    QTemporaryDir config_;  // the settings store
};

}  // namespace pyxtest

#endif
