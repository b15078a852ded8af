// The real seeker under a Wayland compositor (weston inside a private Xvfb), driven by keys and judged by screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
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
#include "weston.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// A compositor of its own per test, so nothing one test leaves reaches another.
class SeekerOnWayland : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(wayland_.ok()) << wayland_.error(); }

    void start()
    {
        seeker_ = std::make_unique<Process>(seeker_command(), wayland_.client_environment());
    }

    // The output once it shows something other than black: the window is open and has drawn a frame.
    Screenshot shoot()
    {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        for (;;) {
            std::string why;
            Screenshot shot = wayland_.screenshot(why);
            EXPECT_TRUE(why.empty()) << why;
            if (!why.empty() || !all_black(shot) || !seeker_->running() ||
                std::chrono::steady_clock::now() > give_up) {
                return shot;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    Weston wayland_;
    std::unique_ptr<Process> seeker_;
};

TEST_F(SeekerOnWayland, OpensItsWindowAndShowsTheRasterCoresFramesPixelForPixel)
{
    start();
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_FALSE(all_black(first)) << "no frame was shown";
    std::this_thread::sleep_for(200ms);
    const Screenshot second = shoot();
    const long k1 = shown_frame(first, "first");
    const long k2 = shown_frame(second, "second");
    EXPECT_GT(k2, k1) << "the second screenshot shows frame " << k2 << ", the first frame " << k1;

    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnWayland, EscapeEndsItWithStatus0AndPrintsNothing)
{
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";  // the animation is running
    ASSERT_TRUE(seeker_->running());
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnWayland, EscapeTappedWhileItCannotLookEndsItAtTheNextPoll)
{
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
    ASSERT_TRUE(seeker_->running());
    // Down and up queue up while the program is stopped, and its next wait
    // handles both: by the next poll the key is up again, so only the press
    // latched during the wait can end the loop.
    seeker_->signal(SIGSTOP);
    ASSERT_TRUE(wayland_.key("Escape"));
    seeker_->signal(SIGCONT);
    expect_clean_exit(seeker_->wait(kHang));
}

// Nothing but Escape is read: other keys, tapped or held down across
// several polls, leave the program running and its frames advancing, and
// Escape still ends it. On Wayland there is no global key state: the poll
// asks SDL, which hears every key the compositor sends.
TEST_F(SeekerOnWayland, OtherKeysTappedOrHeldChangeNothing)
{
    // Letters (x is Escape's number as an SDL scancode), digits, editing and
    // function keys, arrows, modifiers.
    static const char* const other_keys[] = {"x", "q", "a", "1", "space", "Return", "BackSpace", "Tab", "grave",
                                             "F1", "Delete", "Pause", "Left", "Up", "Shift_L", "Control_L", "Alt_L"};
    start();
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    const long k1 = shown_frame(first, "before");
    for (const char* key : other_keys) {
        ASSERT_TRUE(wayland_.key(key)) << "xdotool could not tap " << key;
        std::this_thread::sleep_for(60ms);  // three polls
        ASSERT_TRUE(seeker_->running()) << key << ", tapped, ended the program";
    }
    for (const char* key : other_keys) {
        ASSERT_TRUE(wayland_.key_down(key)) << "xdotool could not press " << key;
        std::this_thread::sleep_for(60ms);
        ASSERT_TRUE(wayland_.key_up(key)) << "xdotool could not release " << key;
        ASSERT_TRUE(seeker_->running()) << key << ", held, ended the program";
    }
    const long k2 = shown_frame(shoot(), "after");
    EXPECT_GT(k2, k1) << "the frames stopped at " << k1;
    ASSERT_TRUE(seeker_->running()) << "other keys ended the program";
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// A compositor that goes away (a crash, a logout) is a failure, as a lost X
// server is, not the quit request that SDL reports it as.
TEST_F(SeekerOnWayland, LosingTheCompositorEndsItWithOneLineAndStatus1)
{
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    wayland_.kill_compositor();
    expect_lost_display(seeker_->wait(kHang));
}

// With both displays named, the program opens on X11, whichever SDL is underneath.
TEST_F(SeekerOnWayland, WithBothDisplaysSetItOpensOnX11)
{
    Process seeker(seeker_command(),
                   {{"DISPLAY", wayland_.x().name()},
                    {"WAYLAND_DISPLAY", wayland_.socket()},
                    {"XDG_RUNTIME_DIR", wayland_.runtime_dir()},
                    {"SDL_VIDEODRIVER", std::nullopt}});
    const unsigned long window = wayland_.x().wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no X window titled \"Seeker\" was shown";
    wayland_.x().focus(window);
    wayland_.x().tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

// DISPLAY names an X server that is not there (a closed ssh -X session, a
// stale setting) while a Wayland compositor runs: the program opens its
// window on Wayland, as if DISPLAY were unset, shows its frames and ends on Escape.
TEST_F(SeekerOnWayland, WithNoXServerAtDisplayItOpensOnWayland)
{
    EnvChanges env = wayland_.client_environment();
    env["DISPLAY"] = ":65000";  // no socket: no server answers there
    env["SDL_VIDEODRIVER"] = std::nullopt;
    seeker_ = std::make_unique<Process>(seeker_command(), env);
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_FALSE(all_black(first)) << "no frame was shown on the compositor";
    EXPECT_GE(shown_frame(first, "first"), 0);
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// Neither display named: the compositor's folder is there, but nothing says
// which socket, so the program says so in one line and fails.
struct NoDisplayCase {
    const char* name;
    std::optional<std::string> video_driver;
    const char* reason;  // part of the message
    friend void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }
};

class WithNoDisplayAtAll : public SeekerOnWayland, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(WithNoDisplayAtAll, OneLineOnStderrAndStatus1)
{
    const NoDisplayCase& c = GetParam();
    EnvChanges env = wayland_.client_environment();
    env["WAYLAND_DISPLAY"] = std::nullopt;
    env["SDL_VIDEODRIVER"] = c.video_driver;
    const ProcessResult r = run(seeker_command(), env, kHang);
    expect_cannot_open(r, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithNoDisplayAtAll,
    ::testing::Values(NoDisplayCase{"WaylandDriverChosen", "wayland", "SDL_VIDEODRIVER=wayland could not start"},
                      NoDisplayCase{"NoDriverChosen", std::nullopt, "no display is available"}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
