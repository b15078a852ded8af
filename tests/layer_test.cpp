// The window backend (SDL2, or the native pair) in process on a private Xvfb: initgraph, its window, and frames shown only in delay.
#include <gtest/gtest.h>

#ifdef SEEKER_LAYER_SDL2
#include <SDL.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "bgi_canvas.h"
#include "frame_match.h"
#include "graphics.h"
#include "png_write.h"
#include "standard_palette.h"
#include "xserver.h"

namespace {

using seeker_test::Screenshot;

// Where the screenshot differs from the canvas shown through the standard palette;
// empty when they are equal pixel for pixel.
std::string difference(const Screenshot& shot, const raster::Canvas& canvas)
{
    if (shot.width != canvas.width() || shot.height != canvas.height()) {
        return "screenshot is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
    }
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const raster::Rgb want = seeker_test::standard_colour(canvas.at(x, y));
            const std::size_t pixel = static_cast<std::size_t>(y) * canvas.width() + x;
            const std::size_t i = pixel * 3;
            if (!seeker_test::shows_colour(shot, pixel, want)) {
                if (count++ == 0) {
                    first << "first at (" << x << ", " << y << "): screen " << int{shot.rgb[i]} << ","
                          << int{shot.rgb[i + 1]} << "," << int{shot.rgb[i + 2]} << ", canvas colour "
                          << int{canvas.at(x, y)};
                }
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first.str();
}

// The X server's depth in this process, for the names of saved pictures.
int current_depth = 24;

std::string save(const std::string& name, const Screenshot& shot, const raster::Canvas& canvas)
{
    const std::string base =
        std::string(SEEKER_TEST_OUTPUT_DIR) + "/layer_depth" + std::to_string(current_depth) + "_" + name;
    seeker_test::write_png(base + "_screen.png", shot.width, shot.height, shot.rgb);
    seeker_test::write_png(base + "_canvas.png", canvas);
    return " (see " + base + "_screen.png and _canvas.png)";
}

bool same(const Screenshot& a, const Screenshot& b)
{
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// The window once it shows the canvas: a push goes out without waiting for the
// server, and this process's own connection is not ordered with the backend's,
// so the server may draw it a moment after delay returns. Looks again until it
// matches; the 5 s only catch a frame that never arrives.
Screenshot shown(seeker_test::XServer& x, const seeker_test::WindowGeometry& g, const raster::Canvas& canvas)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        Screenshot shot = x.grab(g.x, g.y, 640, 480);
        if (difference(shot, canvas).empty() || std::chrono::steady_clock::now() > give_up) {
            return shot;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// What the window must show after a step.
enum class Shows {
    black,      // a black window
    canvas,     // the canvas as drawn so far, pixel for pixel
    unchanged,  // the picture the step before left: what was drawn since is not shown yet
};

// One step: drawing calls on the canvas, then delay or not, and what the
// window shows then. Each step builds on the picture the one before left.
struct Step {
    const char* what;  // for the messages
    const char* name;  // for the saved pictures
    void (*draw)();    // nullptr: nothing drawn
    bool delay;
    Shows shows;
};

const Step kSteps[] = {
    // Black from the moment initgraph returns, before any delay.
    {"right after initgraph", "initgraph", nullptr, false, Shows::black},
    // A frame in several colours, clipped at every edge, shown by delay.
    {"after the first delay", "first",
     [] {
         setbkcolor(BLUE);
         cleardevice();
         setcolor(YELLOW);
         circle(320, 240, 100);
         circle(639, 0, 50);
         line(-100, -50, 700, 500);
         setcolor(LIGHTRED);
         line(0, 479, 639, 0);
         putpixel(0, 0, WHITE);
         putpixel(639, 479, LIGHTGREEN);
         putpixel(700, 700, WHITE);
     },
     true, Shows::canvas},
    // The next frame is drawn but not yet shown: the window keeps the last
    // whole frame until delay.
    {"before delay", "before_delay",
     [] {
         setbkcolor(BLACK);
         cleardevice();
         setcolor(WHITE);
         circle(100, 100, 30);
         line(0, 0, 639, 479);
         putpixel(320, 240, MAGENTA);
     },
     false, Shows::unchanged},
    {"after the second delay", "second", nullptr, true, Shows::canvas},
    // A small change on top (no clear) and then a bare clear: only the
    // changed part is pushed, and the window still ends equal to the canvas.
    {"after a small change", "small",
     [] {
         setcolor(GREEN);
         line(600, 470, 639, 479);
         putpixel(5, 5, RED);
     },
     true, Shows::canvas},
    {"after a bare clear", "clear", [] { cleardevice(); }, true, Shows::black},
};

// One process, one initgraph: the window opens once, and every step builds
// on the picture the previous one left.
void open_and_draw(int depth)
{
    current_depth = depth;
    seeker_test::XServer x(1024, 768, depth);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start at depth " << depth;
#ifdef SEEKER_LAYER_SDL2
    // Shuts SDL down before the X server goes away (members of this scope are
    // destroyed in reverse order), so no X connection outlives its server.
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdl_quit;
#endif
    // The native backend's connection is left as it is: nothing uses it
    // once the server is gone, and the process ends right after.
    setenv("DISPLAY", x.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    int driver = DETECT;
    int mode = -1;
    initgraph(&driver, &mode, "anything at all");
    EXPECT_EQ(driver, VGA);
    EXPECT_EQ(mode, 2);

    const unsigned long window = x.wait_for_window("Seeker", std::chrono::seconds(10));
    ASSERT_NE(window, 0u) << "no window titled Seeker";
    const seeker_test::WindowGeometry g = x.geometry(window);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);

    const raster::Canvas black;
    Screenshot last;  // what the window showed after the step before
    for (const Step& step : kSteps) {
        if (step.draw != nullptr) {
            step.draw();
        }
        if (step.delay) {
            delay(1);
        }
        if (step.shows == Shows::unchanged) {
            // Long enough for a push that should not have happened to reach the screen.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Screenshot shot = x.grab(g.x, g.y, 640, 480);
            const bool unchanged = same(shot, last);
            EXPECT_TRUE(unchanged) << "the window changed " << step.what
                                   << (unchanged ? "" : save(step.name, shot, bgi::canvas()));
            continue;
        }
        const raster::Canvas& want = step.shows == Shows::black ? black : bgi::canvas();
        last = shown(x, g, want);
        const std::string diff = difference(last, want);
        EXPECT_EQ(diff, "") << step.what << (diff.empty() ? "" : save(step.name, last, want));
    }
}

// Ends a child of a death test, its failures written to stderr (where the
// parent shows them) and its status 1 if there were any.
[[noreturn]] void exit_with_failures()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                         part.line_number(), part.message());
        }
    }
    std::exit(result->Failed() ? 1 : 0);
}

// Every palette colour, at 8 bits a channel and at 5-6-5.
class Layer : public ::testing::TestWithParam<int> {};

TEST_P(Layer, InitgraphOpensABlackWindowAndDelayShowsWholeFrames)
{
    // A process opens its window once, so each depth runs in a child of its own.
    EXPECT_EXIT(
        {
            open_and_draw(GetParam());
            exit_with_failures();
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, Layer, ::testing::Values(24, 16), [](const ::testing::TestParamInfo<int>& info) {
    return "Depth" + std::to_string(info.param);
});

}  // namespace
