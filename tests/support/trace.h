// Test support: the program's calls as logged by the recording backend, and the frames they draw on the raster core.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace seeker_test {

struct Call {
    std::string name;       // "circle", "line", "putpixel", "poll", ...
    std::vector<int> args;  // numeric arguments in call order
};

struct Trace {
    std::vector<Call> setup;                // calls before the first poll
    std::vector<std::vector<Call>> frames;  // frame k: the calls after poll k, up to and including its delay
    std::vector<Call> all;                  // every call, in order
    int exit_status = -1;
    std::string err;
};

// Parses the recording backend's log.
Trace parse_trace(const std::string& log);

// Runs the program linked against the recording backend, with Escape
// reported at poll number `escape_at` (so it draws exactly that many frames).
Trace record(int escape_at, const std::vector<std::string>& args = {});

// The picture frame k leaves on a fresh 640x480 canvas: the setup calls, then
// every frame up to k, replayed on the raster core. Each frame starts with a
// full clear, so this is what the window shows while frame k's delay runs.
raster::Canvas frame_image(const Trace& trace, std::size_t k);

// Replays calls onto a canvas with the given current and background colours.
void replay(raster::Canvas& canvas, const std::vector<Call>& calls, int& colour, int& background);

// The grid as text, one character per pixel ('.' for 0, '#' for 15, hex digit otherwise).
std::string to_text(const raster::Canvas& canvas);

}  // namespace seeker_test
