// Test support: read a PNG (8-bit RGB or RGBA, not interlaced), such as a compositor's screenshot, into a Screenshot.
#pragma once

#include <optional>
#include <string>

#include "xserver.h"

namespace seeker_test {

// The picture's RGB (alpha dropped), or nullopt with `why` set when the file
// is missing, damaged, or in a form this reader does not take.
std::optional<Screenshot> read_png(const std::string& path, std::string& why);

}  // namespace seeker_test
