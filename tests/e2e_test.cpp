// End to end: the real seeker on its own Xvfb, driven by XTEST keys and close requests, judged by screenshots.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "expect_exit.h"
#include "frame_match.h"
#include "shown_frame.h"
#include "png.h"
#include "process.h"
#include "seeker_command.h"
#include "trace.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// A connection of the test's own, for the few requests XServer does not offer.
class Connection {
public:
    explicit Connection(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~Connection()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_;
};

// A private X server per test, so a key held in one test cannot reach another.
class SeekerOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        x_ = std::make_unique<XServer>(1024, 768, depth());
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started at depth " << depth();
    }

    // The X server's colour depth.
    virtual int depth() const { return 24; }

    void start(const std::vector<std::string>& args = {})
    {
        seeker_ = std::make_unique<Process>(seeker_command(args), x_->environment());
        window_ = x_->wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    }

    // The drawing area once the first frame is on it (the window opens black).
    Screenshot shoot()
    {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        Screenshot shot = x_->grab(0, 0, 640, 480);
        while (all_black(shot) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(0, 0, 640, 480);
        }
        return shot;
    }

    // A later picture than `earlier`: waits a little, then until the window changes.
    Screenshot shoot_after(const Screenshot& earlier)
    {
        std::this_thread::sleep_for(200ms);
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        Screenshot shot = x_->grab(0, 0, 640, 480);
        while (shot.rgb == earlier.rgb && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(0, 0, 640, 480);
        }
        return shot;
    }

    void tap_escape()
    {
        ASSERT_TRUE(seeker_->running()) << "the program ended before Escape was pressed";
        x_->focus(window_);
        x_->tap("Escape");
    }

    std::unique_ptr<XServer> x_;
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
};

TEST_F(SeekerOnX, OpensAFixedSize640x480WindowTitledSeekerAtTheTopLeft)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = x_->geometry(window_);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);

    // Not resizable: the size hints pin both the least and the greatest size to 640x480.
    const Connection c(x_->name());
    ASSERT_NE(c.get(), nullptr);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(c.get(), window_, &hints, &supplied), 0) << "no WM_NORMAL_HINTS";
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "flags " << hints.flags;
    EXPECT_EQ(hints.min_width, 640);
    EXPECT_EQ(hints.min_height, 480);
    EXPECT_EQ(hints.max_width, 640);
    EXPECT_EQ(hints.max_height, 480);

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// The same frames whatever the screen's colour depth: 24 bits keep 8 a
// channel, 16 bits keep 5, 6 and 5.
class SeekerOnXAtDepth : public SeekerOnX, public ::testing::WithParamInterface<int> {
protected:
    int depth() const override { return GetParam(); }
};

TEST_P(SeekerOnXAtDepth, ShowsTheRasterCoresFramesPixelForPixelAndMovesOn)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Screenshot first = shoot();
    const Screenshot second = shoot_after(first);
    const long k1 = shown_frame(first, "first");
    const long k2 = shown_frame(second, "second");
    EXPECT_GE(k1, 0);
    EXPECT_GT(k2, k1) << "the second screenshot shows frame " << k2 << ", the first frame " << k1;

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Depths, SeekerOnXAtDepth, ::testing::Values(24, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Depth" + std::to_string(info.param);
                         });

