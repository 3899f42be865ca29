#ifndef PYX_BENCH_SESSION_BENCH_H
#define PYX_BENCH_SESSION_BENCH_H

class QApplication;

// bench_viewer sensors [N [SECONDS]]: the whole viewer holding N sensors at
// once (default 4), each an emulated ZOL-M2RC streaming with intensity at
// 40 Hz on a pseudo-terminal of its own, the first through the connection
// bar and the others added as File > Add sensor adds them, placed side by
// side. After a warm-up, for SECONDS (default 20): the viewer's CPU share,
// the frames shown per second and the CPU per frame, and per sensor the
// scans that reached the window against 40 Hz and those dropped (by its
// sink or its controller). Returns the exit status.
int sensorsBench(QApplication& app, int sensors, double seconds);

#endif
