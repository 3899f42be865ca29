/*
 * Registers the embedded icons once, in the initialiser of a static local.
 */
#include "ViewerResources.h"

#include <QtGlobal>

void initViewerResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}
