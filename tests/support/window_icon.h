// Test support: whether an icon a window carries in _NET_WM_ICON is the program's icon design at its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app_icon.h"

namespace seeker_test {

// Compares the icon that starts at `at` in a _NET_WM_ICON property (width,
// height, ARGB pixels) with the design at `size`, as opaque black and white.
// Empty when they are equal; otherwise what differs first.
inline std::string icon_mismatch(const std::vector<std::uint32_t>& property, std::size_t at, int size)
{
    if (property.size() < at + 2) {
        return "no icon there";
    }
    if (property[at] != static_cast<std::uint32_t>(size) || property[at + 1] != static_cast<std::uint32_t>(size)) {
        return "the icon is " + std::to_string(property[at]) + "x" + std::to_string(property[at + 1]) + ", not " +
               std::to_string(size) + "x" + std::to_string(size);
    }
    const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    if (property.size() - at - 2 < pixels) {
        return "the icon's pixels are cut short";
    }
    const raster::Canvas design = app_icon::draw(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint32_t argb = property[at + 2 + static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                                static_cast<std::size_t>(x)];
            const std::uint32_t expected = design.at(x, y) == 15 ? 0xFFFFFFFFu : 0xFF000000u;
            if (argb != expected) {
                std::ostringstream s;
                s << "pixel (" << x << ", " << y << ") of the " << size << "-pixel icon is 0x" << std::hex << argb
                  << ", the design has 0x" << expected;
                return s.str();
            }
        }
    }
    return "";
}

}  // namespace seeker_test
