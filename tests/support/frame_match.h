// Test support: find which frame of a recorded trace a screenshot of the real window shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pixel_scale.h"

#include "raster.h"
#include "trace.h"
#include "xserver.h"

namespace seeker_test {

struct FrameMatch {
    long frame = -1;               // first frame equal to the screenshot pixel for pixel; -1 when none is
    std::size_t nearest = 0;       // the frame with the fewest differing pixels
    long nearest_diff = -1;        // how many pixels differ from it (0 when frame >= 0)
    raster::Canvas nearest_image;  // what the raster core draws for that frame
};

// Whether pixel number i of the shot is colour c, to the bits the screen keeps
// of each channel (a 16-bit screen cannot tell 170 from 168).
bool shows_colour(const Screenshot& shot, std::size_t i, const raster::Rgb& c);

// Replays the trace once, frame after frame, on a single canvas and compares
// each frame from `from` on with the shot (the ones before are only drawn).
// Frames repeat once the seeker settles, so the first equal frame is the one
// reported.
FrameMatch match_frame(const Trace& trace, const Screenshot& shot, std::size_t from = 0);

// The canvas-sized picture a shot of the window at a scale shows, read one
// block of device pixels a canvas pixel (the window's at (0,0) in the shot).
// Every block must be one colour: `fault` names the first that is not (a
// smoothing filter, a block off by one), or a shot too small, and the
// picture is then empty.
Screenshot read_blocks(const Screenshot& shot, const bgi::PixelScale& scale, std::string& fault);

// Part of a picture: `width` x `height` pixels from (x, y), which the shot must hold.
Screenshot crop(const Screenshot& shot, int x, int y, int width, int height);

}  // namespace seeker_test
