// What differs between the canvas and a copy of what a window shows, row by row, so a backend pushes only that.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "raster.h"

namespace bgi {

// The first offset in [from, to) where rows a and b differ, or `to`; eight pixels at a time where they agree.
inline int first_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int to)
{
    if (from < to && std::memcmp(a + from, b + from, static_cast<std::size_t>(to - from)) == 0) {
        return to;  // most rows of a damage rectangle did not change
    }
    for (; from + 8 <= to; from += 8) {
        std::uint64_t u = 0;
        std::uint64_t v = 0;
        std::memcpy(&u, a + from, 8);
        std::memcpy(&v, b + from, 8);
        if (u != v) {
            break;
        }
    }
    while (from < to && a[from] == b[from]) {
        ++from;
    }
    return from;
}

// One past the last offset in [from, to) where rows a and b differ; `from` if none.
inline int end_of_difference(const std::uint8_t* a, const std::uint8_t* b, int from, int to)
{
    for (; to - 8 >= from; to -= 8) {
        std::uint64_t u = 0;
        std::uint64_t v = 0;
        std::memcpy(&u, a + to - 8, 8);
        std::memcpy(&v, b + to - 8, 8);
        if (u != v) {
            break;
        }
    }
    while (to > from && a[to - 1] == b[to - 1]) {
        --to;
    }
    return to;
}

// Brings `shown`, a copy of the canvas's pixels as a window holds them (one
// byte a pixel, as many as the canvas has), up to date inside r (clipped to
// the canvas). In each row the span from the first to the last differing
// pixel is copied, then passed to span(x0, x1, y), half-open; rows that do not
// differ are skipped. With `everything` each row of r is one whole span, for a
// window whose pixels are unknown; still only the differing pixels are
// written, so pages of `shown` that already match stay untouched. Returns the
// spans' bounding rectangle, empty when nothing changed.
template <typename Span>
raster::Rect update_shown(const raster::Canvas& canvas, std::uint8_t* shown, raster::Rect r, bool everything,
                          Span&& span)
{
    const int width = canvas.width();
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, width);
    r.y1 = std::min(r.y1, canvas.height());
    raster::Rect changed;
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint8_t* src = &canvas.pixels()[static_cast<std::size_t>(y) * width];
        std::uint8_t* old = &shown[static_cast<std::size_t>(y) * width];
        int x0 = first_difference(src, old, r.x0, r.x1);
        int x1 = x0;
        if (x0 < r.x1) {
            x1 = end_of_difference(src, old, x0, r.x1);
            std::memcpy(old + x0, src + x0, static_cast<std::size_t>(x1 - x0));
        }
        if (everything) {
            x0 = r.x0;
            x1 = r.x1;
        } else if (x0 == x1) {
            continue;
        }
        if (x0 >= x1) {
            continue;  // an empty r
        }
        changed = changed.united(raster::Rect{x0, y, x1, y + 1});
        span(x0, x1, y);
    }
    return changed;
}

template <typename Span>
raster::Rect update_shown(const raster::Canvas& canvas, std::vector<std::uint8_t>& shown, raster::Rect r,
                          bool everything, Span&& span)
{
    return update_shown(canvas, shown.data(), r, everything, std::forward<Span>(span));
}

}  // namespace bgi
