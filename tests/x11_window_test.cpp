// The real seeker in an X11 window on its own Xvfb, driven by XTEST keys and close requests, judged by screenshots.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "capabilities.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "png_write.h"
#include "process.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "trace.h"
#include "window_icon.h"
#include "x_connection.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// The portable SDL2 backend, unlike the native pair, knows keys only from its own window's events.

using Connection = seeker_test::XConnection;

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
    Screenshot shoot() { return x_->first_frame(kHang); }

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

    // Starts the program and watches its frames reach the window until frame
    // `until`, doing `meanwhile` (what a user does over the window) before
    // every look; then ends it with Escape.
    void watch_frames(long until, const std::function<void()>& meanwhile);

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

// Runs the program and its X server at the lowest real-time priority, where
// the test may (as root): the machine's other work then cannot make frames
// late, so a wait a millisecond short shows within some 40 frames. Elsewhere
// they run as usual, and such a wait shows only where the machine is quiet.
// Either way the bounds are lower bounds: no priority makes a frame come early.
void ahead_of_the_machine(std::initializer_list<int> pids)
{
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_FIFO);
    for (const int pid : pids) {
        if (sched_setscheduler(pid, SCHED_FIFO, &lowest) != 0) {
            static bool said = false;
            if (!said) {
                said = true;
                std::printf("(frames timed at normal priority: %s)\n", std::strerror(errno));
            }
        }
    }
}

// Frames as they reach the window: each one shown on its own, none before
// its waits have passed.
//
// Frame b is shown when its wait begins, after the waits of frames a+1 to b-1
// (20 ms each) that follow frame a's showing, so it cannot be on screen less
// than (b - a - 1) x 20 ms after a moment when frame a was not yet. Lower
// bounds only: a busy machine shows every frame later, never earlier, and
// looking late only loosens a bound.
//
// The per-frame bound needs nothing but pictures. Now and then the test grabs
// the screen to see which frame it shows: frame k was on screen when the
// picture came back, and frame k + 1 was not yet when it was asked for (black:
// frame 0 was not yet). Every picture is held to launch and to the tightest
// such moment seen before it, whatever happened between: with waits that never
// wait, the second picture already shows a frame hundreds of waits away.
//
// The per-update bound is finer. Between pictures the test counts the
// window's updates (drawing requests) about every millisecond, with the
// updates each picture holds. Each frame differs from the one before it, so
// going from frame a to frame b takes at least b - a updates: fewer, and a
// frame was never shown. Where it takes exactly b - a, each update between is
// one frame, first counted at a look that tells when it had not happened yet
// (the look before) and when it had (this one), so each frame is timed to the
// millisecond and held to every moment seen before it. More updates than
// frames (a repaint) leave the updates unmatched: then the per-update bound
// falls back to the per-frame one, which a repaint never loosens.
using Clock = std::chrono::steady_clock;

// Frame `a` was not on screen at `when`, so frame b cannot be before earliest(b).
struct NotYet {
    long a;
    Clock::time_point when;
    Clock::time_point earliest(long b) const { return when + (b - a - 1) * 20ms; }
    // Which of two leaves every later frame the least time (the same one for every b).
    NotYet tighter(const NotYet& other) const
    {
        const long b = std::max(a, other.a) + 1;
        return earliest(b) >= other.earliest(b) ? *this : other;
    }
};

// What the looks at the window have told so far: the frame the last picture
// showed, the updates counted since, and the bounds every later frame is held
// to: from launch, from pictures (per frame, never loosened) and from counted
// updates (per update, loosened by a repaint).
class FrameBounds {
public:
    explicit FrameBounds(Clock::time_point launch)
        : from_launch_{0, launch}, seen_(from_launch_), counted_(from_launch_)
    {}

    // The frame the last picture showed; -1 for none yet (black), -2 before the first.
    long shown() const { return shown_; }

    // An update counted: not yet on screen at `not_yet`, on screen at `seen`.
    void add_update(Clock::time_point not_yet, Clock::time_point seen) { updates_since_.push_back({not_yet, seen}); }

