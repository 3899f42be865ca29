#include "coordinates/Truncate.h"

#include <cmath>
#include <limits>

namespace vlo {

namespace {

template <typename T>
T saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The limits as doubles: max() rounds up to 2^63 (or 2^31 exactly), so
    // anything at or above it is out of range.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = -lo;
    if (value <= lo) {
        return std::numeric_limits<T>::min();
    }
    if (value >= hi) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

}  // namespace

long truncateToLong(double value) {
    return saturate<long>(value);
}

int truncateToInt(double value) {
    return saturate<int>(value);
}

long ceilToLong(double value) {
    return saturate<long>(std::ceil(value));
}

}  // namespace vlo
