/*
 * Caps the thread count through the environment; an unknown core count, reported as 0, also leaves
 * it unset.
 */
#include "view/SoftwareRenderer.h"

#include <QByteArray>
#include <QtGlobal>
#include <thread>

namespace {

constexpr unsigned kMostThreads = 4;

}  // namespace

void limitSoftwareRendererThreads() {
    if (qEnvironmentVariableIsSet("LP_NUM_THREADS") ||
        std::thread::hardware_concurrency() <= kMostThreads) {
        return;
    }
    qputenv("LP_NUM_THREADS", QByteArray::number(kMostThreads));
}
