// The real seeker on X screens of every kind: TrueColor at depths 15, 16, 24 and 30, a DirectColor default beside TrueColor, and 8-bit PseudoColor, StaticColor, GrayScale and StaticGray ones; judged by screenshots.
//
// Xvfb makes each (`-screen 0 WxHxD`, `-cc CLASS` for the default visual's
// class). A screenshot is read as the screen shows it: through the channel
// masks on a TrueColor or DirectColor screen, through the installed colormap
// on an indexed one. Every picture must be one of the raster core's frames,
// pixel for pixel, or the program must say why not in one line and fail.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capabilities.h"
#include "expect_exit.h"
#include "png_write.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "x_connection.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ScreenCase {
    const char* name;
    int depth;
    std::vector<std::string> options;  // Xvfb's, after the screen
    bool sdl_shows_it = false;         // the portable SDL2 backend's window surface shows the frames there too
    friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class OnAScreen : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override
    {
        const ScreenCase& c = GetParam();
        // The native window shows every screen, SDL's window surface the deep
        // ones whose channels have 8 bits or fewer.
        SEEKER_SKIP_UNLESS(only_if(!c.sdl_shows_it, native_only::kEveryScreen));
        x_ = std::make_unique<XServer>(1024, 768, c.depth, c.options);
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started at depth " << c.depth;
    }

    void start()
    {
        root_ = x_->grab(0, 0, 640, 480);
        seeker_ = std::make_unique<Process>(seeker_command(), x_->environment());
        window_ = x_->wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown" << how_it_ended();
    }

    std::string how_it_ended()
    {
        if (seeker_->running()) {
            return "";
        }
        const ProcessResult r = seeker_->wait(kHang);
        return "; the program had ended with status " + std::to_string(r.exit_status) + ", saying: " + r.err;
    }

    // The window's area once the program has drawn on it: neither black nor
    // the root window's picture from before the start (on a DirectColor
    // screen the root's black is not pixel 0, and the window shows the root
    // until its first frame). A shot still so is saved and fails the test.
    Screenshot first_picture()
    {
        const auto give_up = Clock::now() + kHang;
        Screenshot shot = x_->grab(0, 0, 640, 480);
        while ((all_black(shot) || shot.rgb == root_.rgb) && Clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(0, 0, 640, 480);
        }
        if (all_black(shot) || shot.rgb == root_.rgb) {
            const std::string path = output_path("black");
            write_png(path, shot.width, shot.height, shot.rgb);
            ADD_FAILURE() << "the window stayed black: no frame showed (see " << path << ")" << how_it_ended();
        }
        return shot;
    }

    // A later picture than `earlier`: waits a little, then until the window changes.
    Screenshot picture_after(const Screenshot& earlier) { return x_->frame_after(earlier, kHang); }

    void tap_escape()
    {
        ASSERT_TRUE(seeker_->running()) << "the program ended before Escape was pressed" << how_it_ended();
        x_->focus(window_);
        x_->tap("Escape");
    }

    std::unique_ptr<XServer> x_;
    Screenshot root_;  // the area before the program started
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
};

