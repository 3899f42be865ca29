#ifndef PYX_VIEWER_VIEWER_RESOURCES_H
#define PYX_VIEWER_VIEWER_RESOURCES_H

// Registers the viewer's embedded images (":/icons/rescan_icon") with the
// resource system. The viewer is a static library, so nothing registers them
// by itself: call this before building a form that shows them. Safe to call
// more than once; GUI thread.
void initViewerResources();

#endif
