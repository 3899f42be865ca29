#ifndef VLO_DELAY_H
#define VLO_DELAY_H

namespace vlo {

// Blocks the calling thread for msec milliseconds; 0 or less returns at once.
void delay(int msec);

}  // namespace vlo

#endif
