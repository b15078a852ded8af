// Test support: a strict PNG reader (8-bit RGB or RGBA, not interlaced) for our own icon files and a compositor's screenshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xserver.h"

namespace seeker_test {

struct RgbaImage {
    int width = 0, height = 0;
    int channels = 0;                // what the file holds: 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> rgba;  // rows top to bottom; opaque where the file has no alpha
};

// The picture, or nullopt with `why` set. Strict, since it also judges the
// PNG files we write: the signature, every chunk's CRC, an image header first,
// zlib's own inflater, and nothing after the end chunk.
std::optional<RgbaImage> decode_png(const std::vector<std::uint8_t>& png, std::string& why);

// The file's picture as RGB (alpha dropped), or nullopt with `why` naming the file.
std::optional<Screenshot> read_png(const std::string& path, std::string& why);

}  // namespace seeker_test
