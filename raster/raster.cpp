// Raster core: clipped Bresenham-style lines, exact integer circles and a damage-tracking framebuffer.
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace raster {

const std::array<Rgb, kPaletteSize> kPalette = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 light grey
    {0x55, 0x55, 0x55},  // 8 dark grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
}};

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),  // all 0
      damage_{0, 0, width_, height_}
{}

void Canvas::grow(Rect& r, int x, int y) { r = r.united(Rect{x, y, x + 1, y + 1}); }

void Canvas::plot(std::int64_t x, std::int64_t y, std::uint8_t colour)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return;
    }
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    std::uint8_t& p = pixels_[index(ix, iy)];
    if (p == colour) {
        return;
    }
    p = colour;
    grow(damage_, ix, iy);
    // A pixel already unlike the fill colour lies inside differs_from_fill_ from when it was drawn.
    if (colour != fill_colour_) {
        grow(differs_from_fill_, ix, iy);
    }
}

void Canvas::fill(std::uint8_t colour)
{
    if (colour == fill_colour_) {
        // Everything outside differs_from_fill_ already holds this colour: repaint that area alone.
        const Rect& r = differs_from_fill_;
        if (!r.empty()) {
            for (int y = r.y0; y < r.y1; ++y) {
                std::memset(&pixels_[index(r.x0, y)], colour, static_cast<std::size_t>(r.width()));
            }
            damage_ = damage_.united(r);
        }
    } else {
        std::fill(pixels_.begin(), pixels_.end(), colour);
        damage_ = Rect{0, 0, width_, height_};
        fill_colour_ = colour;
    }
    differs_from_fill_ = Rect{};
}

Rect Canvas::take_damage()
{
    const Rect r = damage_;
    damage_ = Rect{};
    return r;
}

void put_pixel(Canvas& canvas, int x, int y, int colour) { canvas.plot(x, y, palette_index(colour)); }

void draw_line(Canvas& canvas, int x1, int y1, int x2, int y2, int colour)
{
    const std::uint8_t c = palette_index(colour);
    const std::int64_t dx = static_cast<std::int64_t>(x2) - x1;
    const std::int64_t dy = static_cast<std::int64_t>(y2) - y1;
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0) {
        canvas.plot(x1, y1, c);
        return;
    }
    // Walk the major axis one pixel per step. At step i (0..major) the minor
    // coordinate has advanced j(i) = floor((2*i*minor + major) / (2*major))
    // pixels: the nearest pixel to the ideal line, halves rounded away from
    // the start. Step 0 is (x1, y1) and step `major` is (x2, y2), so both ends
    // are drawn.
    const bool x_major = adx >= ady;
    const std::int64_t major = x_major ? adx : ady;
    const std::int64_t minor = x_major ? ady : adx;
    const std::int64_t m0 = x_major ? x1 : y1;  // start on the major axis
    const std::int64_t n0 = x_major ? y1 : x1;  // start on the minor axis
    const int ms = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int ns = (x_major ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t limit = x_major ? canvas.width() : canvas.height();

    // Only steps whose major coordinate lies in [0, limit) can be visible.
    std::int64_t lo = 0;
    std::int64_t hi = major;
    if (ms > 0) {
        lo = std::max<std::int64_t>(lo, -m0);
        hi = std::min<std::int64_t>(hi, limit - 1 - m0);
    } else {
        lo = std::max<std::int64_t>(lo, m0 - (limit - 1));
        hi = std::min<std::int64_t>(hi, m0);
    }
    if (lo > hi) {
        return;
    }

    // j(i) is found once, at the first visible step, then kept up to date one
    // step at a time as j and the remainder e of that division:
    //   2*i*minor + major = j * (2*major) + e,  0 <= e < 2*major.
    // No product or sum below can overflow 64 bits. Coordinates are 32-bit,
    // so 0 <= minor <= major <= 2^32 - 1 and 0 <= lo <= major, hence
    //   lo * minor <= (2^32 - 1)^2 < 2^64            (unsigned),
    //   2*r + major < 3 * 2^32 and den = 2*major < 2^33,
    //   e + 2*minor < 2*major + 2*major < 2^34        (while stepping),
    // and |n0 + ns * j| <= 2^31 + 2^32. Writing lo * minor = q * major + r
    // (0 <= r < major) splits the first division into two exact ones:
    //   (2*lo*minor + major) / (2*major) = q + (2*r + major) / (2*major).
    const auto umajor = static_cast<std::uint64_t>(major);
    const auto uminor = static_cast<std::uint64_t>(minor);
    const std::uint64_t den = 2 * umajor;
    const std::uint64_t product = static_cast<std::uint64_t>(lo) * uminor;
    const std::uint64_t r = product % umajor;
    std::uint64_t j = product / umajor + (2 * r + umajor) / den;
    std::uint64_t e = (2 * r + umajor) % den;
    for (std::int64_t i = lo; i <= hi; ++i) {
        const std::int64_t m = m0 + ms * i;
        const std::int64_t n = n0 + ns * static_cast<std::int64_t>(j);
        if (x_major) {
            canvas.plot(m, n, c);
        } else {
            canvas.plot(n, m, c);
        }
        // One step further: the numerator grows by 2*minor <= den, so j grows by at most one.
        e += 2 * uminor;
        if (e >= den) {
            e -= den;
            ++j;
        }
    }
}

