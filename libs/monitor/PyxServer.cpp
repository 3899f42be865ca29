/*
 * No call here keeps state, so the three are independent of order.
 */
#include "monitor/PyxServer.h"

namespace vlo {

bool PyxServer::activate(int) {
    return false;
}

bool PyxServer::poll() {
    return true;
}

void PyxServer::deactivate() {}

}  // namespace vlo
