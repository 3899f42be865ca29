#ifndef VLO_EPOCH_CLOCK_H
#define VLO_EPOCH_CLOCK_H

#include <cstdint>

namespace vlo {

// Maps host milliseconds of ticks() (the clock of a scan's timestamp once
// the sensor's clock is synchronised to the host) to nanoseconds since the
// Unix epoch, the time base of MCAP files and of Foxglove.
//
// The offset between the two clocks is taken once, at construction: later
// steps of the wall clock (NTP, a user setting the time) do not make the
// scans' times jump or run backwards within one capture.
//
// Threads: toEpochNs() may run concurrently; nothing changes the object.
class EpochClock {
public:
    EpochClock();

    // ticks_ms: a ticks() value [ms] (negative ones lie before ticks()'s
    // start; beyond a century either way it saturates). Returns ns since
    // the epoch; 0 for a moment before it.
    std::uint64_t toEpochNs(long ticks_ms) const;

    // The wall clock now [ns since the epoch].
    static std::uint64_t nowNs();

private:
    std::int64_t offset_ns_;  // epoch ns at ticks() == 0
};

}  // namespace vlo

#endif
