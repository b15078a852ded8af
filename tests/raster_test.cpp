// Raster core: golden pixel grids for lines and circles, clipping, extreme coordinates, colours and damage tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "raster.h"
#include "standard_palette.h"
#include "trace.h"

namespace {

using raster::Canvas;

// One drawing call, in the colour given (15 unless said otherwise).
struct Op {
    enum Kind { Pixel, Line, Circle } kind;
    int a, b, c, d;
    int colour = 15;
};

Op pixel(int x, int y, int colour = 15) { return {Op::Pixel, x, y, 0, 0, colour}; }
Op line(int x1, int y1, int x2, int y2, int colour = 15) { return {Op::Line, x1, y1, x2, y2, colour}; }
Op circle(int x, int y, int r, int colour = 15) { return {Op::Circle, x, y, r, 0, colour}; }

void apply(Canvas& canvas, const Op& op)
{
    switch (op.kind) {
    case Op::Pixel:
        raster::put_pixel(canvas, op.a, op.b, op.colour);
        break;
    case Op::Line:
        raster::draw_line(canvas, op.a, op.b, op.c, op.d, op.colour);
        break;
    case Op::Circle:
        raster::draw_circle(canvas, op.a, op.b, op.c, op.colour);
        break;
    }
}

// The part [x0, x0+w) x [y0, y0+h) of a canvas as text, like seeker_test::to_text.
std::string window_text(const Canvas& canvas, int x0, int y0, int w, int h)
{
    Canvas part(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            raster::put_pixel(part, x, y, canvas.at(x0 + x, y0 + y));
        }
    }
    return seeker_test::to_text(part);
}

std::string rows(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* l : lines) {
        s += l;
        s += '\n';
    }
    return s;
}