// Each picture is one of the raster core's frames pixel for pixel, the
// frames move on, an expose brings the whole frame back, and Escape ends it
// with status 0 and nothing said.
TEST_P(OnAScreen, ItShowsTheRasterCoresFramesPixelForPixel)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Screenshot first = first_picture();
    const long k1 = shown_frame(first, "first");
    ASSERT_GE(k1, 0);
    const Screenshot second = picture_after(first);
    const long k2 = shown_frame(second, "second", k1);
    EXPECT_GT(k2, k1) << "the second picture shows frame " << k2 << ", the first frame " << k1;

    // The window's contents cleared, with exposures, while the program is
    // stopped: its next wait repaints it whole, in the same colours.
    seeker_->signal(SIGSTOP);
    {
        const XConnection c(x_->name());
        ASSERT_NE(c.get(), nullptr);
        XSetWindowBackground(c.get(), window_, WhitePixel(c.get(), DefaultScreen(c.get())));
        XClearArea(c.get(), window_, 0, 0, 0, 0, True);
        XSync(c.get(), False);
    }
    const Screenshot lost = x_->grab(0, 0, 640, 480);
    seeker_->signal(SIGCONT);
    const Screenshot repainted = picture_after(lost);
    EXPECT_GE(shown_frame(repainted, "repainted", k2), k2);

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OnAScreen,
    ::testing::Values(ScreenCase{"TrueColorDepth15", 15, {}, true}, ScreenCase{"TrueColorDepth16", 16, {}, true},
                      ScreenCase{"TrueColorDepth24", 24, {}, true}, ScreenCase{"TrueColorDepth30", 30, {}},
                      // A DirectColor default, beside which the screen offers TrueColor.
                      ScreenCase{"DirectColorDefaultDepth24", 24, {"-cc", "5"}, true},
                      ScreenCase{"DirectColorDefaultDepth16", 16, {"-cc", "5"}, true},
                      // 8-bit screens: the palette in the installed colormap.
                      ScreenCase{"PseudoColorDepth8", 8, {"-cc", "3"}},
                      ScreenCase{"PseudoColorDepth8WithoutSharedMemory", 8, {"-cc", "3", "-extension", "MIT-SHM"}},
                      // Black is no longer pixel 0: a fresh image is not black there.
                      ScreenCase{
                          "PseudoColorDepth8BlackAtPixel1", 8, {"-cc", "3", "-blackpixel", "1", "-whitepixel", "0"}},
                      ScreenCase{"StaticColorDepth8", 8, {"-cc", "2"}}, ScreenCase{"GrayScaleDepth8", 8, {"-cc", "1"}},
                      ScreenCase{"StaticGrayDepth8", 8, {"-cc", "0"}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// Another client holds every free cell of an 8-bit GrayScale screen's
// colormap, as a paint program or an old game may. Black and white are the
// server's own shared cells, and so are a few greys; most of the palette's
// colours find no room. The frames, black and white alone, still show right;
// the program says in one line which colours it could not have, and
// otherwise nothing. (Xvfb's PseudoColor colormap starts with a colour cube
// that holds every palette colour, so there nothing is ever missing.)
TEST(OnAFullColormap, ItSaysWhichColoursFoundNoRoomAndShowsTheFramesAllTheSame)
{
    SEEKER_SKIP_UNLESS(native_only::kColourShortfallsNamed);
    XServer x(1024, 768, 8, {"-cc", "1"});
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started at depth 8";
    const XConnection hog(x.name());
    ASSERT_NE(hog.get(), nullptr);
    Display* d = hog.get();
    const Colormap cmap = DefaultColormap(d, DefaultScreen(d));
    long held = 0;
    unsigned long pixel = 0;
    while (XAllocColorCells(d, cmap, False, nullptr, 0, &pixel, 1) != 0) {
        ++held;
    }
    XSync(d, False);
    ASSERT_GT(held, 14) << "the default colormap had only " << held << " free cells";

    Process seeker(seeker_command(), x.environment());
    const unsigned long window = x.wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no window titled \"Seeker\" was shown";
    const Screenshot first = x.first_frame(kHang);
    ASSERT_FALSE(all_black(first)) << "the window stayed black";
    EXPECT_GE(shown_frame(first, "first"), 0);
    x.focus(window);
    x.tap("Escape");
    const ProcessResult r = seeker.wait(kHang);
    EXPECT_FALSE(r.timed_out) << "the program did not end";
    EXPECT_TRUE(r.exited && r.exit_status == 0) << "status " << r.exit_status << ", signal " << r.signal;
    EXPECT_EQ(r.out, "");
    const std::string head = "seeker: the X server's colormap has no room for ";
    const std::string tail = "): each is shown as the nearest colour it took\n";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    ASSERT_GT(r.err.size(), head.size() + tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not exactly one line: " << r.err;
    // The colours named, between the parentheses: BLUE and RED are greys the
    // colormap does not hold; BLACK and WHITE are the server's own.
    const std::size_t open = r.err.find('(');
    const std::size_t close = r.err.rfind(')');
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << r.err;
    std::set<std::string> named;
    std::istringstream list(r.err.substr(open + 1, close - open - 1));
    for (std::string name; std::getline(list, name, ',');) {
        named.insert(name.substr(name.find_first_not_of(' ')));
    }
    EXPECT_EQ(named.count("BLUE"), 1u) << r.err;
    EXPECT_EQ(named.count("RED"), 1u) << r.err;
    EXPECT_EQ(named.count("BLACK"), 0u) << r.err;
    EXPECT_EQ(named.count("WHITE"), 0u) << r.err;
    EXPECT_NE(r.err.find("for " + std::to_string(named.size()) + " of the palette's 16 colours"), std::string::npos)
        << "the count is not that of the colours named: " << r.err;
}

}  // namespace
}  // namespace seeker_test
