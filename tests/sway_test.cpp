// The real seeker under sway, which closes windows and decorates them itself: its close request, xdg-decoration.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capabilities.h"
#include "client_log.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "process.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "steps.h"
#include "sway.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// How the compositor asks the window to close, and what the program is doing then.
struct CloseCase {
    const char* name;
    std::vector<std::string> command;  // swaymsg's words
    bool stopped;                      // the request waits in the socket until the program runs again
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class SeekerOnSwayClosed : public ::testing::TestWithParam<CloseCase> {};

// The compositor's close request (xdg_toplevel.close, what its close button,
// its menu or `swaymsg kill` sends) ends the program as Escape does: status 0
// and nothing printed. Sent while the program runs, and while it is stopped,
// so the request is read by whichever wait comes next.
TEST_P(SeekerOnSwayClosed, ItEndsWithStatus0AndPrintsNothing)
{
    const CloseCase& c = GetParam();
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.error();
    Process seeker(seeker_command(), sway.client_environment());
    std::string why;
    const std::optional<SwayWindow> window = sway.wait_for_window(seeker, kHang, why);
    ASSERT_TRUE(window.has_value()) << why << "; the program wrote: " << seeker.wait(kHang).err;
    if (c.stopped) {
        seeker.signal(SIGSTOP);
    }
    const std::optional<std::string> answer = sway.swaymsg(c.command, why);
    if (c.stopped) {
        seeker.signal(SIGCONT);
    }
    ASSERT_TRUE(answer.has_value()) << why;
    ASSERT_NE(answer->find("\"success\": true"), std::string::npos) << "sway did not close it: " << *answer;
    expect_clean_exit(seeker.wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekerOnSwayClosed,
    ::testing::Values(CloseCase{"the focused window, while it runs", {"kill"}, false},
                      CloseCase{"by its app_id, while it is stopped", {"[app_id=\"seeker\"] kill"}, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) {
        return info.param.stopped ? std::string("WhileStopped") : std::string("WhileItRuns");
    });

// Closes the program through sway: status 0, and nothing printed but
// libwayland's log, which goes to `log` where one is given.
void close_logged(const Sway& sway, Process& seeker, std::string* log = nullptr)
{
    std::string why;
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] kill"}, why).has_value()) << why;
    const ProcessResult r = seeker.wait(kHang);
    ASSERT_FALSE(r.timed_out) << "the program did not end";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(is_protocol_line(line)) << "the program printed: " << line;
    }
    if (log != nullptr) {
        *log = r.err;
    }
}

// Where the compositor offers xdg-decoration, the window asks it for
// server-side decorations (set_mode(2), before its first buffer, as the
// protocol wants) and sway draws its title bar and border; where the client
// draws them or asks for none, sway's tree says "csd". And what sway shows:
// the title, the desktop entry's id as app_id, and one size, 640x480, which
// sway floats, as it floats every window that cannot be resized.
TEST(SeekerOnSwayItsToplevel, AsksForServerSideDecorationsAndIsFloatedAtOneSize)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandToplevel);
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.error();
    EnvChanges env = sway.client_environment();
    env[kClientLog] = kClientLogValue;  // libwayland logs every request and event to stderr
    Process seeker(seeker_command(), env);
    std::string why;
    const std::optional<SwayWindow> window = sway.wait_for_window(seeker, kHang, why);
    ASSERT_TRUE(window.has_value()) << why;
    EXPECT_EQ(window->name, "Seeker");
    EXPECT_EQ(window->app_id, "seeker") << "not the desktop entry's id (seeker.desktop)";
    EXPECT_EQ(window->type, "floating_con") << "sway tiles it: it can be resized";
    EXPECT_EQ(window->width, 640);
    EXPECT_EQ(window->height, 480);
    EXPECT_EQ(window->border, "normal") << "sway does not decorate it (\"csd\": the client decorates it, or asked "
                                           "for no server-side decorations)";

    std::string err;
    ASSERT_NO_FATAL_FAILURE(close_logged(sway, seeker, &err));

    // The decoration object made for the toplevel, its set_mode requests, and
    // the first buffer attached: the mode is asked for before it.
    // libwayland writes an object as interface@id, and from 1.22 on as interface#id.
    const std::regex made(R"(-> zxdg_decoration_manager_v1[@#]\d+\.get_toplevel_decoration\(new id )"
                          R"(zxdg_toplevel_decoration_v1[@#](\d+), xdg_toplevel[@#]\d+\))");
    const std::regex set_mode(R"(-> zxdg_toplevel_decoration_v1[@#](\d+)\.set_mode\((\d+)\))");
    const std::regex attach(R"(-> wl_surface[@#]\d+\.attach\(wl_buffer[@#])");
    std::string decoration;
    std::vector<std::string> modes_before_attach;
    bool attached = false;
    std::istringstream log(err);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, made)) {
            decoration = m[1];
        } else if (std::regex_search(line, m, set_mode) && m[1] == decoration && !attached) {
            modes_before_attach.push_back(m[2]);
        } else if (std::regex_search(line, attach)) {
            attached = true;
        }
    }
    ASSERT_FALSE(decoration.empty()) << "no xdg-decoration object was asked for the toplevel";
    EXPECT_EQ(modes_before_attach, std::vector<std::string>{"2"})
        << "not exactly one set_mode(2) (server side) before the first buffer";
}