int lit(const Canvas& canvas)
{
    int n = 0;
    for (const std::uint8_t p : canvas.pixels()) {
        n += p != 0 ? 1 : 0;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Golden grids. A case draws on a width x height canvas (the full 640x480 one
// when it is about the screen's real edges) and compares the window
// [x0, x0+w) x [y0, y0+h) with the expected text; nothing may be lit outside
// that window. Every line here avoids exact half-pixel ties, so its pixels are
// simply the nearest ones to the ideal line, whichever end it starts from.
struct Golden {
    const char* name;
    int width, height;
    std::vector<Op> ops;
    int x0, y0;
    std::string expected;  // its size gives the window's size
};

const std::vector<Golden>& goldens()
{
    // One case a row, its grid beneath it: laid out by hand.
    // clang-format off
    static const std::vector<Golden> cases = {
        // Lines from the centre of a 7x7 grid, one per octant: 3 steps along the
        // major axis and 1 along the minor one, so the minor step comes halfway.
        {"octant east, down", 7, 7, {line(3, 3, 6, 4)}, 0, 0,
         rows({".......", ".......", ".......", "...##..", ".....##", ".......", "......."})},
        {"octant south, right", 7, 7, {line(3, 3, 4, 6)}, 0, 0,
         rows({".......", ".......", ".......", "...#...", "...#...", "....#..", "....#.."})},
        {"octant south, left", 7, 7, {line(3, 3, 2, 6)}, 0, 0,
         rows({".......", ".......", ".......", "...#...", "...#...", "..#....", "..#...."})},
        {"octant west, down", 7, 7, {line(3, 3, 0, 4)}, 0, 0,
         rows({".......", ".......", ".......", "..##...", "##.....", ".......", "......."})},
        {"octant west, up", 7, 7, {line(3, 3, 0, 2)}, 0, 0,
         rows({".......", ".......", "##.....", "..##...", ".......", ".......", "......."})},
        {"octant north, left", 7, 7, {line(3, 3, 2, 0)}, 0, 0,
         rows({"..#....", "..#....", "...#...", "...#...", ".......", ".......", "......."})},
        {"octant north, right", 7, 7, {line(3, 3, 4, 0)}, 0, 0,
         rows({"....#..", "....#..", "...#...", "...#...", ".......", ".......", "......."})},
        {"octant east, up", 7, 7, {line(3, 3, 6, 2)}, 0, 0,
         rows({".......", ".......", ".....##", "...##..", ".......", ".......", "......."})},
        {"slope 1/3, left to right", 7, 3, {line(0, 0, 6, 2)}, 0, 0, rows({"##.....", "..###..", ".....##"})},
        {"slope 1/3, right to left", 7, 3, {line(6, 2, 0, 0)}, 0, 0, rows({"##.....", "..###..", ".....##"})},
        {"slope 3, bottom to top", 3, 7, {line(2, 6, 0, 0)}, 0, 0,
         rows({"#..", "#..", ".#.", ".#.", ".#.", "..#", "..#"})},
        {"diagonal", 5, 5, {line(0, 0, 4, 4)}, 0, 0, rows({"#....", ".#...", "..#..", "...#.", "....#"})},
        {"anti-diagonal", 5, 5, {line(4, 0, 0, 4)}, 0, 0, rows({"....#", "...#.", "..#..", ".#...", "#...."})},
        {"horizontal", 7, 3, {line(1, 1, 5, 1)}, 0, 0, rows({".......", ".#####.", "......."})},
        {"horizontal, reversed", 7, 3, {line(5, 1, 1, 1)}, 0, 0, rows({".......", ".#####.", "......."})},
        {"vertical", 3, 6, {line(1, 4, 1, 1)}, 0, 0, rows({"...", ".#.", ".#.", ".#.", ".#.", "..."})},
        {"single point", 3, 3, {line(1, 1, 1, 1)}, 0, 0, rows({"...", ".#.", "..."})},
        {"two pixels: both ends drawn", 4, 3, {line(1, 1, 2, 1)}, 0, 0, rows({"....", ".##.", "...."})},
        {"one diagonal step: both ends drawn", 4, 4, {line(2, 1, 1, 2)}, 0, 0, rows({"....", "..#.", ".#..", "...."})},

        // Clipping at the real screen edges, 0 and 639/479: the visible part is
        // exactly what the whole line would have drawn there.
        {"clipped at left and top", 640, 480, {line(-6, -2, 3, 1)}, 0, 0, rows({"##...", "..##.", "....."})},
        {"clipped at right", 640, 480, {line(633, 476, 642, 479)}, 632, 475,
         rows({"........", ".##.....", "...###..", "......##", "........"})},
        {"clipped at bottom", 640, 480, {line(637, 475, 640, 484)}, 635, 474,
         rows({".....", "..#..", "..#..", "...#.", "...#.", "...#."})},
        {"ends on the last column and row", 640, 480, {line(636, 470, 639, 479)}, 634, 468,
         rows({"......", "......", "..#...", "..#...", "...#..", "...#..", "...#..", "....#.", "....#.", "....#.",
               ".....#", ".....#"})},
        {"passes outside the top-left corner", 640, 480, {line(-5, 3, 3, -5)}, 0, 0, rows({"...", "...", "..."})},
        {"just outside each edge", 640, 480,
         {line(-1, 0, -1, 479), line(640, 0, 640, 479), line(0, -1, 639, -1), line(0, 480, 639, 480)}, 0, 0,
         rows({"..", ".."})},

        // Circles: radius 0 is the centre pixel alone; every outline is the
        // nearest pixels to the round curve.
        {"circle radius 0", 3, 3, {circle(1, 1, 0)}, 0, 0, rows({"...", ".#.", "..."})},
        {"circle radius 1", 3, 3, {circle(1, 1, 1)}, 0, 0, rows({".#.", "#.#", ".#."})},
        {"circle radius 2", 5, 5, {circle(2, 2, 2)}, 0, 0, rows({".###.", "#...#", "#...#", "#...#", ".###."})},
        {"circle radius 3", 7, 7, {circle(3, 3, 3)}, 0, 0,
         rows({"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."})},
        {"circle radius 20", 41, 41, {circle(20, 20, 20)}, 0, 0,
         rows({
             "................#########................",
             ".............###.........###.............",
             "...........##...............##...........",
             ".........##...................##.........",
             "........#.......................#........",
             ".......#.........................#.......",
             "......#...........................#......",
             ".....#.............................#.....",
             "....#...............................#....",
             "...#.................................#...",
             "...#.................................#...",
             "..#...................................#..",
             "..#...................................#..",
             ".#.....................................#.",
             ".#.....................................#.",
             ".#.....................................#.",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             "#.......................................#",
             ".#.....................................#.",
             ".#.....................................#.",
             ".#.....................................#.",
             "..#...................................#..",
             "..#...................................#..",
             "...#.................................#...",
             "...#.................................#...",
             "....#...............................#....",
             ".....#.............................#.....",
             "......#...........................#......",
             ".......#.........................#.......",
             "........#.......................#........",
             ".........##...................##.........",
             "...........##...............##...........",
             ".............###.........###.............",
             "................#########................",
         })},
        // A radius-3 circle whose centre lies on each edge of the screen keeps
        // just the half inside.
        {"circle cut by the left edge", 640, 480, {circle(0, 240, 3)}, 0, 237,
         rows({"##..", "..#.", "...#", "...#", "...#", "..#.", "##.."})},
        {"circle cut by the right edge", 640, 480, {circle(639, 240, 3)}, 636, 237,
         rows({"..##", ".#..", "#...", "#...", "#...", ".#..", "..##"})},
        {"circle cut by the top edge", 640, 480, {circle(320, 0, 3)}, 317, 0,
         rows({"#.....#", "#.....#", ".#...#.", "..###.."})},
        {"circle cut by the bottom edge", 640, 480, {circle(320, 479, 3)}, 317, 476,
         rows({"..###..", ".#...#.", "#.....#", "#.....#"})},
        {"circle cut by a corner", 640, 480, {circle(0, 0, 3)}, 0, 0, rows({"...#", "...#", "..#.", "##.."})},

        // Colours are palette indices; only the low four bits of any int count.
        {"colours keep their low four bits", 8, 1,
         {pixel(0, 0, 16), pixel(1, 0, 17), pixel(2, 0, -1), pixel(3, 0, 0x7FFFFFFF), pixel(4, 0, INT_MIN),
          pixel(5, 0, 31), pixel(6, 0, -16), pixel(7, 0, 0x1234567A)},
         0, 0, rows({".1##.#.A"})},
        {"line and circle colours keep their low four bits", 5, 5,
         {circle(2, 2, 2, -4), line(0, 2, 4, 2, 0x1009)}, 0, 0,
         rows({".CCC.", "C...C", "99999", "C...C", ".CCC."})},
        {"negative radius draws nothing", 5, 5, {circle(2, 2, -1), circle(2, 2, INT_MIN)}, 0, 0,
         rows({".....", ".....", ".....", ".....", "....."})},
    };
    // clang-format on
    return cases;
}

TEST(RasterGolden, Grids)
{
    for (const Golden& g : goldens()) {
        SCOPED_TRACE(g.name);
        Canvas canvas(g.width, g.height);
        for (const Op& op : g.ops) {
            apply(canvas, op);
        }
        const int h = static_cast<int>(std::count(g.expected.begin(), g.expected.end(), '\n'));
        const int w = static_cast<int>(g.expected.find('\n'));
        const std::string actual = window_text(canvas, g.x0, g.y0, w, h);
        EXPECT_EQ(actual, g.expected) << g.name << "\nexpected:\n" << g.expected << "actually drew:\n" << actual;
        const int inside =
            static_cast<int>(std::count_if(actual.begin(), actual.end(), [](char c) { return c != '.' && c != '\n'; }));
        EXPECT_EQ(lit(canvas), inside) << g.name << ": pixels lit outside the compared window";
    }
}

// ---------------------------------------------------------------------------
// Exact halves: where the ideal line passes exactly halfway between two
// pixels, the one farther from the line's start is lit, so a line and its
// reverse differ there. Each case draws both ways.
struct Half {
    const char* name;
    int width, height;
    int x1, y1, x2, y2;
    std::string forward;   // drawn from (x1, y1) to (x2, y2)
    std::string backward;  // drawn from (x2, y2) to (x1, y1)
};

const std::vector<Half>& halves()
{
    static const std::vector<Half> cases = {
        // x = 1 lies halfway between rows 0 and 1.
        {"one half, east and down", 3, 2, 0, 0, 2, 1, rows({"#..", ".##"}), rows({"##.", "..#"})},
        {"one half, east and up", 3, 2, 0, 1, 2, 0, rows({".##", "#.."}), rows({"..#", "##."})},
        // y = 1 lies halfway between columns 0 and 1.
        {"one half, south and right", 2, 3, 0, 0, 1, 2, rows({"#.", ".#", ".#"}), rows({"#.", "#.", ".#"})},
        {"one half, south and left", 2, 3, 1, 0, 0, 2, rows({".#", "#.", "#."}), rows({".#", ".#", "#."})},
        // Slope 1/6: the half comes at the middle step.
        {"half at the middle of a long flat line", 7, 2, 0, 0, 6, 1, rows({"###....", "...####"}),
         rows({"####...", "....###"})},
        // Slope 1/2: every other step is a half.
        {"a half at every other step", 5, 3, 0, 0, 4, 2, rows({"#....", ".##..", "...##"}),
         rows({"##...", "..##.", "....#"})},
        // Slope 3/8, as the demo's heading line can have: the half comes at step 4.
        {"a heading line of 8 by 3", 9, 4, 0, 0, 8, 3, rows({"##.......", "..##.....", "....###..", ".......##"}),
         rows({"##.......", "..###....", ".....##..", ".......##"})},
    };
    return cases;
}

TEST(RasterLine, OnAnExactHalfTheLineLightsThePixelFartherFromItsStart)
{
    for (const Half& h : halves()) {
        SCOPED_TRACE(h.name);
        for (const bool forward : {true, false}) {
            Canvas canvas(h.width, h.height);
            if (forward) {
                raster::draw_line(canvas, h.x1, h.y1, h.x2, h.y2, 15);
            } else {
                raster::draw_line(canvas, h.x2, h.y2, h.x1, h.y1, 15);
            }
            const std::string& expected = forward ? h.forward : h.backward;
            const std::string actual = seeker_test::to_text(canvas);
            EXPECT_EQ(actual, expected) << h.name << (forward ? ", forward" : ", backward") << "\nexpected:\n"
                                        << expected << "actually drew:\n"
                                        << actual;
        }
    }
}

// ---------------------------------------------------------------------------
// Clipping changes nothing inside the canvas: a line that leaves an 8x6
// canvas lights there exactly what the same line lights on a canvas large
// enough to hold it whole (shifted by kMargin). Lines enter and leave by each
// edge and corner, most with an exact half at the first or last visible step,
// where a clipped start would be computed differently from a walked one.
struct Clipped {
    const char* name;
    int x1, y1, x2, y2;
};

constexpr int kClipWidth = 8;
constexpr int kClipHeight = 6;
constexpr int kMargin = 16;

const std::vector<Clipped>& clipped_lines()
{
    static const std::vector<Clipped> cases = {
        {"enters at the left edge on a half", -1, 0, 1, 1},
        {"enters at the left edge on a half, steeper", -3, 0, 5, 2},
        {"enters at the left edge on a half, going up", -1, 5, 1, 4},
        {"enters at the right edge on a half", 8, 0, 6, 1},
        {"enters at the right edge on a half, going up", 8, 5, 6, 4},
        {"enters at the top edge on a half", 0, -1, 1, 1},
        {"enters at the top edge on a half, leaning left", 7, -1, 6, 1},
        {"enters at the bottom edge on a half", 0, 6, 1, 4},
        {"enters at the bottom edge on a half, leaning left", 7, 6, 6, 4},
        {"enters at the top-left corner on a half", -1, -1, 3, 1},
        {"enters at the bottom-right corner on a half", 8, 6, 4, 4},
        {"enters far left, halves all along", -13, -3, 13, 10},
        {"enters far above, halves all along", -3, -13, 10, 13},
        {"leaves at the right edge on a half", 6, 1, 8, 2},
        {"leaves at the bottom edge on a half", 2, 4, 3, 6},
        {"leaves at the left edge on a half", 1, 1, -1, 2},
        {"leaves at the top edge on a half", 4, 1, 3, -1},
        {"crosses from left to right", -10, -2, 17, 7},
        {"crosses from right to left", 17, 7, -10, -2},
        {"crosses from top to bottom", 9, -9, -2, 14},
        {"crosses from bottom to top", -2, 14, 9, -9},
        {"crosses corner to corner", -4, -3, 11, 8},
    };
    return cases;
}

TEST(RasterLine, AClippedLineLightsInsideTheCanvasWhatTheWholeLineLightsThere)
{
    for (const Clipped& c : clipped_lines()) {
        SCOPED_TRACE(c.name);
        Canvas clipped(kClipWidth, kClipHeight);
        raster::draw_line(clipped, c.x1, c.y1, c.x2, c.y2, 15);
        Canvas whole(kClipWidth + 2 * kMargin, kClipHeight + 2 * kMargin);
        raster::draw_line(whole, c.x1 + kMargin, c.y1 + kMargin, c.x2 + kMargin, c.y2 + kMargin, 15);
        // The whole line fits on the large canvas: nothing of it is clipped there.
        for (const auto& [x, y] : {std::make_pair(c.x1, c.y1), std::make_pair(c.x2, c.y2)}) {
            ASSERT_NE(whole.at(x + kMargin, y + kMargin), 0) << "the large canvas does not hold the whole line";
        }
        const std::string expected = window_text(whole, kMargin, kMargin, kClipWidth, kClipHeight);
        const std::string actual = seeker_test::to_text(clipped);
        EXPECT_EQ(actual, expected) << c.name << ": (" << c.x1 << ", " << c.y1 << ") - (" << c.x2 << ", " << c.y2
                                    << ")\nthe whole line lights:\n"
                                    << expected << "clipped, it lit:\n"
                                    << actual;
        EXPECT_GT(lit(clipped), 0) << "the line misses the canvas: nothing here tests clipping";
    }
}

// ---------------------------------------------------------------------------
// The palette every backend shows: each index holds its standard colour, as
// written out in standard_palette.h, never derived from the table itself.
TEST(RasterPalette, EachIndexHoldsItsStandardColour)
{
    for (std::size_t i = 0; i < seeker_test::kStandardPalette.size(); ++i) {
        const seeker_test::NamedColour& want = seeker_test::kStandardPalette[i];
        const raster::Rgb have = raster::kPalette[i];
        EXPECT_TRUE(have.r == want.rgb.r && have.g == want.rgb.g && have.b == want.rgb.b)
            << "index " << i << " (" << want.name << ") is (" << int{have.r} << ", " << int{have.g} << ", "
            << int{have.b} << "), not (" << int{want.rgb.r} << ", " << int{want.rgb.g} << ", " << int{want.rgb.b}
            << ")";
    }
}

// ---------------------------------------------------------------------------
// Far-off and extreme coordinates on the full 640x480 canvas. Each must finish
// at once (a hang is caught by the test's timeout) and light exactly the
// visible pixels that the whole figure passes through.
struct Extreme {
    const char* name;
    Op op;
    std::function<bool(int, int)> lit;  // which visible pixels the figure covers
};

constexpr int kP29 = 1 << 29;
constexpr int kP30 = 1 << 30;

// Nearest integer to k/3 (never a tie).
int third(int k) { return (k + 1) / 3; }

const std::vector<Extreme>& extremes()
{
    static const std::vector<Extreme> cases = {
        {"horizontal INT_MIN..INT_MAX fills its row", line(INT_MIN, 5, INT_MAX, 5), [](int, int y) { return y == 5; }},
        {"horizontal INT_MAX..INT_MIN fills its row", line(INT_MAX, 479, INT_MIN, 479),
         [](int, int y) { return y == 479; }},
        {"vertical INT_MIN..INT_MAX fills its column", line(7, INT_MIN, 7, INT_MAX), [](int x, int) { return x == 7; }},
        {"vertical INT_MAX..INT_MIN fills its column", line(639, INT_MAX, 639, INT_MIN),
         [](int x, int) { return x == 639; }},
        {"diagonal INT_MIN..INT_MAX passes the visible diagonal", line(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
         [](int x, int y) { return x == y; }},
        {"diagonal INT_MAX..INT_MIN passes the visible diagonal", line(INT_MAX, INT_MAX, INT_MIN, INT_MIN),
         [](int x, int y) { return x == y; }},
        // x + y = 479 all along: both ends near the extremes, the middle on screen.
        {"anti-diagonal through the screen", line(INT_MIN + 480, INT_MAX, INT_MAX, INT_MIN + 480),
         [](int x, int y) { return x + y == 479; }},
        // x = k - 2^31, y = 2^31 - 1 - k: passes just above and left of (0, 0).
        {"anti-diagonal INT_MIN..INT_MAX misses the screen", line(INT_MIN, INT_MAX, INT_MAX, INT_MIN),
         [](int, int) { return false; }},
        {"slope 1/3 across 3 * 2^30 pixels", line(-3 * kP29, -kP29, 3 * kP29, kP29),
         [](int x, int y) { return y == third(x); }},
        {"slope 1/3, drawn backwards", line(3 * kP29, kP29, -3 * kP29, -kP29),
         [](int x, int y) { return y == third(x); }},
        {"slope -1/3 across 3 * 2^30 pixels", line(-3 * kP29, 479 + kP29, 3 * kP29, 479 - kP29),
         [](int x, int y) { return y == 479 - third(x); }},
        {"slope 3 across 3 * 2^30 pixels", line(-kP29, -3 * kP29, kP29, 3 * kP29),
         [](int x, int y) { return x == third(y); }},
        {"line between two far corners", line(INT_MIN, INT_MIN, INT_MIN, INT_MAX), [](int, int) { return false; }},
        {"pixel at INT_MIN", pixel(INT_MIN, INT_MIN), [](int, int) { return false; }},
        {"pixel at INT_MAX", pixel(INT_MAX, INT_MAX), [](int, int) { return false; }},
        // Radius 2^30 around an off-screen centre: within 480 rows of its
        // rightmost point the outline bends by far less than half a pixel.
        {"circle of radius 2^30 touching column 5", circle(-kP30 + 5, 240, kP30), [](int x, int) { return x == 5; }},
        {"circle of radius 2^30 touching row 240", circle(320, 240 - kP30, kP30), [](int, int y) { return y == 240; }},
        {"circle of radius INT_MAX touching column 0 from the left", circle(INT_MIN + 1, 100, INT_MAX),
         [](int x, int) { return x == 0; }},
        {"circle of radius INT_MAX touching column 0 from the right", circle(INT_MAX, 100, INT_MAX),
         [](int x, int) { return x == 0; }},
        {"circle of radius INT_MAX touching row 0 from above", circle(200, INT_MIN + 1, INT_MAX),
         [](int, int y) { return y == 0; }},
        {"circle of radius INT_MAX touching row 0 from below", circle(200, INT_MAX, INT_MAX),
         [](int, int y) { return y == 0; }},
        {"circle of radius INT_MAX ending one pixel short", circle(INT_MIN, 240, INT_MAX),
         [](int, int) { return false; }},
        {"circle of radius INT_MAX around INT_MIN", circle(INT_MIN, INT_MIN, INT_MAX), [](int, int) { return false; }},
        {"circle of radius INT_MAX around INT_MAX", circle(INT_MAX, INT_MAX, INT_MAX), [](int, int) { return false; }},
        {"circle of radius INT_MAX around the screen", circle(320, 240, INT_MAX), [](int, int) { return false; }},
        {"circle of radius 2^30 around the screen", circle(320, 240, kP30), [](int, int) { return false; }},
        {"circle of radius 0 far away", circle(INT_MIN, INT_MAX, 0), [](int, int) { return false; }},
    };
    return cases;
}

TEST(RasterExtreme, FinishAndDrawExactlyTheVisiblePixels)
{
    for (const Extreme& e : extremes()) {
        SCOPED_TRACE(e.name);
        Canvas canvas;
        apply(canvas, e.op);
        int wrong = 0;
        for (int y = 0; y < canvas.height() && wrong == 0; ++y) {
            for (int x = 0; x < canvas.width() && wrong == 0; ++x) {
                if ((canvas.at(x, y) != 0) == e.lit(x, y)) {
                    continue;
                }
                ++wrong;
                // Show the neighbourhood of the first wrong pixel, drawn and expected.
                const int x0 = std::max(0, std::min(x - 8, canvas.width() - 17));
                const int y0 = std::max(0, std::min(y - 4, canvas.height() - 9));
                Canvas want(17, 9);
                for (int j = 0; j < 9; ++j) {
                    for (int i = 0; i < 17; ++i) {
                        raster::put_pixel(want, i, j, e.lit(x0 + i, y0 + j) ? 15 : 0);
                    }
                }
                ADD_FAILURE() << e.name << ": pixel (" << x << ", " << y << ") is wrong; around it, from (" << x0
                              << ", " << y0 << "):\nexpected:\n"
                              << seeker_test::to_text(want) << "actually drew:\n"
                              << window_text(canvas, x0, y0, 17, 9);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Lines with random, often wild, endpoints against the definition: along the
// major axis every visible step lights the pixel nearest the ideal line (on an
// exact half, the one farther from the start), and nothing else is lit.

int wild(std::mt19937& rng)
{
    switch (rng() % 4) {
    case 0:
        return std::uniform_int_distribution<int>(-50, 700)(rng);
    case 1:
        return std::uniform_int_distribution<int>(-5000, 5000)(rng);
    case 2:
        return std::uniform_int_distribution<int>(INT_MIN, INT_MAX)(rng);
    default:
        return rng() % 2 == 0 ? INT_MIN + static_cast<int>(rng() % 3) : INT_MAX - static_cast<int>(rng() % 3);
    }
}

// The pixels of a canvas of `width` x `height` that the line from (x1, y1)
// to (x2, y2) lights by the definition above, each as (major, minor): along
// x where `x_major`, which it sets, else along y.
std::set<std::pair<int, int>> nearest_pixels(int x1, int y1, int x2, int y2, int width, int height, bool& x_major)
{
    const std::int64_t dx = std::int64_t{x2} - x1;
    const std::int64_t dy = std::int64_t{y2} - y1;
    x_major = std::llabs(dx) >= std::llabs(dy);
    // Along the major axis m = m1 + s, the ideal minor coordinate is n1 + s * dn / dm.
    const std::int64_t m1 = x_major ? x1 : y1, n1 = x_major ? y1 : x1;
    const std::int64_t dm = x_major ? dx : dy, dn = x_major ? dy : dx;
    const int major_size = x_major ? width : height;
    const int minor_size = x_major ? height : width;
    std::set<std::pair<int, int>> expected;  // exactly the visible pixels to light
    for (int m = 0; m < major_size; ++m) {
        const std::int64_t s = m - m1;
        if (dm == 0 ? s != 0 : (dm > 0 ? (s < 0 || s > dm) : (s > 0 || s < dm))) {
            continue;
        }
        if (dm == 0) {
            expected.insert({m, static_cast<int>(n1)});  // a single point
            continue;
        }
        // s and dm share a sign, so s * dn / dm = sign(dn) * (|s| * |dn|) / |dm|, and
        // |s| * |dn| < 2^64 is exact in unsigned 64 bits: its quotient q and
        // remainder r by |dm| give the fraction r / |dm| to compare with one half.
        const auto den = static_cast<std::uint64_t>(std::llabs(dm));
        const std::uint64_t product =
            static_cast<std::uint64_t>(std::llabs(s)) * static_cast<std::uint64_t>(std::llabs(dn));
        const auto q = static_cast<std::int64_t>(product / den);
        const std::uint64_t r = product % den;
        // The nearest offset from n1, in dn's direction; on an exact half, the one farther from the start.
        const std::int64_t k = 2 * r >= den ? q + 1 : q;
        const std::int64_t v = n1 + (dn < 0 ? -k : k);
        if (v >= 0 && v < minor_size) {
            expected.insert({m, static_cast<int>(v)});
        }
    }
    return expected;
}

TEST(RasterLine, RandomLinesLightTheNearestPixels)
{
    std::mt19937 rng(20240601);
    Canvas canvas;
    for (int n = 0; n < 400; ++n) {
        const int x1 = wild(rng), y1 = wild(rng), x2 = wild(rng), y2 = wild(rng);
        raster::clear(canvas, 0);
        raster::draw_line(canvas, x1, y1, x2, y2, 15);
        bool x_major = true;
        const std::set<std::pair<int, int>> expected =
            nearest_pixels(x1, y1, x2, y2, canvas.width(), canvas.height(), x_major);
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                if (canvas.at(x, y) == 0) {
                    continue;
                }
                const std::pair<int, int> p = x_major ? std::make_pair(x, y) : std::make_pair(y, x);
                EXPECT_TRUE(expected.count(p) == 1) << "line (" << x1 << ", " << y1 << ") - (" << x2 << ", " << y2
                                                    << ") lit (" << x << ", " << y << ") off the ideal line";
            }
        }
        for (const auto& [m, n] : expected) {
            const int x = x_major ? m : n;
            const int y = x_major ? n : m;
            if (x >= 0 && x < canvas.width() && y >= 0 && y < canvas.height()) {
                EXPECT_NE(canvas.at(x, y), 0) << "line (" << x1 << ", " << y1 << ") - (" << x2 << ", " << y2
                                              << ") misses (" << x << ", " << y << ")";
            }
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// How many of `points` (offsets from a centre, each lit where `on` says, all
// within r + 1 of it) a flood through 8-neighbours from the first reaches.
template <typename On>
std::size_t flood(const std::vector<std::pair<int, int>>& points, int r, On&& on)
{
    const int box = 2 * r + 3;
    std::vector<char> seen(static_cast<std::size_t>(box) * box, 0);
    const auto mark = [&](int dx, int dy) {
        char& m = seen[static_cast<std::size_t>(dy + r + 1) * box + (dx + r + 1)];
        const bool fresh = m == 0;
        m = 1;
        return fresh;
    };
    std::size_t reached = 1;
    std::vector<std::pair<int, int>> todo{points.front()};
    mark(points.front().first, points.front().second);
    while (!todo.empty()) {
        const auto [px, py] = todo.back();
        todo.pop_back();
        for (int j = -1; j <= 1; ++j) {
            for (int i = -1; i <= 1; ++i) {
                if (std::abs(px + i) <= r + 1 && std::abs(py + j) <= r + 1 && on(px + i, py + j) &&
                    mark(px + i, py + j)) {
                    todo.emplace_back(px + i, py + j);
                    ++reached;
                }
            }
        }
    }
    return reached;
}

// Every radius from 0 to 300: the outline is symmetric in all eight octants,
// 8-connected without gaps, reaches exactly r along both axes and stays within
// half a pixel of the true circle.
TEST(RasterCircle, RoundSymmetricAndConnectedForEveryRadiusUpTo300)
{
    const int size = 2 * 300 + 3;
    const int c = size / 2;
    Canvas canvas(size, size);
    for (int r = 0; r <= 300; ++r) {
        raster::clear(canvas, 0);
        raster::draw_circle(canvas, c, c, r, 15);
        // Whether the pixel at offset (dx, dy) from the centre is lit.
        const auto on = [&](int dx, int dy) { return canvas.at(c + dx, c + dy) != 0; };
        std::vector<std::pair<int, int>> points;  // offsets from the centre
        for (int dy = -r - 1; dy <= r + 1; ++dy) {
            for (int dx = -r - 1; dx <= r + 1; ++dx) {
                if (on(dx, dy)) {
                    points.emplace_back(dx, dy);
                }
            }
        }
        ASSERT_EQ(static_cast<int>(points.size()), lit(canvas)) << "radius " << r << " drew outside its box";
        EXPECT_TRUE(on(r, 0) && on(-r, 0) && on(0, r) && on(0, -r)) << "radius " << r << " misses an axis point";
        for (const auto& [dx, dy] : points) {
            for (const auto& [mx, my] :
                 {std::make_pair(-dx, dy), std::make_pair(dx, -dy), std::make_pair(dy, dx), std::make_pair(-dy, -dx)}) {
                EXPECT_TRUE(on(mx, my)) << "radius " << r << ": (" << dx << ", " << dy << ") has no mirror image at ("
                                        << mx << ", " << my << ")";
            }
            const double off = std::hypot(dx, dy) - r;
            EXPECT_LT(std::abs(off), 0.5)
                << "radius " << r << ": (" << dx << ", " << dy << ") is " << off << " off the circle";
        }
        // Flood the outline through 8-neighbours from one pixel: it must reach all.
        const std::size_t reached = flood(points, r, on);
        EXPECT_EQ(reached, points.size()) << "radius " << r << " has a gap";
        if (::testing::Test::HasFailure()) {
            std::ostringstream grid;
            if (r <= 40) {
                grid << window_text(canvas, c - r - 1, c - r - 1, 2 * r + 3, 2 * r + 3);
            }
            FAIL() << "radius " << r << " drew:\n" << grid.str();
        }
    }
}

// ---------------------------------------------------------------------------
// Damage tracking: the window backends push only take_damage()'s rectangle.
// Whatever was drawn or cleared, copying just those rectangles onto a separate
// screen must leave it equal to the canvas.

// A screen that a backend keeps from the canvas's damage alone. It starts
// out as garbage: the first damage must cover everything.
struct DamagedScreen {
    std::vector<std::uint8_t> pixels;

    explicit DamagedScreen(const Canvas& canvas) : pixels(canvas.pixels().size(), 0x77) {}

    // Copies the canvas's damage (take_damage) onto the screen, which must
    // then equal the canvas: a fatal failure naming `step` where it does not.
    void present(Canvas& canvas, int step)
    {
        const raster::Rect r = canvas.take_damage();
        if (!r.empty()) {
            ASSERT_GE(r.x0, 0);
            ASSERT_GE(r.y0, 0);
            ASSERT_LE(r.x1, canvas.width());
            ASSERT_LE(r.y1, canvas.height());
        }
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * canvas.width() + x;
                pixels[i] = canvas.pixels()[i];
            }
        }
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != canvas.pixels()[i]) {
                FAIL() << "after step " << step << " the screen differs at (" << i % canvas.width() << ", "
                       << i / canvas.width() << "); damage was [" << r.x0 << ", " << r.x1 << ") x [" << r.y0 << ", "
                       << r.y1 << ")";
            }
        }
    }
};

// One drawing call chosen at random, often with wild arguments: a clear, a
// pixel, a line or a circle, in a palette colour or any int.
void draw_at_random(Canvas& canvas, std::mt19937& rng)
{
    const auto colour = [&] { return rng() % 3 == 0 ? static_cast<int>(rng()) : static_cast<int>(rng() % 3); };
    const auto radius = [&] {
        switch (rng() % 3) {
        case 0:
            return static_cast<int>(rng() % 40);
        case 1:
            return static_cast<int>(rng() % 1000) - 10;
        default:
            return static_cast<int>(rng());
        }
    };
    switch (rng() % 10) {
    case 0:
    case 1:
        raster::clear(canvas, colour());
        break;
    case 2:
    case 3:
        raster::put_pixel(canvas, wild(rng), wild(rng), colour());
        break;
    case 4:
    case 5:
    case 6:
        raster::draw_line(canvas, wild(rng), wild(rng), wild(rng), wild(rng), colour());
        break;
    default:
        raster::draw_circle(canvas, wild(rng), wild(rng), radius(), colour());
        break;
    }
}

TEST(RasterDamage, CopyingOnlyTheDamageKeepsTheScreenEqualToTheCanvas)
{
    std::mt19937 rng(12345);
    Canvas canvas;
    DamagedScreen screen(canvas);
    ASSERT_NO_FATAL_FAILURE(screen.present(canvas, -1));
    for (int step = 0; step < 600; ++step) {
        draw_at_random(canvas, rng);
        if (rng() % 3 == 0) {
            ASSERT_NO_FATAL_FAILURE(screen.present(canvas, step));
        }
    }
    ASSERT_NO_FATAL_FAILURE(screen.present(canvas, 600));
    // Nothing drawn since: no damage at all.
    const raster::Rect r = canvas.take_damage();
    EXPECT_TRUE(r.empty());
}

// Clearing to the colour the canvas already holds, or drawing nothing
// visible, reports no damage; a single pixel reports just itself.
TEST(RasterDamage, ReportsNothingForNoChangeAndOnePixelForOne)
{
    Canvas canvas;
    canvas.take_damage();
    raster::clear(canvas, 0);
    raster::draw_line(canvas, -10, -10, -1, -300, 15);
    raster::draw_circle(canvas, 320, 240, -5, 15);
    raster::put_pixel(canvas, 640, 0, 15);
    EXPECT_TRUE(canvas.take_damage().empty());

    raster::put_pixel(canvas, 17, 23, 15);
    const raster::Rect r = canvas.take_damage();
    EXPECT_EQ(r.x0, 17);
    EXPECT_EQ(r.y0, 23);
    EXPECT_EQ(r.x1, 18);
    EXPECT_EQ(r.y1, 24);
}

}  // namespace
