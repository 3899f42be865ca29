#ifndef PYX_TESTS_RUN_ALL_TESTS_H
#define PYX_TESTS_RUN_ALL_TESTS_H

#include <gtest/gtest.h>

namespace pyxtest {

// The body of a suite's main(): gtest takes its options first, then the Qt
// application object App (QCoreApplication or QApplication) is made from
// what is left and lives while every test runs.
template <typename App>
int runAllTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    App app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace pyxtest

#endif
