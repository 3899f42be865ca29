/*
 * Ties the tick counter to the wall clock by one offset, measured at construction, and adds it to
 * each tick value converted later.
 */
#include "foxglove/EpochClock.h"

#include <chrono>

#include "system/qt/ticks.h"

namespace vlo {

std::uint64_t EpochClock::nowNs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

EpochClock::EpochClock()
    : offset_ns_(static_cast<std::int64_t>(nowNs()) -
                 static_cast<std::int64_t>(ticks()) * 1000000) {}

std::uint64_t EpochClock::toEpochNs(long ticks_ms) const {
    // Beyond a century either way the time saturates there, so that no
    // input overflows.
    constexpr long kLimit = 4000000000000L;
    const long ms = ticks_ms > kLimit ? kLimit : (ticks_ms < -kLimit ? -kLimit : ticks_ms);
    // The clamp keeps the product within 4e18, which leaves room for a present-day offset of under
    // 2e18 below the 64-bit limit of about 9.2e18.
    const std::int64_t ns = offset_ns_ + static_cast<std::int64_t>(ms) * 1000000;
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace vlo
