// The real seeker in an X11 window on its own Xvfb, driven by XTEST keys and close requests, judged by screenshots.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iomanip>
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
#include "window_icon.h"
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

TEST_F(SeekerOnX, OpensAFixedSize640x480WindowTitledSeekerWithItsIconAtTheTopLeft)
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

    // The icon the raster core draws, as the desktop gets it: the 64-pixel
    // design, opaque black and white. Set just after the window appears.
    std::vector<std::uint32_t> icon = x_->icon_property(window_);
    for (const auto give_up = std::chrono::steady_clock::now() + kHang;
         icon.empty() && std::chrono::steady_clock::now() < give_up; icon = x_->icon_property(window_)) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(icon.empty()) << "the window has no _NET_WM_ICON";
    EXPECT_EQ(icon_mismatch(icon, 0, 64), "");
    EXPECT_EQ(icon.size(), 2u + 64 * 64) << "one icon, nothing more";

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

// Frames as they reach the window: each one shown on its own, none before
// its waits have passed.
//
// The test counts the window's updates (drawing requests) about every
// millisecond, and now and then grabs the screen to see which frame it shows,
// with the updates its picture holds. Each frame differs from the one before
// it, so going from frame a to frame b takes at least b - a updates: fewer,
// and a frame was never shown. Where it takes exactly b - a, each update
// between is one frame, first counted at a look that tells when it had not
// happened yet (the look before) and when it had (this one).
//
// Frame b is shown when its wait begins, after the waits of frames a+1 to b-1
// (20 ms each) that follow frame a's showing, so it cannot be on screen less
// than (b - a - 1) x 20 ms after a moment when frame a was not yet: launch for
// frame 0, and the look before each counted frame. Every pair is checked, so
// a stretch of frames that come too quickly shows up wherever it lies. Lower
// bounds only: a busy machine shows every frame later, never earlier, and
// looking late only loosens the bound.
TEST_F(SeekerOnX, EachFrameIsShownAndNoneBeforeItsWaitsHavePassed)
{
    // About 6 s: frames 19 ms apart go past the one frame the bound allows
    // for within some 30 frames, wherever the machine gives them a quiet spell.
    constexpr long kWatchUntil = 300;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    reference_trace();  // recorded now, not between two looks
    const Clock::time_point launch = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(x_->count_updates(window_)) << "the X server has no DAMAGE extension";

    // Frame `a` was not on screen at `when`, so frame b cannot be before
    // earliest(b). Of the moments seen, the one that leaves every later frame
    // the least time is kept, beside launch.
    struct NotYet {
        long a;
        Clock::time_point when;
        Clock::time_point earliest(long b) const { return when + (b - a - 1) * 20ms; }
    };
    const NotYet from_launch{0, launch};
    NotYet tightest = from_launch;
    // Updates counted since the last picture: when each was not yet, and when it was.
    struct Counted {
        Clock::time_point not_yet, seen;
    };
    std::vector<Counted> counted;

    long shown = -2;  // the frame the last picture showed; -1 for none yet (black), -2 before the first
    long updates_at_shown = 0;
    long updates = 0;
    Clock::time_point previous_look = launch;  // when the previous look was asked for
    Clock::time_point last_picture{};
    int picture_number = 0;
    while (shown < kWatchUntil) {
        ASSERT_LT(Clock::now() - launch, kHang) << "frame " << kWatchUntil << " never came";
        // Pictures are few: each holds up the X server, and with it the program.
        const bool picture = shown == -2 || Clock::now() - last_picture >= 50ms;
        const Clock::time_point asked = Clock::now();
        Screenshot shot;
        if (picture) {
            shot = x_->grab(0, 0, 640, 480);
        } else {
            x_->check_updates();
        }
        const Clock::time_point answered = Clock::now();
        for (long i = updates; i < x_->updates(); ++i) {
            counted.push_back({previous_look, answered});
        }
        updates = x_->updates();
        previous_look = asked;
        if (!picture) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        last_picture = answered;

        long k = -1;
        if (!all_black(shot)) {
            k = shown_frame(shot, "picture-" + std::to_string(picture_number++), std::max(shown, 0L));
            ASSERT_GE(k, 0);
        } else {
            ASSERT_LT(shown, 0) << "the window went black after frame " << shown;
        }
        const long frames = k - shown;
        const long made = updates - updates_at_shown;
        if (shown > -2 && frames > 0) {
            ASSERT_LE(frames, made) << "the window went from "
                                    << (shown < 0 ? "black" : "frame " + std::to_string(shown)) << " to frame " << k
                                    << " in " << made << " updates: a frame between them was never shown on its own";
        }
        if (shown > -2 && frames == made) {
            // One update a frame: update number j since the last picture showed frame shown + 1 + j.
            for (std::size_t j = 0; j < counted.size(); ++j) {
                const long b = shown + 1 + static_cast<long>(j);
                for (const NotYet& bound : {from_launch, tightest}) {
                    ASSERT_LT(bound.earliest(b), counted[j].seen)
                        << "frame " << b << " was on screen " << std::fixed << std::setprecision(1)
                        << ms(counted[j].seen - bound.when) << " ms after frame " << bound.a
                        << " was not yet: the waits between them cannot all have lasted 20 ms";
                }
                const NotYet here{b, counted[j].not_yet};
                if (here.earliest(b + 1) >= tightest.earliest(b + 1)) {
                    tightest = here;
                }
            }
        } else if (k >= 0) {
            // More updates than frames (a repaint): these updates are not
            // frames one for one, so no later frame is timed from them.
            tightest = from_launch;
        }
        counted.clear();
        shown = k;
        updates_at_shown = updates;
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

// Keys a user might press instead of Escape: letters (x is Escape's number
// as an SDL scancode), digits, editing and function keys, arrows, modifiers.
constexpr const char* kOtherKeys[] = {"x", "q", "a", "1", "space", "Return", "BackSpace", "Tab", "grave",
                                      "F1", "Delete", "Pause", "Left", "Up", "Shift_L", "Control_L", "Alt_L"};

// Nothing but Escape is read: other keys, tapped while the window has the
// focus or held down across several polls, leave the program running and
// its frames advancing, and Escape still ends it.
TEST_F(SeekerOnX, OtherKeysTappedOrHeldChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Screenshot before = shoot();
    const long k1 = shown_frame(before, "before");
    x_->focus(window_);
    for (const char* key : kOtherKeys) {
        ASSERT_TRUE(x_->has_key(key)) << "the keyboard has no " << key << " key";
        x_->tap(key);
        std::this_thread::sleep_for(60ms);  // three polls
        ASSERT_TRUE(seeker_->running()) << key << ", tapped, ended the program";
    }
    for (const char* key : kOtherKeys) {
        x_->key_down(key);
        std::this_thread::sleep_for(60ms);
        x_->key_up(key);
        ASSERT_TRUE(seeker_->running()) << key << ", held, ended the program";
    }
    const long k2 = shown_frame(shoot_after(before), "after");
    EXPECT_GT(k2, k1) << "the frames stopped at " << k1;
    ASSERT_TRUE(seeker_->running()) << "other keys ended the program";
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