// Every frame waits 20 ms after it is shown, so frame k (counting from 0)
// cannot be on screen before k waits of 20 ms have passed since launch. A
// lower bound only: a busy machine shows every frame later, never earlier.
TEST_F(SeekerOnX, NoFrameShowsBeforeItsWaitsHavePassed)
{
    constexpr long kWatchUntil = 200;  // about 4 s of animation
    const auto launch = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(start());
    long latest = -1;
    int look = 0;
    while (latest < kWatchUntil) {
        ASSERT_LT(std::chrono::steady_clock::now() - launch, kHang) << "frame " << kWatchUntil << " never came";
        const Screenshot shot = x_->grab(0, 0, 640, 480);
        const auto since_launch = std::chrono::steady_clock::now() - launch;
        if (all_black(shot)) {
            std::this_thread::sleep_for(1ms);
            continue;  // not the first frame yet
        }
        const long most = static_cast<long>(since_launch / 20ms) + 1;
        const long k = shown_frame(shot, "look-" + std::to_string(look++));
        ASSERT_GE(k, 0) << "by " << std::chrono::duration_cast<std::chrono::milliseconds>(since_launch).count()
                        << " ms after launch at most frame " << most << " may show";
        ASSERT_LE(k, most) << "frame " << k << " was on screen "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(since_launch).count()
                           << " ms after launch: its waits cannot all have lasted 20 ms";
        latest = std::max(latest, k);
    }
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// Ways the window's picture gets lost, as a desktop loses it.
enum class Loss { covered_by_another_window, cleared_with_exposures };

struct LossCase {
    const char* name;
    Loss loss;
    friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class Repaint : public SeekerOnX, public ::testing::WithParamInterface<LossCase> {};

// A colour the seeker never draws, in the server's own pixel format (TrueColor).
unsigned long pure_red(Display* d) { return DefaultVisual(d, DefaultScreen(d))->red_mask; }

// Pixels neither black nor white: what the seeker never draws.
long foreign_pixels(const Screenshot& shot)
{
    long n = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const bool black = shot.rgb[i] == 0 && shot.rgb[i + 1] == 0 && shot.rgb[i + 2] == 0;
        const bool white = shot.rgb[i] == 255 && shot.rgb[i + 1] == 255 && shot.rgb[i + 2] == 255;
        n += black || white ? 0 : 1;
    }
    return n;
}

// The window loses its whole picture (painted red, where no frame ever
// draws) while the program is stopped; once it runs again, the exposure must
// bring the frame back pixel for pixel. Frames push only the pixels that
// change, so without a repaint of the exposed area the red would stay for good.
TEST_P(Repaint, ALostPictureComesBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    seeker_->signal(SIGSTOP);
    const long before = shown_frame(x_->grab(0, 0, 640, 480), "before");
    ASSERT_GE(before, 0);
    {
        const Connection c(x_->name());
        ASSERT_NE(c.get(), nullptr);
        Display* d = c.get();
        if (GetParam().loss == Loss::covered_by_another_window) {
            // Another window on top (no window manager: override-redirect maps at once), then gone again.
            XSetWindowAttributes a{};
            a.background_pixel = pure_red(d);
            a.override_redirect = True;
            const Window cover =
                XCreateWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
            XMapRaised(d, cover);
            XSync(d, False);
            EXPECT_EQ(foreign_pixels(x_->grab(0, 0, 640, 480)), 640L * 480) << "the cover did not show";
            XDestroyWindow(d, cover);
        } else {
            // The window's contents cleared to a red background, with exposure events, as after a lost backing store.
            XSetWindowBackground(d, window_, pure_red(d));
            XClearArea(d, window_, 0, 0, 0, 0, True);
        }
        XSync(d, False);
    }
    const Screenshot lost = x_->grab(0, 0, 640, 480);
    ASSERT_GT(foreign_pixels(lost), 0) << "the picture was not lost: nothing here tests a repaint";
    seeker_->signal(SIGCONT);

    // Hang-only timeout: the repaint comes at the program's next wait.
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    Screenshot shot = lost;
    long foreign = foreign_pixels(shot);
    while (foreign > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        shot = x_->grab(0, 0, 640, 480);
        foreign = foreign_pixels(shot);
    }
    if (foreign > 0) {
        const std::string path = output_path("never-repainted");
        write_png(path, shot.width, shot.height, shot.rgb);
        FAIL() << foreign << " pixels of the lost picture never came back (see " << path << ")";
    }
    EXPECT_GE(shown_frame(shot, "repainted"), before);

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(
    Losses, Repaint,
    ::testing::Values(LossCase{"CoveredByAnotherWindow", Loss::covered_by_another_window},
                      LossCase{"ClearedWithExposures", Loss::cleared_with_exposures}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST_F(SeekerOnX, EscapePressedAndReleasedEndsItWithStatus0)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();  // the animation is running
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnX, TheWindowManagersCloseRequestEndsItWithStatus0)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    ASSERT_TRUE(seeker_->running());
    x_->request_close(window_);
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnX, EscapeHeldBeforeStartEndsItAtOnceWithStatus0)
{
    // Only the key's state can tell: no window has the keyboard focus, so no
    // key event reaches the program, and the server sends no repeated presses
    // (with autorepeat on, a held key would reach it as fresh presses anyway).
    {
        const Connection c(x_->name());
        ASSERT_NE(c.get(), nullptr);
        XAutoRepeatOff(c.get());
        XSetInputFocus(c.get(), None, RevertToNone, CurrentTime);
        XSync(c.get(), False);
    }
    x_->key_down("Escape");
    Process seeker(seeker_command(), x_->environment());
    const ProcessResult r = seeker.wait(kHang);
    x_->key_up("Escape");
    expect_clean_exit(r);
}

TEST_F(SeekerOnX, ArgumentsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(start({"--help", "-x", "", "a b", "../../etc/passwd"}));
    EXPECT_GE(shown_frame(shoot(), "shot"), 0);
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// Without a usable display the program says so in one line and fails, rather
// than crash, hang or run invisibly.
struct NoWindowCase {
    const char* name;
    EnvChanges env;
    const char* reason;  // part of the message: what it blames
    friend void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }
};

class WithoutADisplay : public ::testing::TestWithParam<NoWindowCase> {};

TEST_P(WithoutADisplay, OneLineOnStderrAndStatus1)
{
    // Nothing else to fall back to: no Wayland socket, no desktop of the caller's.
    EnvChanges env{{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"XDG_RUNTIME_DIR", std::nullopt},
                   {"SDL_VIDEODRIVER", std::nullopt}};
    for (const auto& [name, value] : GetParam().env) {
        env[name] = value;
    }
    const ProcessResult r = run(seeker_command(), env, kHang);
    expect_cannot_open(r, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutADisplay,
    ::testing::Values(
        NoWindowCase{"NoDisplaySet", {}, "no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        // Display 65000 has no socket: no server answers there.
        NoWindowCase{"DisplayWithNoServer", {{"DISPLAY", ":65000"}},
                     "no display is available (nothing answers at DISPLAY=:65000)"},
        // SDL's drivers that open nothing a user could see, chosen by the user.
        NoWindowCase{"DummyVideoDriver", {{"SDL_VIDEODRIVER", "dummy"}},
                     "the video driver chosen through SDL_VIDEODRIVER (\"dummy\") shows nothing"},
        NoWindowCase{"OffscreenVideoDriver", {{"SDL_VIDEODRIVER", "offscreen"}},
                     "the video driver chosen through SDL_VIDEODRIVER (\"offscreen\") shows nothing"}),
    [](const ::testing::TestParamInfo<NoWindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
