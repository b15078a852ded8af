// End to end: the real seeker on its own Xvfb, driven by XTEST keys and close requests, judged by screenshots.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
#include "png.h"
#include "process.h"
#include "trace.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;


// About 20 s of animation: far more than the program draws before any
// screenshot here is taken, even on a slow machine.
constexpr int kFrames = 1000;

// The program's frames, from the same source linked against the recording backend.
const Trace& reference_trace()
{
    static const Trace trace = record(kFrames);
    return trace;
}

std::string output_path(const std::string& what)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return std::string(SEEKER_TEST_OUTPUT_DIR) + "/" + name + "-" + what + ".png";
}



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
    void SetUp() override { ASSERT_TRUE(x_.ok()) << "Xvfb could not be started"; }

    void start(const std::vector<std::string>& args = {})
    {
        seeker_ = std::make_unique<Process>(SEEKER_PATH, args, x_.environment());
        window_ = x_.wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    }

    // The drawing area once the first frame is on it (the window opens black).
    Screenshot shoot()
    {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        Screenshot shot = x_.grab(0, 0, 640, 480);
        while (all_black(shot) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_.grab(0, 0, 640, 480);
        }
        return shot;
    }

    // A later picture than `earlier`: waits a little, then until the window changes.
    Screenshot shoot_after(const Screenshot& earlier)
    {
        std::this_thread::sleep_for(200ms);
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        Screenshot shot = x_.grab(0, 0, 640, 480);
        while (shot.rgb == earlier.rgb && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_.grab(0, 0, 640, 480);
        }
        return shot;
    }

    // The frame the shot shows; on a mismatch the shot and the nearest frame are saved as PNG.
    long shown_frame(const Screenshot& shot, const std::string& what)
    {
        const Trace& trace = reference_trace();
        EXPECT_EQ(trace.exit_status, 0);
        EXPECT_EQ(trace.frames.size(), static_cast<std::size_t>(kFrames));
        const FrameMatch m = match_frame(trace, shot);
        if (m.frame < 0) {
            const std::string actual = output_path(what + "-actual");
            const std::string expected = output_path(what + "-nearest-frame-" + std::to_string(m.nearest));
            write_png(actual, shot.width, shot.height, shot.rgb);
            write_png(expected, m.nearest_image);
            ADD_FAILURE() << what << " equals no frame the raster core draws; nearest is frame " << m.nearest
                          << " with " << m.nearest_diff << " pixels different.\n  actual:   " << actual
                          << "\n  expected: " << expected;
        }
        return m.frame;
    }

    void tap_escape()
    {
        ASSERT_TRUE(seeker_->running()) << "the program ended before Escape was pressed";
        x_.focus(window_);
        x_.tap("Escape");
    }

    XServer x_;
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
};

TEST_F(SeekerOnX, OpensAFixedSize640x480WindowTitledSeekerAtTheTopLeft)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = x_.geometry(window_);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);

    // Not resizable: the size hints pin both the least and the greatest size to 640x480.
    const Connection c(x_.name());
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

TEST_F(SeekerOnX, ShowsTheRasterCoresFramesPixelForPixelAndMovesOn)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Screenshot first = shoot();
    const Screenshot second = shoot_after(first);
    const long k1 = shown_frame(first, "first");
    const long k2 = shown_frame(second, "second");
    EXPECT_GT(k2, k1) << "the second screenshot shows frame " << k2 << ", the first frame " << k1;

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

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
    x_.request_close(window_);
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnX, EscapeHeldBeforeStartEndsItAtOnceWithStatus0)
{
    // Only the key's state can tell: no window has the keyboard focus, so no
    // key event reaches the program, and the server sends no repeated presses
    // (with autorepeat on, a held key would reach it as fresh presses anyway).
    {
        const Connection c(x_.name());
        ASSERT_NE(c.get(), nullptr);
        XAutoRepeatOff(c.get());
        XSetInputFocus(c.get(), None, RevertToNone, CurrentTime);
        XSync(c.get(), False);
    }
    x_.key_down("Escape");
    Process seeker(SEEKER_PATH, {}, x_.environment());
    const ProcessResult r = seeker.wait(kHang);
    x_.key_up("Escape");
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
    const ProcessResult r = run(SEEKER_PATH, {}, env, kHang);
    EXPECT_FALSE(r.timed_out) << "the program did not end";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "seeker: the graphics window could not be opened: ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().reason, prefix.size()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not exactly one line: " << r.err;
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
