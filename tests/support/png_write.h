// Test support: write a canvas or an RGB image as a PNG, so a failing picture test leaves something to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace seeker_test {

// rgb holds width*height*3 bytes, rows top to bottom. Returns false if the file cannot be written.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

// The canvas through the standard 16-colour palette (standard_palette.h).
bool write_png(const std::string& path, const raster::Canvas& canvas);

}  // namespace seeker_test
