#ifndef VLO_DELAY_H
#define VLO_DELAY_H

namespace vlo {

// Blocks the calling thread for msec milliseconds; 0 or less returns at once.
void delay(int msec);

// The same in microseconds, for a thread that polls for a condition which
// comes within the millisecond.
void delayUsec(int usec);

}  // namespace vlo

#endif
