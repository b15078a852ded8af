// libFuzzer target: any sequence of pixel, line, circle, clear and colour operations with any 32-bit arguments on the raster core.
//
// Input format (fuzz/README.md describes it): a stream of operations,
// each an opcode byte followed by its arguments; a truncated operation ends
// the input. Every number is decoded by decode_int below, so both far-off
// 32-bit values and values near the 640x480 canvas are easy to reach.
//
// After every operation the target checks, and aborts on any failure:
// - the pixels that changed are only ones the operation may touch: its
//   point, its line (within half a pixel of the ideal segment) or its circle
//   (within half a pixel of the ideal radius), all inside the canvas, so
//   nothing is written anywhere else (AddressSanitizer catches a write past
//   the canvas's storage; this catches one landing at the wrong pixel);
// - every changed pixel holds the operation's colour, a palette index 0..15,
//   and a clear leaves every pixel in the background colour;
// - a line lights both of its endpoints that lie on the canvas, and at each
//   visible step along its major axis the pixel nearest the ideal line (on an
//   exact half, the one farther from its start), and no other;
// - clipping changes nothing inside: the line drawn again on small canvases
//   whose edges pass through pixels it lit lights there what it lit on a
//   canvas of its own (the whole line, when both ends lie on it);
// - the damage rectangle lies inside the canvas and covers every change;
// - the work done is bounded by the canvas, not by the coordinates: the
//   raster core is built with clang's instrumentation profiling, whose region
//   counters count every loop iteration and branch it runs, and one operation
//   may add at most kWorkPerCanvasLine per row and column of the canvas.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "raster.h"

// The region counters of every instrumented translation unit (the raster core
// alone), from clang's profile runtime. In LLVM 14 each counter is 64 bits.
// These names are the runtime's own, hence the reserved spelling.
extern "C" char* __llvm_profile_begin_counters(void);
extern "C" char* __llvm_profile_end_counters(void);
// Defining this keeps the profile runtime from writing a .profraw file at exit.
extern "C" {
int __llvm_profile_runtime = 0;
}

namespace raster_fuzz {
namespace {

// Coordinates and offsets: every value the checks form from 32-bit
// arguments and canvas positions is below 2^34 in size.
using Int = std::int64_t;

constexpr int kWidth = raster::kScreenWidth;
constexpr int kHeight = raster::kScreenHeight;
constexpr int kMaxOperations = 64;

// Measured with clang 14 at -O2: a line across the whole canvas counts about
// 17,000 regions (some 26 per step), a circle through the whole canvas, of
// radius 400 or 2^30, about 15,000. The bound is some 14 times that: room
// for other compilers, none for stepping through the invisible part of a
// line or circle whose coordinates run into the millions.
constexpr std::uint64_t kWorkPerCanvasLine = 200;
constexpr std::uint64_t kWorkBound = kWorkPerCanvasLine * (kWidth + kHeight) + 10000;

[[noreturn]] void fail(const char* what, long long a = 0, long long b = 0)
{
    std::fprintf(stderr, "raster_fuzz: invariant broken: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

std::uint64_t work_counter()
{
    const char* begin = __llvm_profile_begin_counters();
    const char* end = __llvm_profile_end_counters();
    std::uint64_t sum = 0;
    for (const char* p = begin; p + sizeof(std::uint64_t) <= end; p += sizeof(std::uint64_t)) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, sizeof v);
        sum += v;
    }
    return sum;
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool byte(std::uint8_t& out)
    {
        if (pos_ >= size_) {
            return false;
        }
        out = data_[pos_++];
        return true;
    }

    // One tag byte, then: tag%4 == 0: any 32-bit value (4 bytes, little-endian);
    // 1: a 16-bit signed value (2 bytes), around the canvas; 2: INT_MIN + n or
    // INT_MAX - n (1 byte n); 3: the tag's upper six bits as a small signed value.
    bool decode_int(int& out)
    {
        std::uint8_t tag = 0;
        if (!byte(tag)) {
            return false;
        }
        std::uint8_t b[4] = {};
        switch (tag % 4) {
        case 0:
            for (std::uint8_t& x : b) {
                if (!byte(x)) {
                    return false;
                }
            }
            out = static_cast<int>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
            return true;
        case 1:
            if (!byte(b[0]) || !byte(b[1])) {
                return false;
            }
            out = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | b[1] << 8));
            return true;
        case 2:
            if (!byte(b[0])) {
                return false;
            }
            out = (tag & 4) != 0 ? INT_MIN + b[0] : INT_MAX - b[0];
            return true;
        default:
            out = (tag >> 2) - 32;
            return true;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool visible(Int x, Int y) { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; }

std::uint64_t magnitude(Int v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); }

// An unsigned 128-bit number: exact products and sums of 64-bit values, for
// squared distances whose offsets exceed 32 bits.
struct U128 {
    std::uint64_t hi = 0, lo = 0;

