// Palette colours as pixels of a packed true-colour format, given its channel masks: what an X server's visual asks for.
#pragma once

#include <cstdint>

#include "raster.h"

namespace bgi {

// One 8-bit channel into the bits its mask keeps: the top bits where it has
// fewer than 8 (as a 16-bit screen shows 170 as 21 of 31), repeated where more.
inline unsigned long channel(std::uint8_t value, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    int bits = 0;
    while (bits + shift < 64 && ((mask >> (shift + bits)) & 1) != 0) {
        ++bits;
    }
    unsigned long v = 0;
    if (bits <= 8) {
        v = static_cast<unsigned long>(value) >> (8 - bits);
    } else {
        for (int filled = 0; filled < bits; filled += 8) {
            v = (v << 8) | value;
        }
        v >>= (bits + 7) / 8 * 8 - bits;
    }
    return (v << shift) & mask;
}

// The colour as one pixel value of the format whose channels the masks hold.
inline std::uint32_t pixel_value(raster::Rgb c, unsigned long red_mask, unsigned long green_mask,
                                 unsigned long blue_mask)
{
    return static_cast<std::uint32_t>(channel(c.r, red_mask) | channel(c.g, green_mask) | channel(c.b, blue_mask));
}

}  // namespace bgi
