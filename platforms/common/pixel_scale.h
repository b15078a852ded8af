// Canvas pixels as blocks of whole device pixels at a display's scale: where each block lands, and filling it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster.h"

namespace bgi {

// One axis of the canvas shown across `device` pixels (device >= canvas > 0).
// Canvas pixel i covers the device pixels [edge(i), edge(i + 1)): whole
// pixels, one colour each, never blended. Every block is device/canvas wide
// when that divides; otherwise blocks are its floor or one more, so they
// differ by at most one device pixel (at 1.5: 1, 2, 1, 2, ...).
struct ScaleAxis {
    int canvas = 1;
    int device = 1;

    // i * device / canvas, truncated toward zero (i is never negative here).
    int edge(int i) const { return static_cast<int>(static_cast<long long>(i) * device / canvas); }
};

// The whole canvas shown at a scale: device pixels along each axis.
struct PixelScale {
    ScaleAxis x{raster::kScreenWidth, raster::kScreenWidth};
    ScaleAxis y{raster::kScreenHeight, raster::kScreenHeight};

    // A whole number of device pixels for each canvas pixel.
    static PixelScale whole(int scale, int width = raster::kScreenWidth, int height = raster::kScreenHeight)
    {
        return PixelScale{ScaleAxis{width, width * scale}, ScaleAxis{height, height * scale}};
    }
    // The canvas across a device size: each axis's blocks as even as whole pixels allow.
    static PixelScale across(int device_width, int device_height, int width = raster::kScreenWidth,
                             int height = raster::kScreenHeight)
    {
        return PixelScale{ScaleAxis{width, device_width}, ScaleAxis{height, device_height}};
    }

    int device_width() const { return x.device; }
    int device_height() const { return y.device; }
    bool is_unit() const { return x.device == x.canvas && y.device == y.canvas; }

    // The device pixels that show a canvas rectangle: exactly its blocks.
    raster::Rect device_rect(const raster::Rect& r) const
    {
        if (r.empty()) {
            return raster::Rect{};
        }
        return raster::Rect{x.edge(r.x0), y.edge(r.y0), x.edge(r.x1), y.edge(r.y1)};
    }
};

// Writes the canvas pixels [x0, x1) of row `row` (one palette index each)
// into every device row of that row's blocks, in an image of `stride` bytes
// a row: each pixel as the kBytes bytes `colours` gives its palette index,
// repeated across its block. Only the device pixels of those blocks are written.
template <int kBytes>
void fill_blocks(const std::uint8_t* row, int x0, int x1, int y, const PixelScale& scale,
                 const unsigned char (*colours)[4], char* image, std::ptrdiff_t stride)
{
    const int top = scale.y.edge(y);
    const int bottom = scale.y.edge(y + 1);
    if (top >= bottom || x0 >= x1) {
        return;
    }
    char* first = image + static_cast<std::ptrdiff_t>(top) * stride;
    int dx = scale.x.edge(x0);
    for (int px = x0; px < x1; ++px) {
        const unsigned char* bytes = colours[row[px] % raster::kPaletteSize];
        const int end = scale.x.edge(px + 1);
        for (; dx < end; ++dx) {
            std::memcpy(first + static_cast<std::ptrdiff_t>(kBytes) * dx, bytes, kBytes);
        }
    }
    // The block's other device rows are copies of its first.
    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(kBytes) * scale.x.edge(x0);
    const auto length = static_cast<std::size_t>(kBytes) * static_cast<std::size_t>(dx - scale.x.edge(x0));
    for (int dy = top + 1; dy < bottom; ++dy) {
        std::memcpy(image + static_cast<std::ptrdiff_t>(dy) * stride + from, first + from, length);
    }
}

}  // namespace bgi
