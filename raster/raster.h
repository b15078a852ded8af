// Raster core: a palette-indexed framebuffer with clipped pixel, line, circle and clear; standard library only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace raster {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPaletteSize = 16;

struct Rgb {
    std::uint8_t r, g, b;
};

// The standard 16-colour palette: index 0 is black, index 15 is pure white.
extern const std::array<Rgb, kPaletteSize> kPalette;

// Half-open rectangle [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int width() const { return empty() ? 0 : x1 - x0; }
    int height() const { return empty() ? 0 : y1 - y0; }
    // The least rectangle that holds both; an empty one adds nothing.
    Rect united(const Rect& o) const
    {
        if (o.empty()) {
            return *this;
        }
        if (empty()) {
            return o;
        }
        return Rect{std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    // The pixels in both; empty where they do not meet.
    Rect intersected(const Rect& o) const
    {
        const Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? Rect{} : r;
    }
};

// The canvas's storage: fresh zero pages (calloc), which cost memory, and a
// page fault, only once written, and are never zeroed again: a grid's first
// colour, 0, is what they hold. A vector of it is only ever made whole (its
// size given, or copied) and never resized: an element made in place without
// a value is left as its storage holds it, which is zero only when fresh.
template <typename T>
struct ZeroPages {
    using value_type = T;
    ZeroPages() = default;
    template <typename U>
    ZeroPages(const ZeroPages<U>&) noexcept
    {}
    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) {
#if defined(__cpp_exceptions)
            throw std::bad_alloc();
#else
            std::abort();  // what a failed new does where exceptions are off (the page's build)
#endif
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // A value-initialised element is calloc's zero already.
    template <typename U>
    void construct(U*) noexcept
    {}
    template <typename U, typename A, typename... More>
    void construct(U* p, A&& a, More&&... more)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a), std::forward<More>(more)...);
    }
    bool operator==(const ZeroPages&) const { return true; }
    bool operator!=(const ZeroPages&) const { return false; }
};
using Pixels = std::vector<std::uint8_t, ZeroPages<std::uint8_t>>;

// Any int is accepted as a colour; only its low four bits are kept, so every
// stored pixel is always a valid palette index.
inline std::uint8_t palette_index(int colour) { return static_cast<std::uint8_t>(colour & 0x0F); }

// A width x height grid of palette indices. Every write goes through plot(),
// which is the single place that bounds-checks, so nothing outside the grid
// is ever touched, whatever coordinates the drawing functions receive.
//
// The canvas also remembers which area changed since take_damage() was last
// called, so a backend can push just that part to the screen.
class Canvas {
public:
    Canvas(int width = kScreenWidth, int height = kScreenHeight);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint8_t at(int x, int y) const { return pixels_[index(x, y)]; }
    const Pixels& pixels() const { return pixels_; }
    // Every pixel outside unlike_fill() holds fill_colour(), the colour of
    // the last fill (0 before any).
    std::uint8_t fill_colour() const { return fill_colour_; }
    const Rect& unlike_fill() const { return differs_from_fill_; }

    // Sets one pixel if (x, y) lies inside the grid; otherwise does nothing.
    void plot(std::int64_t x, std::int64_t y, std::uint8_t colour);

    // Fills the whole grid with one colour.
    void fill(std::uint8_t colour);

    // The area changed since the last call (empty if nothing changed), and
    // starts a new, empty one.
    Rect take_damage();

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }
    static void grow(Rect& r, int x, int y);

    int width_;
    int height_;
    Pixels pixels_;
    Rect damage_;             // pixels whose value changed since take_damage()
    Rect differs_from_fill_;  // bounds every pixel that may hold another colour than fill_colour_
    std::uint8_t fill_colour_ = 0;
};

// One pixel; outside the grid draws nothing.
void put_pixel(Canvas& canvas, int x, int y, int colour);

// A solid one-pixel line from (x1, y1) to (x2, y2), both endpoints inclusive.
// It lights one pixel per step along its major axis (x when |dx| >= |dy|,
// otherwise y): the one nearest the ideal line, and where the ideal line
// passes exactly halfway between two pixels, the one farther from (x1, y1).
// So a line and its reverse may differ in those pixels, and nowhere else.
// Any 32-bit coordinates are fine: the 64-bit arithmetic cannot overflow,
// and only the steps that can land inside the grid are visited, so the cost
// is bounded by the grid's size, not the line's length. The pixels
// drawn inside the grid are exactly those the unclipped line would have.
void draw_line(Canvas& canvas, int x1, int y1, int x2, int y2, int colour);

// A round outline of the given radius centred on (cx, cy), symmetric in all
// eight octants and 8-connected. Radius 0 is the centre pixel alone; a
// negative radius draws nothing. Clipped like draw_line, and its cost is bounded
// by the grid's size whatever the radius.
void draw_circle(Canvas& canvas, int cx, int cy, int radius, int colour);

// The whole grid in one colour.
void clear(Canvas& canvas, int colour);

}  // namespace raster
