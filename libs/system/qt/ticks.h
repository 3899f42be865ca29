#ifndef VLO_TICKS_H
#define VLO_TICKS_H

namespace vlo {

// Milliseconds since the first call in this process (which returns 0), on a
// monotonic clock: it never jumps with the time of day. Safe from any thread.
long ticks();

}  // namespace vlo

#endif