    static U128 product(std::uint64_t x, std::uint64_t y)
    {
        constexpr std::uint64_t kLow = 0xFFFFFFFFu;
        const std::uint64_t x0 = x & kLow, x1 = x >> 32, y0 = y & kLow, y1 = y >> 32;
        const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
        const std::uint64_t mid = (p00 >> 32) + (p01 & kLow) + (p10 & kLow);  // < 3 * 2^32
        return U128{p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & kLow)};
    }

    friend U128 operator+(U128 a, U128 b)
    {
        const std::uint64_t lo = a.lo + b.lo;
        return U128{a.hi + b.hi + (lo < a.lo ? 1 : 0), lo};
    }

    friend bool operator<=(U128 a, U128 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo <= b.lo; }
};

// The line's geometry along its major axis: x when |dx| >= |dy|, as the raster core steps.
struct Segment {
    bool x_major;
    Int m0, n0, dm, dn;  // start and extent on the major (m) and minor (n) axes

    Segment(int x1, int y1, int x2, int y2)
    {
        const Int dx = Int{x2} - x1;
        const Int dy = Int{y2} - y1;
        x_major = magnitude(dx) >= magnitude(dy);
        m0 = x_major ? x1 : y1;
        n0 = x_major ? y1 : x1;
        dm = x_major ? dx : dy;
        dn = x_major ? dy : dx;
    }

    bool spans(Int m) const { return m >= std::min(m0, m0 + dm) && m <= std::max(m0, m0 + dm); }

    // The pixel at step m as (x, y).
    std::pair<Int, Int> pixel(Int m) const { return x_major ? std::pair{m, lights(m)} : std::pair{lights(m), m}; }

    // Where the ideal line crosses major coordinate m (on the span, dm != 0):
    // n0 + dir * (q + r / den). The offset along the span and dm share a sign,
    // so the minor offset is dir * |m - m0| * |dn| / |dm|, and that product,
    // below 2^64, divides exactly in unsigned 64 bits.
    struct Crossing {
        Int dir, q;
        std::uint64_t r, den;
        // The offset of the nearest pixel; on an exact half, the one farther from the start.
        Int nearest() const { return 2 * r >= den ? q + 1 : q; }
    };
    Crossing crossing(Int m) const
    {
        const std::uint64_t den = magnitude(dm);
        const std::uint64_t product = magnitude(m - m0) * magnitude(dn);
        return Crossing{dn < 0 ? -1 : 1, static_cast<Int>(product / den), product % den, den};
    }

    // The minor coordinate the line lights at major coordinate m, on its span.
    Int lights(Int m) const
    {
        if (dm == 0) {
            return n0;
        }
        const Crossing x = crossing(m);
        return n0 + x.dir * x.nearest();
    }

    // (m, n) is the pixel the segment lights at step m.
    bool holds(Int m, Int n) const { return spans(m) && n == lights(m); }
};

class Checker {
public:
    void run(Input& in)
    {
        canvas_.take_damage();
        before_.assign(canvas_.pixels().begin(), canvas_.pixels().end());
        for (int op = 0; op < kMaxOperations; ++op) {
            std::uint8_t code = 0;
            if (!in.byte(code)) {
                return;
            }
            int a[4] = {};
            const int argc = argument_count(code);
            for (int i = 0; i < argc; ++i) {
                if (!in.decode_int(a[i])) {
                    return;
                }
            }
            const std::uint64_t work_before = work_counter();
            apply(code, a);
            const std::uint64_t work = work_counter() - work_before;
            if (work > kWorkBound) {
                fail("an operation did more work than the canvas allows", static_cast<long long>(work),
                     static_cast<long long>(code % 6));
            }
            check(code, a);
        }
    }

private:
    static int argument_count(std::uint8_t code)
    {
        switch (code % 6) {
        case 0:
            return 1;  // colour
        case 1:
            return 1;  // background colour
        case 2:
            return 3;  // pixel x, y, colour
        case 3:
            return 4;  // line x1, y1, x2, y2
        case 4:
            return 3;  // circle cx, cy, radius
        default:
            return 0;  // clear
        }
    }