namespace {

std::uint64_t isqrt(std::uint64_t v)
{
    auto s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
    while (s > 0 && s * s > v) {
        --s;
    }
    while ((s + 1) * (s + 1) <= v) {
        ++s;
    }
    return s;
}

// The outline's offset along one axis when the other offset is t: sqrt(r^2 - t^2)
// rounded to the nearest integer, computed exactly in integers.
std::int64_t arc(std::int64_t r, std::int64_t t)
{
    const auto v = static_cast<std::uint64_t>(r * r - t * t);
    const std::uint64_t s = isqrt(v);
    return static_cast<std::int64_t>(v > s * s + s ? s + 1 : s);
}

}  // namespace

void draw_circle(Canvas& canvas, int cx, int cy, int radius, int colour)
{
    if (radius < 0) {
        return;
    }
    const std::uint8_t c = palette_index(colour);
    const std::int64_t r = radius;
    const std::int64_t x0 = cx;
    const std::int64_t y0 = cy;

    // One octant runs t = 0..tmax with t <= arc(t); the other seven are its mirror images.
    std::int64_t tmax = static_cast<std::int64_t>(isqrt(static_cast<std::uint64_t>(r * r / 2)));
    while (tmax + 1 <= r && tmax + 1 <= arc(r, tmax + 1)) {
        ++tmax;
    }
    while (tmax > 0 && tmax > arc(r, tmax)) {
        --tmax;
    }

    // Visit only the t whose mirrored row or column can be on the canvas:
    // `centre + sign * t` must lie in [0, size), which bounds the loop by the canvas.
    const auto visit = [&](std::int64_t centre, int sign, std::int64_t size, auto&& plot_at) {
        std::int64_t lo = 0;
        std::int64_t hi = tmax;
        if (sign > 0) {
            lo = std::max<std::int64_t>(lo, -centre);
            hi = std::min<std::int64_t>(hi, size - 1 - centre);
        } else {
            lo = std::max<std::int64_t>(lo, centre - (size - 1));
            hi = std::min<std::int64_t>(hi, centre);
        }
        for (std::int64_t t = lo; t <= hi; ++t) {
            plot_at(t, arc(r, t));
        }
    };
    for (const int s : {1, -1}) {
        // Points (x0 +- arc, y0 + s*t): the flat octants next to the horizontal axis.
        visit(y0, s, canvas.height(), [&](std::int64_t t, std::int64_t u) {
            canvas.plot(x0 + u, y0 + s * t, c);
            canvas.plot(x0 - u, y0 + s * t, c);
        });
        // Points (x0 + s*t, y0 +- arc): the steep octants next to the vertical axis.
        visit(x0, s, canvas.width(), [&](std::int64_t t, std::int64_t u) {
            canvas.plot(x0 + s * t, y0 + u, c);
            canvas.plot(x0 + s * t, y0 - u, c);
        });
    }
    // The octants meet without a gap: at the last t of an octant the arc is t or
    // t + 1, so its end pixel touches the mirrored octant's end pixel.
}

void clear(Canvas& canvas, int colour) { canvas.fill(palette_index(colour)); }

}  // namespace raster