    // A fatal failure, saying `how` frame b was timed, where it came on
    // screen at `on_screen`, sooner than some bound allows.
    void check(long b, Clock::time_point on_screen, const char* how) const
    {
        for (const NotYet& bound : {from_launch_, seen_, counted_}) {
            ASSERT_LT(bound.earliest(b), on_screen)
                << "frame " << b << " was on screen " << std::fixed << std::setprecision(1)
                << std::chrono::duration<double, std::milli>(on_screen - bound.when).count() << " ms after frame "
                << bound.a << " was not yet (" << how << "): the waits between them cannot all have lasted 20 ms";
        }
    }

    // A picture asked for at `asked` and back at `answered` shows frame k (-1:
    // the window still black), after `updates` updates in all: frame k is
    // held to the bounds, each update since the last picture too where they
    // are one a frame, and frame k + 1 was not yet on screen at `asked`.
    void picture(long k, long updates, Clock::time_point asked, Clock::time_point answered)
    {
        if (k >= 0) {
            ASSERT_NO_FATAL_FAILURE(check(k, answered, "per frame"));
        }
        const long frames = k - shown_;
        const long made = updates - updates_at_shown_;
        if (shown_ > -2 && frames > 0) {
            ASSERT_LE(frames, made) << "the window went from "
                                    << (shown_ < 0 ? "black" : "frame " + std::to_string(shown_)) << " to frame " << k
                                    << " in " << made << " updates: a frame between them was never shown on its own";
        }
        if (shown_ > -2 && frames == made) {
            // One update a frame: update number j since the last picture showed frame shown + 1 + j.
            for (std::size_t j = 0; j < updates_since_.size(); ++j) {
                const long b = shown_ + 1 + static_cast<long>(j);
                ASSERT_NO_FATAL_FAILURE(check(b, updates_since_[j].seen, "per update"));
                counted_ = counted_.tighter(NotYet{b, updates_since_[j].not_yet});
            }
        } else if (k >= 0) {
            // More updates than frames (a repaint): these updates are not
            // frames one for one, so no later frame is timed from them.
            counted_ = seen_;
        }
        seen_ = seen_.tighter(NotYet{k + 1, asked});
        updates_since_.clear();
        shown_ = k;
        updates_at_shown_ = updates;
    }

private:
    // Updates counted since the last picture: when each was not yet, and when it was.
    struct Counted {
        Clock::time_point not_yet, seen;
    };

    const NotYet from_launch_;
    NotYet seen_;
    NotYet counted_;
    std::vector<Counted> updates_since_;
    long shown_ = -2;
    long updates_at_shown_ = 0;
};

void SeekerOnX::watch_frames(long until, const std::function<void()>& meanwhile)
{
    reference_trace();  // recorded now, not between two looks
    const Clock::time_point launch = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(x_->count_updates(window_)) << "the X server has no DAMAGE extension";

    FrameBounds bounds(launch);
    long updates = 0;
    Clock::time_point previous_look = launch;  // when the previous look was asked for
    Clock::time_point last_picture{};
    int picture_number = 0;
    bool ahead = false;
    while (bounds.shown() < until) {
        ASSERT_LT(Clock::now() - launch, kHang) << "frame " << until << " never came";
        meanwhile();
        // Pictures are few: each holds up the X server, and with it the program.
        const bool picture = bounds.shown() == -2 || Clock::now() - last_picture >= 50ms;
        const Clock::time_point asked = Clock::now();
        Screenshot shot;
        if (picture) {
            shot = x_->grab(0, 0, 640, 480);
        } else {
            x_->check_updates();
        }
        const Clock::time_point answered = Clock::now();
        for (long i = updates; i < x_->updates(); ++i) {
            bounds.add_update(previous_look, answered);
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
            k = shown_frame(shot, "picture-" + std::to_string(picture_number++), std::max(bounds.shown(), 0L));
            ASSERT_GE(k, 0);
        } else {
            ASSERT_LT(bounds.shown(), 0) << "the window went black after frame " << bounds.shown();
        }
        ASSERT_NO_FATAL_FAILURE(bounds.picture(k, updates, asked, answered));
        // Only a program seen to wait goes ahead of the machine: one that
        // never waits would hold both cores until it is stopped.
        if (k >= 0 && !ahead) {
            ahead = true;
            ahead_of_the_machine({seeker_->pid(), x_->server_pid()});
        }
    }
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnX, EachFrameIsShownAndNoneBeforeItsWaitsHavePassed)
{
    // About 6 s: frames 19 ms apart go past the one frame the bound allows
    // for within some 30 frames, wherever the machine gives them a quiet spell.
    watch_frames(300, [] {});
}

