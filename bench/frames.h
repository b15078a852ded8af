// Benchmark, recognising frames: the pictures the seeker's loop draws, and which one a screen grab shows.
//
// The seeker's loop is deterministic, so the recording
// backend's trace replayed on the raster core gives the exact picture of every
// frame k. Consecutive frames can be identical (the seeker stands still while
// its heading line keeps the same end pixel), so a grab is matched to the
// earliest frame after the current one with the same picture, and a jump over
// n frames counts as n periods of equal length. The peer draws the same
// geometry with SDL's own rasteriser, so its pixels differ: each change of its
// picture is matched to the next frame whose geometry (target, circle, line)
// differs from the current one, and accepted only if the picture's extent is
// that geometry's. The bare floors draw it in pixels of their own too, and
// are recognised the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "raster.h"

namespace bench {

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;

// The program being measured: the seeker is recognised by its exact
// pictures, the floors and the peer by the geometry each frame draws.
enum class Kind { seeker, floor_xlib, floor_xcb, floor_wayland, peer };

// What the loop draws in one frame besides the clear.
struct Geometry {
    int tx = 0, ty = 0;                      // target pixel
    int cx = 0, cy = 0, r = 0;               // circle
    int lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;  // heading line
    bool operator==(const Geometry& o) const
    {
        return tx == o.tx && ty == o.ty && cx == o.cx && cy == o.cy && r == o.r && lx0 == o.lx0 && ly0 == o.ly0 &&
               lx1 == o.lx1 && ly1 == o.ly1;
    }
};

// Extent of the non-black pixels of a picture (half-open), and their count.
struct Extent {
    int x0 = kWidth, y0 = kHeight, x1 = 0, y1 = 0;
    long count = 0;
    void add(int x, int y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
        ++count;
    }
};

// A picture's identity: a hash over the positions and colours of its non-black pixels.
struct Signature {
    std::uint64_t hash = 1469598103934665603ull;
    Extent extent;
    void add(int index, std::uint32_t rgb)
    {
        hash ^= static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ull + rgb;
        hash *= 0x100000001B3ull;
        hash ^= hash >> 29;
        extent.add(index % kWidth, index / kWidth);
    }
};

// A part of the window, in window coordinates; the whole window by default.
struct Area {
    int x = 0, y = 0, width = kWidth, height = kHeight;
};

// The frames the seeker's loop draws, from the recording backend's trace.
struct Expected {
    std::vector<Geometry> geometry;            // per frame
    Area area;                                 // where every frame draws, plus a margin
    std::vector<std::uint64_t> picture;        // per frame: signature of the seeker's exact picture in `area`
    std::vector<std::uint64_t> whole_picture;  // the same over the whole window
    std::unordered_map<std::uint64_t, std::vector<int>> frames_of;  // hash -> frame indices, ascending
    std::vector<int> next_change;  // k -> smallest j > k with geometry[j] != geometry[k]
};

// The first `frames` frames of the seeker's loop, from the recording backend's
// trace; exits with status 2 when the trace is shorter.
Expected expect(int frames);

// Whether a picture's non-black extent is the one frame geometry g draws:
// the circle's bounding square joined with the target pixel, give or take
// a pixel for a rasteriser that rounds differently.
bool extent_fits(const Extent& x, const Geometry& g);

// The frame a grab's picture shows, later than frame `current` (-1 before the
// first), or -1 when it shows none of the expected frames.
int recognise(Kind kind, const Expected& e, const Signature& s, int current, int last_frame);

// Whether a grab of the whole window shows frame `current` or one of the few
// after it (the frame may have moved on since the last grab).
bool whole_window_shows(Kind kind, const Expected& e, const Signature& all, int current, int last_frame);

}  // namespace bench
