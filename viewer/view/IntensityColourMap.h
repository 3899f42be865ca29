#ifndef PYX_VIEWER_INTENSITY_COLOUR_MAP_H
#define PYX_VIEWER_INTENSITY_COLOUR_MAP_H

#include <cstdint>

#include "view/Color.h"

// The perceptual colour map that shows reflection intensity as colour: 256
// entries from dark violet (index 0, the weakest echo of a scan) through
// blue and green to yellow (index 255, the strongest), evenly spaced in
// lightness so that equal steps of intensity look like equal steps of
// colour, also to readers with a red-green colour deficiency. The entries
// are the "viridis" map (public domain), 8 bits per channel.
//
// A plain table: any thread.
class IntensityColourMap {
public:
    static constexpr int kEntries = 256;

    struct Rgb {
        std::uint8_t red, green, blue;
    };

    // Entry index (clamped to 0..255).
    static Rgb entry(int index);
    // The same as an opaque drawing colour.
    static Color colour(int index);
    // The entry of value within [min, max] of a scan: min gives 0, max 255,
    // rounded to the nearest entry in between; values outside are clamped.
    // When max <= min every value gives 0.
    static int indexOf(long value, long min, long max);
};

#endif
