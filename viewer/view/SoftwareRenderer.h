#ifndef PYX_VIEWER_SOFTWARE_RENDERER_H
#define PYX_VIEWER_SOFTWARE_RENDERER_H

// Call before the QApplication, from the main thread, before any other
// thread runs: it may set an environment variable.
//
// Mesa's software renderer (llvmpipe, what a machine without a GPU driver,
// a virtual machine or a remote X display draws with) starts one rasteriser
// thread per core. The scan view's frame is small, and past four threads the
// waking of the others costs more CPU than they save: at 40 scans a second
// on 15 cores, four threads use about 13 % less CPU for a frame 2 ms longer
// (docs/performance.md). So, unless the user has chosen (LP_NUM_THREADS
// set, to any value), the number is capped at four; with four cores or fewer
// nothing is set. Hardware drivers do not read the variable.
void limitSoftwareRendererThreads();

#endif
