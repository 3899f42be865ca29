#ifndef VLO_TRUNCATE_H
#define VLO_TRUNCATE_H

// Float-to-integer conversions that are defined for every input. A plain cast
// of NaN, of an infinity or of a value beyond the target's range is undefined
// behaviour; a sensor that reports 0 steps per revolution produces exactly
// such angles. These give 0 for NaN and saturate at the target's limits.

namespace vlo {

// Toward zero.
long truncateToLong(double value);
int truncateToInt(double value);

// Up to the next integer (ceiling), then as truncateToLong.
long ceilToLong(double value);

}  // namespace vlo

#endif
