// Benchmark programs' scene: the seeker's loop arithmetic and outlines in plain code, so the floors and the peer draw its geometry.
//
// Not part of the product. The floors and the peer draw the seeker's frames
// in pixels of their own (the harness recognises them by the geometry each
// frame draws), from the same generator and the same arithmetic: the
// integer count of radians and the 24-bit mask of the heading included.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace scene {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The loop's state from one frame to the next.
class Loop {
public:
    int x = kRangeWidth / 2;
    int y = kRangeHeight / 2;
    int target_x = 0;
    int target_y = 0;

    // At a frame's start: a new target when the last one was reached (and
    // before the first frame). True when it moved.
    bool aim()
    {
        if (!new_target_) {
            return false;
        }
        target_x = (rand() % (2 * kRangeWidth) + kRangeWidth) / 4;
        target_y = (rand() % (2 * kRangeHeight) + kRangeHeight) / 4;
        new_target_ = false;
        return true;
    }
    // The heading line's far end, from (x, y).
    int heading_x() const { return static_cast<int>(x + 9.0 * std::cos(angle_)); }
    int heading_y() const { return static_cast<int>(y + 9.0 * std::sin(angle_)); }
    // After a frame is drawn: one step along the heading, then one unit of turn towards the target.
    void step()
    {
        x = static_cast<int>(x + std::cos(angle_));
        y = static_cast<int>(y + std::sin(angle_));
        if (std::abs(x - target_x) + std::abs(y - target_y) <= 9) {
            new_target_ = true;
        }
        const int target_angle = static_cast<int>(std::atan2(target_y - y, target_x - x));
        const unsigned d = (static_cast<unsigned>(angle_) - static_cast<unsigned>(target_angle)) & 0xFFFFFFu;
        angle_ = static_cast<int>((static_cast<unsigned>(angle_) + (d <= 127 ? 0xFFFFFFFFu : 1u)) & 0xFFFFFFu);
    }

private:
    static constexpr int kRangeWidth = 600;
    static constexpr int kRangeHeight = 400;
    // The C runtime's classic rand(), never seeded: the same targets as the seeker.
    int rand()
    {
        rand_state_ = rand_state_ * 214013u + 2531011u;
        return static_cast<int>((rand_state_ >> 16) & 0x7FFF);
    }
    unsigned rand_state_ = 1;
    int angle_ = 0;
    bool new_target_ = true;
};

// The outline of a circle by the midpoint rule, as eight mirrored octants: plot(x, y) for each of its pixels.
template <class Plot>
void circle(int cx, int cy, int r, Plot plot)
{
    int x = r;
    int y = 0;
    int err = 1 - r;
    while (x >= y) {
        plot(cx + x, cy + y), plot(cx + y, cy + x), plot(cx - y, cy + x), plot(cx - x, cy + y);
        plot(cx - x, cy - y), plot(cx - y, cy - x), plot(cx + y, cy - x), plot(cx + x, cy - y);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

// A line by Bresenham's rule, both ends included.
template <class Plot>
void line(int x0, int y0, int x1, int y1, Plot plot)
{
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        plot(x0, y0);
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// One frame of the scene into 32-bit pixels (row stride in pixels), clipped
// to the window: the target pixel, the circle and its heading line in `white`.
inline void draw(const Loop& loop, std::uint32_t* pixels, int stride, std::uint32_t white)
{
    const auto plot = [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < kWidth && py < kHeight) {
            pixels[static_cast<long>(py) * stride + px] = white;
        }
    };
    plot(loop.target_x, loop.target_y);
    circle(loop.x, loop.y, 20, plot);
    line(loop.x, loop.y, loop.heading_x(), loop.heading_y(), plot);
}

}  // namespace scene