// --- What the program sends for its frames, from its own protocol log ---

// A frame's push: the buffer attached, as the program made it.
const std::regex kAttach(R"(-> wl_surface[@#]\d+\.attach\(wl_buffer[@#](\d+), 0, 0\))");

// What the program's log says of its surface's frames from byte `from` on:
// each buffer attached as "buffer WxH", each set_buffer_scale as "scale N", each
// viewport destination as "destination WxH", each fractional scale the
// compositor preferred as "preferred N/120", each output entered as "enter".
std::vector<std::string> frame_history(const std::string& log, std::size_t from = 0)
{
    const std::regex create_buffer(
        R"(-> wl_shm_pool[@#]\d+\.create_buffer\(new id wl_buffer[@#](\d+), \d+, (\d+), (\d+),)");
    const std::regex buffer_scale(R"(-> wl_surface[@#]\d+\.set_buffer_scale\((-?\d+)\))");
    const std::regex destination(R"(-> wp_viewport[@#]\d+\.set_destination\((-?\d+), (-?\d+)\))");
    const std::regex preferred(R"(wp_fractional_scale_v1[@#]\d+\.preferred_scale\((\d+)\))");
    const std::regex enter(R"(wl_surface[@#]\d+\.enter\(wl_output[@#]\d+\))");
    std::map<std::string, std::string> sizes;
    std::vector<std::string> history;
    std::istringstream in(log);
    std::size_t at = 0;
    std::smatch m;
    for (std::string line; std::getline(in, line); at += line.size() + 1) {
        if (std::regex_search(line, m, create_buffer)) {
            sizes[m[1]] = std::string(m[2]) + "x" + std::string(m[3]);
        }
        if (at < from) {
            continue;
        }
        if (std::regex_search(line, m, kAttach)) {
            history.push_back("buffer " + sizes[m[1]]);
        } else if (std::regex_search(line, m, buffer_scale)) {
            history.push_back("scale " + std::string(m[1]));
        } else if (std::regex_search(line, m, destination)) {
            history.push_back("destination " + std::string(m[1]) + "x" + std::string(m[2]));
        } else if (std::regex_search(line, m, preferred)) {
            history.push_back("preferred " + std::string(m[1]) + "/120");
        } else if (std::regex_search(line, m, enter)) {
            history.push_back("enter");
        }
    }
    return history;
}

// Waits until sway's tree shows the program's window in a state `wanted`
// accepts, and returns it then; nullopt (a test failure) when it never does.
template <typename Wanted>
std::optional<SwayWindow> wait_for_state(const Sway& sway, Process& seeker, Wanted&& wanted, const char* what)
{
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    std::string why;
    for (;;) {
        const std::optional<SwayWindow> w = sway.window(seeker, why);
        if (w && wanted(*w)) {
            return w;
        }
        if (!seeker.running() || std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "sway's tree never showed the window " << what << (w ? "" : ": " + why);
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// The program started under `sway` with its own protocol log, once sway has
// its window and it has pushed three frames.
std::unique_ptr<Process> start_logged(const Sway& sway)
{
    EnvChanges env = sway.client_environment();
    env[kClientLog] = kClientLogValue;
    auto seeker = std::make_unique<Process>(seeker_command(), env);
    std::string why;
    EXPECT_TRUE(sway.wait_for_window(*seeker, kHang, why).has_value()) << why;
    EXPECT_TRUE(wait_for_lines(*seeker, kAttach, 3, 0, kHang).has_value()) << "no three frames pushed";
    return seeker;
}

// A window the compositor does not show (moved to a workspace that is not
// on screen, as a minimised one is not) is asked for no frames, and the
// program pushes none: over a second hidden, at most the frame in flight as
// it went and one more, where it pushed some 50 while shown. Shown again,
// its frames go on.
TEST(SeekerOnSwayHidden, PushesNoFramesUntilShownAgain)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandBuffers);
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.error();
    const std::unique_ptr<Process> seeker = start_logged(sway);
    ASSERT_FALSE(HasFailure());
    std::string why;
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] move container to workspace hidden"}, why).has_value()) << why;
    ASSERT_TRUE(wait_for_state(
        sway, *seeker, [](const SwayWindow& w) { return !w.visible; }, "hidden"));
    const std::size_t hidden = seeker->error_so_far().size();
    std::this_thread::sleep_for(1s);
    const int pushed = count_lines(seeker->error_so_far(), kAttach, hidden);
    EXPECT_LE(pushed, 2) << "frames pushed over a second while the window was on a workspace not shown: the program "
                            "pushes without waiting for the compositor to ask for a frame";

    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] move container to workspace 1"}, why).has_value()) << why;
    ASSERT_TRUE(wait_for_state(
        sway, *seeker, [](const SwayWindow& w) { return w.visible; }, "shown again"));
    const std::size_t shown_again = seeker->error_so_far().size();
    EXPECT_TRUE(wait_for_lines(*seeker, kAttach, 3, shown_again, kHang).has_value())
        << "the frames did not go on once the window was shown again";
    close_logged(sway, *seeker);
}

