// Test support: the 16 standard colours, written out here so that no oracle takes its colours from the table under test.
#pragma once

#include <array>
#include <cstdint>

#include "raster.h"

namespace seeker_test {

struct NamedColour {
    const char* name;
    raster::Rgb rgb;
};

// The standard 16-colour palette, index by index: black is (0,0,0) and white
// (255,255,255); the dark colours use 0xAA, the light ones add 0x55, and
// brown is dark yellow with its green halved (0xAA, 0x55, 0x00). Every check
// of what a window or a page shows compares against these values, never
// against raster::kPalette, so a wrong entry there fails the tests instead of
// moving their expectations along with it.
constexpr std::array<NamedColour, 16> kStandardPalette = {{
    {"black", {0x00, 0x00, 0x00}},
    {"blue", {0x00, 0x00, 0xAA}},
    {"green", {0x00, 0xAA, 0x00}},
    {"cyan", {0x00, 0xAA, 0xAA}},
    {"red", {0xAA, 0x00, 0x00}},
    {"magenta", {0xAA, 0x00, 0xAA}},
    {"brown", {0xAA, 0x55, 0x00}},
    {"light grey", {0xAA, 0xAA, 0xAA}},
    {"dark grey", {0x55, 0x55, 0x55}},
    {"light blue", {0x55, 0x55, 0xFF}},
    {"light green", {0x55, 0xFF, 0x55}},
    {"light cyan", {0x55, 0xFF, 0xFF}},
    {"light red", {0xFF, 0x55, 0x55}},
    {"light magenta", {0xFF, 0x55, 0xFF}},
    {"yellow", {0xFF, 0xFF, 0x55}},
    {"white", {0xFF, 0xFF, 0xFF}},
}};

// The colour a window must show for a pixel holding palette index `index` (0 to 15).
inline raster::Rgb standard_colour(std::uint8_t index) { return kStandardPalette[index & 0x0F].rgb; }

}  // namespace seeker_test