    void apply(std::uint8_t code, const int* a)
    {
        switch (code % 6) {
        case 0:
            colour_ = a[0];
            break;
        case 1:
            background_ = a[0];
            break;
        case 2:
            raster::put_pixel(canvas_, a[0], a[1], a[2]);
            break;
        case 3:
            raster::draw_line(canvas_, a[0], a[1], a[2], a[3], colour_);
            break;
        case 4:
            raster::draw_circle(canvas_, a[0], a[1], a[2], colour_);
            break;
        default:
            raster::clear(canvas_, background_);
            break;
        }
    }

    // May the operation have changed pixel (x, y)?
    bool may_touch(std::uint8_t code, const int* a, int x, int y) const
    {
        switch (code % 6) {
        case 2:
            return x == a[0] && y == a[1];
        case 3: {
            const Segment s(a[0], a[1], a[2], a[3]);
            return s.x_major ? s.holds(x, y) : s.holds(y, x);
        }
        case 4: {
            const Int r = a[2];
            if (r < 0) {
                return false;
            }
            // |distance - r| <= 1/2, squared after doubling: (2r - 1)^2 <= 4 d^2 <= (2r + 1)^2.
            // Doubled offsets are below 2^34 and 2r + 1 below 2^32: U128 holds the squares exactly.
            const std::uint64_t dx2 = 2 * magnitude(Int{x} - a[0]);
            const std::uint64_t dy2 = 2 * magnitude(Int{y} - a[1]);
            const U128 d4 = U128::product(dx2, dx2) + U128::product(dy2, dy2);
            const auto in = static_cast<std::uint64_t>(r == 0 ? 0 : 2 * r - 1);
            const auto out = static_cast<std::uint64_t>(2 * r + 1);
            return U128::product(in, in) <= d4 && d4 <= U128::product(out, out);
        }
        case 5:
            return true;
        default:
            return false;
        }
    }

    std::uint8_t expected_colour(std::uint8_t code, const int* a) const
    {
        switch (code % 6) {
        case 2:
            return raster::palette_index(a[2]);
        case 5:
            return raster::palette_index(background_);
        default:
            return raster::palette_index(colour_);
        }
    }

    void check(std::uint8_t code, const int* a)
    {
        const raster::Pixels& after = canvas_.pixels();
        if (after.size() != static_cast<std::size_t>(kWidth) * kHeight) {
            fail("the canvas changed size", static_cast<long long>(after.size()));
        }
        const std::uint8_t c = expected_colour(code, a);
        const raster::Rect damage = canvas_.take_damage();
        if (!damage.empty() && (damage.x0 < 0 || damage.y0 < 0 || damage.x1 > kWidth || damage.y1 > kHeight)) {
            fail("the damage reaches outside the canvas", damage.x1, damage.y1);
        }
        // before_ is the canvas as it was before this operation; rows that
        // changed are checked pixel by pixel, then brought up to date.
        for (int y = 0; y < kHeight; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * kWidth;
            if (std::memcmp(&after[row], &before_[row], kWidth) == 0) {
                continue;
            }
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t p = after[row + static_cast<std::size_t>(x)];
                if (p == before_[row + static_cast<std::size_t>(x)]) {
                    continue;
                }
                if (p >= raster::kPaletteSize) {
                    fail("a pixel holds no palette index", x, y);
                }
                if (!may_touch(code, a, x, y)) {
                    fail("a pixel off the operation's shape changed", x, y);
                }
                if (p != c) {
                    fail("a pixel changed to a colour other than the operation's", x, y);
                }
                if (damage.empty() || x < damage.x0 || x >= damage.x1 || y < damage.y0 || y >= damage.y1) {
                    fail("a changed pixel lies outside the damage", x, y);
                }
            }
            std::memcpy(&before_[row], &after[row], kWidth);
        }
        switch (code % 6) {
        case 2:
            if (visible(a[0], a[1]) && canvas_.at(a[0], a[1]) != c) {
                fail("a visible pixel was not set", a[0], a[1]);
            }
            break;
        case 3:
            check_line(a, c);
            check_clipping(a);
            break;
        case 4:
            // The outline passes through the four points straight out from the centre.
            for (const auto& [ux, uy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const Int x = Int{a[0]} + Int{ux} * a[2];
                const Int y = Int{a[1]} + Int{uy} * a[2];
                if (a[2] >= 0 && visible(x, y) && canvas_.at(static_cast<int>(x), static_cast<int>(y)) != c) {
                    fail("a circle misses a point on its axes", static_cast<long long>(x), static_cast<long long>(y));
                }
            }
            break;
        case 5:
            for (const std::uint8_t p : after) {
                if (p != c) {
                    fail("a clear left a pixel in another colour", p, c);
                }
            }
            break;
        default:
            break;
        }
    }

    bool lit(Int x, Int y, std::uint8_t c) const { return canvas_.at(static_cast<int>(x), static_cast<int>(y)) == c; }