// A window across two monitors, mostly on one at 200 % and partly on one at
// 100 % (sway's outputs side by side), is drawn at the greater scale, so it
// is sharp where most of it is: the surface entered the output at 1 last,
// and its buffers stay 1280x960, each canvas pixel 2x2 device pixels of one
// colour on the output at 2 (grim's picture of it). Where sway offers
// fractional scaling (1.10 on), it prefers the scale of the output that
// holds most of the window, 2 again, and the buffers are the same size.
TEST(SeekerOnSwayAcrossTwoOutputs, IsDrawnAtTheGreaterScale)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandScale);
    // No borders: at the origin the window is on the output at 2 alone.
    Sway sway(
        SwaySetup{"output HEADLESS-1 resolution 1280x960 scale 2 position 0 0\n"
                  "output HEADLESS-2 resolution 640x480 scale 1 position 640 0\n"
                  "default_border none\ndefault_floating_border none\n",
                  2});
    ASSERT_TRUE(sway.ok()) << sway.error();
    const std::unique_ptr<Process> seeker = start_logged(sway);
    ASSERT_FALSE(HasFailure());
    std::string why;
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] move absolute position 0 0"}, why).has_value()) << why;
    ASSERT_TRUE(wait_for_state(
        sway, *seeker, [](const SwayWindow& w) { return w.x == 0 && w.y == 0; }, "at 0,0"));
    ASSERT_TRUE(wait_for_lines(*seeker, kAttach, 3, seeker->error_so_far().size(), kHang).has_value())
        << "no frames on the output at 2";
    const std::size_t before = seeker->error_so_far().size();
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] move absolute position 100 0"}, why).has_value()) << why;
    const std::optional<SwayWindow> across = wait_for_state(
        sway, *seeker, [](const SwayWindow& w) { return w.x < 640 && w.x + w.width > 640; }, "across both outputs");
    ASSERT_TRUE(across);
    // Once the surface has entered the output at 1 as well, three frames more.
    const std::regex enter(R"(wl_surface[@#]\d+\.enter\(wl_output[@#]\d+\))");
    const std::optional<std::string> on_both = wait_for_lines(*seeker, enter, 1, before, kHang);
    ASSERT_TRUE(on_both.has_value()) << "the surface never entered the output at 1:"
                                     << shown(frame_history(seeker->error_so_far(), before));
    const std::size_t entered = after_first(*on_both, enter, before);
    ASSERT_TRUE(wait_for_lines(*seeker, kAttach, 3, entered, kHang).has_value()) << "no frames on both outputs";
    const std::string log = seeker->error_so_far();
    const std::vector<std::string> after = frame_history(log, entered);
    for (const std::string& step : after) {
        if (step.rfind("buffer ", 0) == 0) {
            EXPECT_EQ(step, "buffer 1280x960")
                << "a buffer not at the greater scale once on both outputs; its surface was "
                   "given, from then on:"
                << shown(after) << "; before:" << shown(frame_history(log.substr(0, entered)));
        }
    }
    // The part of the window on the output at 2: every block of 2x2 device pixels one colour.
    const Screenshot shot = sway.screenshot("HEADLESS-1", why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 960);
    const int columns = 640 - across->x;
    const int rows = std::min(480 - across->y, across->height);
    blocks_of(crop(shot, 2 * across->x, 2 * across->y, 2 * columns, 2 * rows), bgi::PixelScale::whole(2, columns, rows),
              "on-the-output-at-scale-2");
    close_logged(sway, *seeker);
}