// What a user does over the window while the frames run: each wakes the
// program with events on its X connection (motion, crossing, focus), and
// none of them may cut a wait short.
enum class Doing { moving_the_pointer_over_it, moving_the_pointer_in_and_out, moving_the_focus_in_and_out };

struct DoingCase {
    const char* name;
    Doing doing;
    friend void PrintTo(const DoingCase& c, std::ostream* os) { *os << c.name; }
};

class PacingUnderAUser : public SeekerOnX, public ::testing::WithParamInterface<DoingCase> {};

TEST_P(PacingUnderAUser, FramesKeepTheirWaits)
{
    const Connection user(x_->name());
    ASSERT_NE(user.get(), nullptr);
    Display* d = user.get();
    long step = 0;
    const Doing doing = GetParam().doing;
    // Before every look, about every millisecond: the pointer moves through
    // the real input path (XTEST), the focus as a window manager moves it.
    const auto act = [&] {
        ++step;
        switch (doing) {
        case Doing::moving_the_pointer_over_it:
            XTestFakeMotionEvent(d, DefaultScreen(d), 100 + static_cast<int>(step % 400),
                                 100 + static_cast<int>(step % 200), CurrentTime);
            break;
        case Doing::moving_the_pointer_in_and_out:
            XTestFakeMotionEvent(d, DefaultScreen(d), step % 2 == 0 ? 320 : 900, step % 2 == 0 ? 240 : 700,
                                 CurrentTime);
            break;
        case Doing::moving_the_focus_in_and_out:
            XSetInputFocus(d, step % 2 == 0 ? window_ : PointerRoot, RevertToPointerRoot, CurrentTime);
            break;
        }
        XSync(d, False);
    };
    // About 4 s: under events that end each wait, frames come a few
    // milliseconds apart and break the bound within a few frames.
    watch_frames(200, act);
}

INSTANTIATE_TEST_SUITE_P(Users, PacingUnderAUser,
                         ::testing::Values(DoingCase{"PointerMovingOverTheWindow", Doing::moving_the_pointer_over_it},
                                           DoingCase{"PointerMovingInAndOut", Doing::moving_the_pointer_in_and_out},
                                           DoingCase{"FocusComingAndGoing", Doing::moving_the_focus_in_and_out}),
                         [](const ::testing::TestParamInfo<DoingCase>& info) { return std::string(info.param.name); });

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
            const Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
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

INSTANTIATE_TEST_SUITE_P(Losses, Repaint,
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
constexpr const char* kOtherKeys[] = {"x",  "q",      "a",     "1",    "space", "Return",  "BackSpace", "Tab",  "grave",
                                      "F1", "Delete", "Pause", "Left", "Up",    "Shift_L", "Control_L", "Alt_L"};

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
    SEEKER_SKIP_UNLESS(native_only::kGlobalKeys);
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
    // What the native program blames instead, where it differs: SDL's video
    // driver setting means nothing to a program without SDL.
    const char* native_reason = nullptr;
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
    expect_cannot_open(r,
                       kNative && GetParam().native_reason != nullptr ? GetParam().native_reason : GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutADisplay,
    ::testing::Values(
        // Each names the displays in the order its program tries them: SDL X11 first, the native pair Wayland.
        NoWindowCase{"NoDisplaySet",
                     {},
                     "no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)",
                     "no display is available (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
        // Display 65000 has no socket: no server answers there.
        NoWindowCase{"DisplayWithNoServer",
                     {{"DISPLAY", ":65000"}},
                     "no display is available (nothing answers at DISPLAY=:65000)"},
        // SDL's drivers that open nothing a user could see, chosen by the user;
        // the native program has no such drivers and looks for a display as ever.
        NoWindowCase{"DummyVideoDriver",
                     {{"SDL_VIDEODRIVER", "dummy"}},
                     "the video driver chosen through SDL_VIDEODRIVER (\"dummy\") shows nothing",
                     "no display is available (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
        NoWindowCase{"OffscreenVideoDriver",
                     {{"SDL_VIDEODRIVER", "offscreen"}},
                     "the video driver chosen through SDL_VIDEODRIVER (\"offscreen\") shows nothing",
                     "no display is available (neither WAYLAND_DISPLAY nor DISPLAY is set)"}),
    [](const ::testing::TestParamInfo<NoWindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