    void check_line(const int* a, std::uint8_t c) const
    {
        for (const auto& [x, y] : {std::pair{a[0], a[1]}, std::pair{a[2], a[3]}}) {
            if (visible(x, y) && !lit(x, y, c)) {
                fail("a visible endpoint was not drawn", x, y);
            }
        }
        const Segment s(a[0], a[1], a[2], a[3]);
        if (s.dm == 0) {
            return;
        }
        // Solid: every visible step lights its pixel.
        const Int limit = s.x_major ? kWidth : kHeight;
        const Int lo = std::max<Int>(0, std::min(s.m0, s.m0 + s.dm));
        const Int hi = std::min<Int>(limit - 1, std::max(s.m0, s.m0 + s.dm));
        for (Int m = lo; m <= hi; ++m) {
            const auto [x, y] = s.pixel(m);
            if (visible(x, y) && !lit(x, y, c)) {
                fail("a line misses the pixel of one of its steps", static_cast<long long>(x),
                     static_cast<long long>(y));
            }
        }
    }

    // The line alone on the scratch canvas (the whole line, when both ends
    // lie on it), then again on small canvases cut from it: each edge of
    // each passes through a pixel the line lit, so the small canvas's
    // clipping starts or ends the line there, on whatever step that is.
    // Inside both, both must light the same pixels.
    void check_clipping(const int* a)
    {
        raster::draw_line(scratch_, a[0], a[1], a[2], a[3], 15);
        const Segment s(a[0], a[1], a[2], a[3]);
        std::vector<std::pair<Int, Int>> seen;  // pixels the line lit on the scratch canvas
        const Int limit = s.x_major ? kWidth : kHeight;
        const Int lo = std::max<Int>(0, std::min(s.m0, s.m0 + s.dm));
        const Int hi = std::min<Int>(limit - 1, std::max(s.m0, s.m0 + s.dm));
        for (Int m = lo; m <= hi; ++m) {
            const auto p = s.pixel(m);
            if (visible(p.first, p.second)) {
                seen.push_back(p);
            }
        }
        if (!seen.empty()) {
            constexpr Int kSide = kSmall - 1;
            for (const auto& [px, py] : {seen.front(), seen[seen.size() / 2], seen.back()}) {
                // Windows whose left, right, top and bottom edge holds (px, py).
                const std::pair<Int, Int> origins[] = {{px, py - kSide / 2},
                                                       {px - kSide, py - kSide / 2},
                                                       {px - kSide / 2, py},
                                                       {px - kSide / 2, py - kSide}};
                for (const auto& [ox, oy] : origins) {
                    compare_window(a, ox, oy);
                }
            }
        }
        raster::draw_line(scratch_, a[0], a[1], a[2], a[3], 0);  // black again for the next line
    }

    void compare_window(const int* a, Int ox, Int oy)
    {
        const Int moved[4] = {Int{a[0]} - ox, Int{a[1]} - oy, Int{a[2]} - ox, Int{a[3]} - oy};
        for (const Int v : moved) {
            if (v < INT_MIN || v > INT_MAX) {
                return;  // the moved line is no longer a line of ints
            }
        }
        raster::clear(small_, 0);
        raster::draw_line(small_, static_cast<int>(moved[0]), static_cast<int>(moved[1]), static_cast<int>(moved[2]),
                          static_cast<int>(moved[3]), 15);
        for (int j = 0; j < kSmall; ++j) {
            for (int i = 0; i < kSmall; ++i) {
                const Int x = ox + i;
                const Int y = oy + j;
                if (visible(x, y) &&
                    (small_.at(i, j) != 0) != (scratch_.at(static_cast<int>(x), static_cast<int>(y)) != 0)) {
                    fail("a clipped line lights other pixels than the same line on a larger canvas",
                         static_cast<long long>(x), static_cast<long long>(y));
                }
            }
        }
    }

    static constexpr int kSmall = 17;
    raster::Canvas canvas_{kWidth, kHeight};
    // Kept from one input to the next, black between lines: the scratch canvas
    // would cost a clear of 300 kB a line, the small one costs little either way.
    static inline raster::Canvas scratch_{kWidth, kHeight};
    static inline raster::Canvas small_{kSmall, kSmall};
    // Kept from one input to the next, which saves allocating it each time;
    // run() overwrites it first.
    static inline std::vector<std::uint8_t> before_;
    int colour_ = 15;
    int background_ = 0;
};

}  // namespace
}  // namespace raster_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    raster_fuzz::Input in(data, size);
    raster_fuzz::Checker checker;
    checker.run(in);
    return 0;
}