// At a fractional scale, where sway offers it (wp_fractional_scale_v1 and
// wp_viewporter; sway 1.10, Debian 13, on), the window's buffers are the
// device pixels it covers, round(640 s) x round(480 s), at buffer scale 1,
// and its viewport makes them 640x480 in the layout: at 150 % 960x720, at
// 200/120 (about 167 %) 1067x800, rounded, not cut to 1066. In grim's
// picture of the output each canvas pixel is then a block of one colour
// (blocks of 1 and 2 device pixels at 150 %), the blocks together a frame
// of the raster core.
struct FractionalCase {
    const char* name;
    const char* scale;  // sway's output scale
    int scale_120;      // the same in 120ths, as wp_fractional_scale_v1 sends it
    int width;          // the buffers
    int height;
    friend void PrintTo(const FractionalCase& c, std::ostream* os) { *os << c.name; }
};

class SeekerOnSwayAtAFractionalScale : public ::testing::TestWithParam<FractionalCase> {};

TEST_P(SeekerOnSwayAtAFractionalScale, ItsBuffersAreTheDevicePixelsShownThroughA640x480Viewport)
{
    const FractionalCase& c = GetParam();
    // The output large enough for the window at the origin; no borders, so
    // the window's pixels start at the output's first device pixel.
    Sway sway(SwaySetup{"output HEADLESS-1 resolution 2400x1800 scale " + std::string(c.scale) +
                        "\ndefault_border none\ndefault_floating_border none\n"});
    ASSERT_TRUE(sway.ok()) << sway.error();
    std::string why;
    const std::set<std::string> globals = sway.globals(why);
    ASSERT_TRUE(why.empty()) << why;
    SEEKER_SKIP_UNLESS(native_only::kWaylandScale,
                       Need{globals.count("wp_fractional_scale_manager_v1") != 0 && globals.count("wp_viewporter") != 0,
                            "this sway offers no fractional scale (wp_fractional_scale_manager_v1 and "
                            "wp_viewporter): sway 1.10 (Debian 13) on does"});
    const std::unique_ptr<Process> seeker = start_logged(sway);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] move absolute position 0 0"}, why).has_value()) << why;
    const std::optional<SwayWindow> placed = wait_for_state(
        sway, *seeker, [](const SwayWindow& w) { return w.x == 0 && w.y == 0; }, "at the origin");
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->width, 640) << "the window's size in the layout";
    EXPECT_EQ(placed->height, 480) << "the window's size in the layout";

    const std::string preferred = "preferred " + std::to_string(c.scale_120) + "/120";
    const std::regex preferred_line("preferred_scale\\(" + std::to_string(c.scale_120) + "\\)");
    const std::optional<std::string> told = wait_for_lines(*seeker, preferred_line, 1, 0, kHang);
    ASSERT_TRUE(told.has_value()) << "sway never preferred " << c.scale_120
                                  << "/120:" << shown(frame_history(seeker->error_so_far()));
    const std::size_t since = after_first(*told, preferred_line, 0);
    ASSERT_TRUE(wait_for_lines(*seeker, kAttach, 3, since, kHang).has_value()) << "no frames at the scale";
    const std::string log = seeker->error_so_far();
    const std::vector<std::string> history = frame_history(log);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(last_step(history, "destination"), "destination 640x480") << "its surface was given:" << shown(history);
    const std::string scale = last_step(history, "scale");
    EXPECT_TRUE(scale.empty() || scale == "scale 1") << "its surface was given:" << shown(history);
    for (const std::string& step : frame_history(log, since)) {
        if (step.rfind("buffer ", 0) == 0) {
            EXPECT_EQ(step, "buffer " + size) << "its surface was given:" << shown(history);
        }
    }

    const Screenshot shot = sway.screenshot("HEADLESS-1", why);
    ASSERT_TRUE(why.empty()) << why;
    const Screenshot canvas =
        blocks_of(crop(shot, 0, 0, c.width, c.height), bgi::PixelScale::across(c.width, c.height), "output");
    if (!canvas.rgb.empty()) {
        EXPECT_GE(shown_frame(canvas, "read-by-blocks"), 0);
    }
    close_logged(sway, *seeker);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekerOnSwayAtAFractionalScale,
                         ::testing::Values(FractionalCase{"At150Percent", "1.5", 180, 960, 720},
                                           FractionalCase{"AtAbout167Percent", "1.666667", 200, 1067, 800}),
                         [](const ::testing::TestParamInfo<FractionalCase>& info) {
                             return std::string(info.param.name);
                         });

