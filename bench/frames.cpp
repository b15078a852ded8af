// Benchmark, recognising frames: each frame's picture from the recording backend's trace, matched against grabs.
#include "frames.h"

#include <cstdio>
#include <cstdlib>

#include "trace.h"

namespace bench {
namespace {

// Packs a palette entry as 0x00RRGGBB, the form a masked grab has: 255, 85, 0 becomes 0xFF5500.
// The mask keeps the index within 16 entries.
std::uint32_t rgb_of(std::uint8_t palette_index)
{
    const raster::Rgb c = raster::kPalette[palette_index & 0x0F];
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

// The canvas counterpart of Grabber::grab(): the same positions, colour form and row order, with
// index 0 left out as black is there.
std::uint64_t sign(const raster::Canvas& canvas, const Area& a)
{
    Signature s;
    for (int y = a.y; y < a.y + a.height; ++y) {
        for (int x = a.x; x < a.x + a.width; ++x) {
            const std::uint8_t p = canvas.at(x, y);
            if (p != 0) {
                s.add(y * kWidth + x, rgb_of(p));
            }
        }
    }
    return s.hash;
}

Geometry geometry_of(const std::vector<seeker_test::Call>& calls)
{
    Geometry g;
    // A later call of the same name overwrites an earlier one, so the frame's last values stand;
    // calls with another number of arguments are passed over.
    for (const auto& c : calls) {
        const auto& a = c.args;
        if (c.name == "putpixel" && a.size() == 3) {
            g.tx = a[0], g.ty = a[1];
        } else if (c.name == "circle" && a.size() == 3) {
            g.cx = a[0], g.cy = a[1], g.r = a[2];
        } else if (c.name == "line" && a.size() == 4) {
            g.lx0 = a[0], g.ly0 = a[1], g.lx1 = a[2], g.ly1 = a[3];
        }
    }
    return g;
}

// Every frame's circle square and target pixel, 3 pixels wider on each side,
// clipped, with an even left edge and width (grabs are read two pixels to a word).
Area area_of(const std::vector<Geometry>& geometry)
{
    Extent all;
    for (const Geometry& g : geometry) {
        all.add(g.cx - g.r, g.cy - g.r);
        all.add(g.cx + g.r, g.cy + g.r);
        all.add(g.tx, g.ty);
    }
    // The left edge rounds down and the right edge up: extremes of 50 and 90 give 46 and 94, a
    // width of 48.
    const int x0 = std::max(0, all.x0 - 3) & ~1;
    const int y0 = std::max(0, all.y0 - 3);
    const int x1 = std::min(kWidth, (all.x1 + 3 + 1) & ~1);
    const int y1 = std::min(kHeight, all.y1 + 3);
    return Area{x0, y0, x1 - x0, y1 - y0};
}

// Each frame's exact picture, signed over the area and over the whole window.
void sign_pictures(const seeker_test::Trace& trace, Expected& e)
{
    // One canvas serves all frames, each drawn over what the one before left, so they must be
    // replayed in order after the setup.
    raster::Canvas canvas;
    int colour = 15;
    int background = 0;
    seeker_test::replay(canvas, trace.setup, colour, background);
    for (const auto& calls : trace.frames) {
        seeker_test::replay(canvas, calls, colour, background);
        const std::uint64_t hash = sign(canvas, e.area);
        // The size before the push is this frame's number, so each list ascends, as the search in
        // recognise() needs. Frames 4 and 9 with equal pictures share the list 4, 9.
        e.frames_of[hash].push_back(static_cast<int>(e.picture.size()));
        e.picture.push_back(hash);
        e.whole_picture.push_back(sign(canvas, Area{}));
    }
}

}  // namespace

Expected expect(int frames)
{
    const seeker_test::Trace trace = seeker_test::record(frames);
    if (static_cast<int>(trace.frames.size()) != frames) {
        std::fprintf(stderr, "seeker_bench: the recorded trace has %zu frames, wanted %d\n", trace.frames.size(),
                     frames);
        std::exit(2);
    }
    Expected e;
    for (const auto& calls : trace.frames) {
        e.geometry.push_back(geometry_of(calls));
    }
    e.area = area_of(e.geometry);
    sign_pictures(trace, e);
    // Holds for each frame the next one whose geometry differs, or the frame count when there is
    // none. Filled from the back because an entry may copy its successor's: geometries A, A, B, B
    // give 2, 2, 4, 4.
    e.next_change.assign(e.geometry.size(), static_cast<int>(e.geometry.size()));
    for (int k = static_cast<int>(e.geometry.size()) - 2; k >= 0; --k) {
        const auto uk = static_cast<std::size_t>(k);
        e.next_change[uk] = e.geometry[uk + 1] == e.geometry[uk] ? e.next_change[uk + 1] : k + 1;
    }
    return e;
}

// Compares only the outer bounds, with one pixel of slack on each side, and clips the wanted ones
// to the window since nothing shows beyond it. An empty extent never fits.
bool extent_fits(const Extent& x, const Geometry& g)
{
    Extent want;
    want.add(g.cx - g.r, g.cy - g.r);
    want.add(g.cx + g.r, g.cy + g.r);
    want.add(g.tx, g.ty);
    want.x0 = std::max(want.x0, 0);
    want.y0 = std::max(want.y0, 0);
    want.x1 = std::min(want.x1, kWidth);
    want.y1 = std::min(want.y1, kHeight);
    return x.count > 0 && std::abs(x.x0 - want.x0) <= 1 && std::abs(x.y0 - want.y0) <= 1 &&
           std::abs(x.x1 - want.x1) <= 1 && std::abs(x.y1 - want.y1) <= 1;
}

int recognise(Kind kind, const Expected& e, const Signature& s, int current, int last_frame)
{
    int found = -1;
    if (kind == Kind::seeker) {
        const auto it = e.frames_of.find(s.hash);
        if (it != e.frames_of.end()) {
            // The first frame after the current one with this picture: for the list 4, 9, current
            // 4 gives 9 and current 9 gives none, so -1.
            const auto after = std::upper_bound(it->second.begin(), it->second.end(), current);
            if (after != it->second.end()) {
                found = *after;
            }
        }
    } else {
        // Try the next few geometry changes, in case a frame flashed by between grabs.
        int j = current < 0 ? 0 : e.next_change[static_cast<std::size_t>(current)];
        // j moves from change to change and reaches the frame count after the last, so last_frame
        // must be below that count to keep the index in range.
        for (int tries = 0; tries < 4 && j <= last_frame; ++tries) {
            if (extent_fits(s.extent, e.geometry[static_cast<std::size_t>(j)])) {
                found = j;
                break;
            }
            j = e.next_change[static_cast<std::size_t>(j)];
        }
    }
    return found;
}

bool whole_window_shows(Kind kind, const Expected& e, const Signature& all, int current, int last_frame)
{
    bool ok = false;
    if (kind == Kind::seeker) {
        // Unlike in recognise(), the current frame counts too, with up to three later ones:
        // current 10 and last_frame 11 try 10 and 11. As an index, current must not be negative.
        for (int k = current; k <= std::min(current + 3, last_frame) && !ok; ++k) {
            ok = all.hash == e.whole_picture[static_cast<std::size_t>(k)];
        }
    } else {
        for (int k = current; k <= std::min(current + 3, last_frame) && !ok; ++k) {
            ok = extent_fits(all.extent, e.geometry[static_cast<std::size_t>(k)]);
        }
    }
    return ok;
}

}  // namespace bench
