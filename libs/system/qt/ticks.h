#ifndef VLO_TICKS_H
#define VLO_TICKS_H

namespace vlo {

// Milliseconds since the first call in this process (which returns 0), on a
// monotonic clock: it never jumps with the time of day. Safe from any thread.
long ticks();

// The same clock in nanoseconds, from the same origin: at every moment
// ticks() == ticksNsec() / 1000000, so tick t is reached at the moment
// ticksNsec() reaches t * 1000000. For waits that must end at a tick, not
// somewhere within its millisecond. Either call fixes the origin first.
long long ticksNsec();

}  // namespace vlo

#endif
