// The replay scheduler's release error against a plain sleep loop's.
#ifndef PYX_BENCH_REPLAY_RELEASE_H
#define PYX_BENCH_REPLAY_RELEASE_H

namespace pyxbench {

// Runs PlaybackScheduler releasing a reader every 25 ms and, interleaved
// (12.5 ms apart), a thread sleeping to the same cadence with
// clock_nanosleep(TIMER_ABSTIME), for seconds [s] on an idle machine and
// again with a spinning thread on every core the process may use. Prints
// p50 / p99 / max of (release - due time) for both and their ratio. Returns
// the process's exit status.
int replayReleaseFigures(double seconds);

}  // namespace pyxbench

#endif
