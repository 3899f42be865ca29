#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <thread>

#include "view/SoftwareRenderer.h"

namespace {

// The user's own choice stays, whatever it is; without one, many cores get
// four rasteriser threads and four cores or fewer keep the renderer's own.
TEST(SoftwareRenderer, CapsTheRasteriserThreadsOnlyWhereNobodyChose) {
    const QByteArray saved = qgetenv("LP_NUM_THREADS");
    const bool was_set = qEnvironmentVariableIsSet("LP_NUM_THREADS");
    for (const char* chosen : {"16", "1", ""}) {
        qputenv("LP_NUM_THREADS", chosen);
        limitSoftwareRendererThreads();
        EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray(chosen));
    }
    qunsetenv("LP_NUM_THREADS");
    limitSoftwareRendererThreads();
    if (std::thread::hardware_concurrency() > 4) {
        EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray("4"));
    } else {
        EXPECT_FALSE(qEnvironmentVariableIsSet("LP_NUM_THREADS"));
    }
    if (was_set) {
        qputenv("LP_NUM_THREADS", saved);
    } else {
        qunsetenv("LP_NUM_THREADS");
    }
}

}  // namespace