// The moment a line of libwayland's log was written, in microseconds, from
// its stamp: "[1234567.890]", milliseconds of a 32-bit microsecond clock
// (to 1.23), or "[06:50:11.294704]", the time of day (1.24 on); nullopt
// where there is none. Only differences mean anything, modulo `kWrap`.
constexpr std::int64_t kWrap32 = std::int64_t{1} << 32;
constexpr std::int64_t kWrapDay = std::int64_t{86400} * 1000000;

std::optional<std::int64_t> stamp_us(const std::string& line, std::int64_t& wrap)
{
    static const std::regex counter(R"(^\[\s*(\d+)\.(\d{3})\])");
    static const std::regex clock(R"(^\[(\d\d):(\d\d):(\d\d)\.(\d{6})\])");
    std::smatch m;
    if (std::regex_search(line, m, clock)) {
        wrap = kWrapDay;
        return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000000 + std::stoll(m[4]);
    }
    if (std::regex_search(line, m, counter)) {
        wrap = kWrap32;
        return std::stoll(m[1]) * 1000 + std::stoll(m[2]);
    }
    return std::nullopt;
}

// On an output at 20 Hz the compositor asks for a frame (the done of a frame
// callback) every 50 ms, and the program draws one every 20 ms: each time it
// asks, a frame is waiting, and the program sends it then, not at the end of
// the 20 ms wait it is in, which would put every frame on screen a wait
// late. Judged from sway's own protocol log, on one clock: from each done
// sent to the buffer attached next. Sent at once, that is the time the
// program takes to wake and the compositor to read its request, well under
// a millisecond on a quiet machine. Sent at the end of its wait, it is g
// after a callback and then g + 10 or g - 10 ms after the next (the waits
// end 20 ms apart, the callbacks come 50 ms apart), so at least every
// other answer comes 10 ms or more late. Of some 40 callbacks over two
// seconds, at most a quarter may be answered later than 8 ms.
TEST(SeekerOnSwayAt20Hz, SendsTheWaitingFrameAsSoonAsTheCompositorAsksForOne)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandBuffers);
    Sway sway(SwaySetup{"output HEADLESS-1 mode --custom 1280x720@20Hz\n", 1, true});
    ASSERT_TRUE(sway.ok()) << sway.error();
    Process seeker(seeker_command(), sway.client_environment());
    std::string why;
    ASSERT_TRUE(sway.wait_for_window(seeker, kHang, why).has_value()) << why;
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] kill"}, why).has_value()) << why;
    expect_clean_exit(seeker.wait(kHang));

    const std::regex done(R"( -> wl_callback[@#]\d+\.done\()");
    const std::regex attach(R"(wl_surface[@#]\d+\.attach\(wl_buffer)");
    std::vector<std::int64_t> answers;  // microseconds from a done to the next attach
    bool waiting = false;               // a done sent and no attach since
    std::int64_t asked = 0;             // when that done was sent
    std::istringstream log(sway.protocol_log());
    for (std::string line; std::getline(log, line);) {
        std::int64_t wrap = kWrap32;
        const std::optional<std::int64_t> at = stamp_us(line, wrap);
        if (!at) {
            continue;
        }
        if (std::regex_search(line, done)) {
            if (!waiting) {
                waiting = true;
                asked = *at;
            }
        } else if (waiting && std::regex_search(line, attach) && line.find(" -> ") == std::string::npos) {
            answers.push_back(((*at - asked) % wrap + wrap) % wrap);
            waiting = false;
        }
    }
    ASSERT_GE(answers.size(), 20u) << "too few frame callbacks answered over two seconds at 20 Hz";
    std::vector<std::int64_t> sorted = answers;
    std::sort(sorted.begin(), sorted.end());
    std::ostringstream listed;
    for (const std::int64_t us : sorted) {
        listed << " " << (us + 500) / 1000;
    }
    const auto late = std::count_if(answers.begin(), answers.end(), [](std::int64_t us) { return us > 8000; });
    EXPECT_LE(late * 4, static_cast<long>(answers.size()))
        << late << " of " << answers.size() << " frame callbacks were answered more than 8 ms late: a waiting frame "
        << "goes out only at the end of its wait; each answer, in ms:" << listed.str();
}

}  // namespace
}  // namespace seeker_test
