// The real seeker under a Wayland compositor (weston inside a private Xvfb), driven by keys and judged by screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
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

#include "bare_compositor.h"
#include "capabilities.h"
#include "client_log.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "process.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "steps.h"
#include "stopped_display.h"
#include "temporary_folder.h"
#include "trace.h"
#include "weston.h"
#include "weston_log.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// The first screenshot of the output for which `done` holds, taken while
// `seeker` runs; the last one taken when it never does within kHang (or the
// program ends first), and a test failure when one cannot be taken.
template <typename Done>
Screenshot screenshot_when(Weston& weston, Process& seeker, Done&& done)
{
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    std::string why;
    Screenshot shot = weston.screenshot(why);
    while (why.empty() && !done(shot) && seeker.running() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        shot = weston.screenshot(why);
    }
    EXPECT_TRUE(why.empty()) << why;
    return shot;
}

bool not_black(const Screenshot& shot) { return !all_black(shot); }

// The program's first frame on a compositor's output: the first shot that is
// not all black, taken while the program runs. A test failure (and the last
// shot) when the shot cannot be taken, the program ends or nothing is shown.
Screenshot wait_for_first_frame(Weston& weston, Process& seeker)
{
    const Screenshot shot = screenshot_when(weston, seeker, not_black);
    EXPECT_TRUE(seeker.running()) << "the program ended: " << seeker.wait(kHang).err;
    EXPECT_FALSE(all_black(shot)) << "no frame was shown";
    return shot;
}

// Runs the program under `weston` (one that logs its protocol), with `also`
// in its environment, until its first frame is shown, lets it run `linger`
// more, and ends it with Escape: status 0, nothing printed. What it sent is
// then in weston's log.
void run_logged_until_first_frame(Weston& weston, std::chrono::milliseconds linger, const EnvChanges& also = {})
{
    EnvChanges env = weston.client_environment();
    for (const auto& [name, value] : also) {
        env[name] = value;
    }
    Process seeker(seeker_command(), env);
    wait_for_first_frame(weston, seeker);
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::this_thread::sleep_for(linger);
    ASSERT_TRUE(weston.key("Escape"));
    expect_clean_exit(seeker.wait(kHang));
}

// The files mapped into process `pid` whose lines of its maps `pattern`
// finds, each as the pattern's first group, listed " a b" (empty when none
// is); nullopt when the maps cannot be read.
std::optional<std::string> mapped_files(int pid, const std::regex& pattern)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps.is_open()) {
        return std::nullopt;
    }
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        std::smatch m;
        if (std::regex_search(line, m, pattern)) {
            found.insert(m.str(1));
        }
    }
    std::string listed;
    for (const std::string& f : found) {
        listed += " " + f;
    }
    return listed;
}

// A libdecor plugin installed, where the program would load one.
Need a_libdecor_plugin(const std::string& without)
{
    return {!Weston::libdecor_plugin().empty(),
            "no libdecor plugin installed (Debian: libdecor-0-plugin-1-cairo): " + without};
}

// A compositor of its own per test, so nothing one test leaves reaches another.
class SeekerOnWayland : public ::testing::Test {
protected:
    SeekerOnWayland() : SeekerOnWayland(Weston::Setup::one_output) {}
    explicit SeekerOnWayland(Weston::Setup setup) : wayland_(setup) {}

    void SetUp() override { ASSERT_TRUE(wayland_.ok()) << wayland_.error(); }

    void start(const EnvChanges& env) { seeker_ = std::make_unique<Process>(seeker_command(), env); }
    void start() { start(wayland_.client_environment()); }

    // The output once it shows something other than black: the window is open and has drawn a frame.
    Screenshot shoot() { return screenshot_when(wayland_, *seeker_, not_black); }

    // Starts the program with `env`; two screenshots 200 ms apart must show
    // frames of the raster core as `read` finds them (-1 and a failure where
    // none), the second a later one; Escape then ends it cleanly.
    template <typename Read>
    void expect_frames_going_on(Read&& read, const EnvChanges& env)
    {
        start(env);
        const Screenshot first = shoot();
        ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
        ASSERT_FALSE(all_black(first)) << "no frame was shown";
        std::this_thread::sleep_for(200ms);
        const Screenshot second = shoot();
        const long k1 = read(first, "first");
        const long k2 = read(second, "second");
        EXPECT_GT(k2, k1) << "the second screenshot shows frame " << k2 << ", the first frame " << k1;

        ASSERT_TRUE(wayland_.key("Escape"));
        expect_clean_exit(seeker_->wait(kHang));
    }
    template <typename Read>
    void expect_frames_going_on(Read&& read)
    {
        expect_frames_going_on(read, wayland_.client_environment());
    }

    // The program, started, shows a frame of the raster core on the compositor, pixel for pixel.
    void expect_a_frame_on_the_compositor()
    {
        const Screenshot first = shoot();
        ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
        ASSERT_FALSE(all_black(first)) << "no frame was shown on the compositor";
        EXPECT_GE(shown_frame(first, "first"), 0);
    }

    // The program's window on the compositor's X server, ended by Escape pressed in it.
    void escape_in_its_x_window(Process& seeker)
    {
        const unsigned long window = wayland_.x().wait_for_window("Seeker", kHang);
        ASSERT_NE(window, 0u) << "no X window titled \"Seeker\" was shown: " << seeker.wait(kHang).err;
        wayland_.x().focus(window);
        wayland_.x().tap("Escape");
    }

    Weston wayland_;
    std::unique_ptr<Process> seeker_;
};

long frame_at_scale_1(const Screenshot& shot, const std::string& what) { return shown_frame(shot, what); }

TEST_F(SeekerOnWayland, OpensItsWindowAndShowsTheRasterCoresFramesPixelForPixel)
{
    expect_frames_going_on(frame_at_scale_1);
}

TEST_F(SeekerOnWayland, EscapeEndsItWithStatus0AndPrintsNothing)
{
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";  // the animation is running
    ASSERT_TRUE(seeker_->running());
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// An output at scale 2: 640x480 in surface coordinates, 1280x960 device pixels.
class SeekerOnWaylandAtScale2 : public SeekerOnWayland {
protected:
    SeekerOnWaylandAtScale2() : SeekerOnWayland(Weston::Setup::one_output_at_scale_2) {}
};

// The frame a shot of the output at scale 2 shows: read in 2x2 blocks, each
// of one colour, and matched with the raster core's frames as at scale 1.
// -1 and a test failure (the shot saved) when a block is not one colour or
// no frame matches.
long shown_frame_at_scale_2(const Screenshot& shot, const std::string& what, long from = 0)
{
    EXPECT_EQ(shot.width, 1280) << what << ": the output's device pixels";
    EXPECT_EQ(shot.height, 960) << what << ": the output's device pixels";
    const Screenshot canvas = blocks_of(shot, bgi::PixelScale::whole(2), what);
    return canvas.rgb.empty() ? -1 : shown_frame(canvas, what, from);
}

// Each canvas pixel a block of 2x2 device pixels of one colour, the blocks
// together the raster core's frame exactly, and the frames going on. The
// buffers' own scale is the protocol-log test's (SeekerOnWaylandItsOwnBuffers).
TEST_F(SeekerOnWaylandAtScale2, ShowsTheRasterCoresFramesAsUniform2x2Blocks)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandScale);
    expect_frames_going_on(
        [](const Screenshot& shot, const std::string& what) { return shown_frame_at_scale_2(shot, what); });
}

// Frames at scale 2 are drawn by the program into shared memory, four times
// the pixels, with no GPU: no OpenGL, EGL, GBM or Vulkan library is ever
// mapped, as none is at scale 1.
TEST_F(SeekerOnWaylandAtScale2, MapsNoOpenGLEGLGBMOrVulkanLibrary)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandBuffers);
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    const std::optional<std::string> gpu =
        mapped_files(seeker_->pid(), std::regex(R"((/lib(?:GL|EGL|gbm|vulkan)[^/]*\.so[^/]*)$)"));
    ASSERT_TRUE(gpu.has_value()) << "cannot read the program's maps";
    EXPECT_TRUE(gpu->empty()) << "GPU libraries mapped at scale 2:" << *gpu;
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(SeekerOnWaylandAtScale2, EscapeEndsItWithStatus0AndPrintsNothing)
{
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
    ASSERT_TRUE(seeker_->running());
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// Escape already held down as the window takes the keyboard focus counts as
// held: the compositor names the keys that are down when the focus comes.
// Should the press reach the compositor only after the window has the
// focus, it comes as a press, and ends the program as well.
TEST_F(SeekerOnWayland, EscapeHeldAsTheWindowOpensEndsIt)
{
    SEEKER_SKIP_UNLESS(native_only::kKeysHeldAtFocus);
    ASSERT_TRUE(wayland_.key_down("Escape"));
    start();
    const ProcessResult r = seeker_->wait(kHang);
    ASSERT_TRUE(wayland_.key_up("Escape"));
    expect_clean_exit(r);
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

// Covered while the output shows another window's colours: no frame of the
// program's has any pixel but black and white.
bool coloured(const Screenshot& shot)
{
    long n = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const bool grey = shot.rgb[i] == shot.rgb[i + 1] && shot.rgb[i + 1] == shot.rgb[i + 2];
        n += grey && (shot.rgb[i] == 0 || shot.rgb[i] == 255) ? 0 : 1;
    }
    return n > 1000;
}

// Covered by another window and shown again (the kiosk shell shows the
// newest window alone, then the program's again once that one ends), the
// window is repainted whole from the last buffer it attached: that buffer
// holds the whole frame, also what changed in the frames the other buffer
// carried. Until then weston repaints only what each push damages, and its
// screenshots cannot tell a buffer that lacks the rest.
TEST_F(SeekerOnWayland, CoveredAndShownAgainItShowsTheRasterCoresFramesPixelForPixel)
{
    SEEKER_SKIP_UNLESS(
        Need{!std::string(SEEKER_WESTON_SIMPLE_SHM).empty(), "no weston-simple-shm to cover the window with"});
    start();
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    const long before = shown_frame(first, "before");
    ASSERT_GE(before, 0);
    {
        Process other(SEEKER_WESTON_SIMPLE_SHM, {}, wayland_.client_environment());
        ASSERT_TRUE(coloured(screenshot_when(wayland_, *seeker_, coloured)))
            << "weston-simple-shm's window never covered the program's";
        std::this_thread::sleep_for(200ms);  // the program's frames go on meanwhile, in both buffers
        // Here the other window ends (SIGKILL), and weston shows the program's again.
    }
    const Screenshot again =
        screenshot_when(wayland_, *seeker_, [](const Screenshot& shot) { return !coloured(shot); });
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_FALSE(coloured(again)) << "weston never showed the program's window again";
    EXPECT_GT(shown_frame(again, "shown-again", before), before);
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// Nothing but Escape is read: other keys, tapped or held down across
// several polls, leave the program running and its frames advancing, and
// Escape still ends it. On Wayland there is no global key state: the program
// hears the keys the compositor sends its window while it has the focus.
TEST_F(SeekerOnWayland, OtherKeysTappedOrHeldChangeNothing)
{
    // Letters (x is Escape's number as an SDL scancode), digits, editing and
    // function keys, arrows, modifiers.
    static const char* const other_keys[] = {"x",         "q",   "a",       "1",         "space",  "Return",
                                             "BackSpace", "Tab", "grave",   "F1",        "Delete", "Pause",
                                             "Left",      "Up",  "Shift_L", "Control_L", "Alt_L"};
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
    SEEKER_SKIP_UNLESS(native_only::kLostCompositor);
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    wayland_.kill_compositor();
    expect_lost_display(seeker_->wait(kHang));
}

// A compositor that stops answering for a while (held in a debugger, a
// session switched away from) costs the program nothing: while it is stopped
// (three times 1.5 s) no frame callback and no buffer release come, each
// push waits for them on the compositor's socket until its frame's deadline
// and gives way to the next frame, sleeping, and the frames go on once the
// compositor answers. Sleeping, the program takes a few ticks of CPU time
// over the stops; a program that spins while it waits takes most of them,
// and on a loaded machine still far more than the fifth allowed.
TEST_F(SeekerOnWayland, AStoppedCompositorCostsTheProgramNoCPUAndItsFramesGoOnOnceItAnswers)
{
    start();
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    const long before = shown_frame(first, "before");
    ASSERT_GE(before, 0);
    const StoppedCost cost = cost_while_display_stopped(wayland_.compositor_pid(), seeker_->pid(), 3, 1500ms, 300ms);
    ASSERT_EQ(cost.error, "");
    EXPECT_LT(cost.ticks, cost.stopped_ticks / 5)
        << "the program used " << cost.ticks << " ticks of CPU time while the compositor was stopped for "
        << cost.stopped.count() << " ms (" << cost.stopped_ticks
        << " ticks): it spins while it waits for the compositor";

    // The output as the compositor shows it again: another picture than before the stops.
    const Screenshot after =
        screenshot_when(wayland_, *seeker_, [&first](const Screenshot& shot) { return shot.rgb != first.rgb; });
    EXPECT_GT(shown_frame(after, "after", before), before) << "the frames did not go on once the compositor answered";
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// A compositor that stops answering for a while (SIGSTOP) gets no pile of
// frames: the program pushes none the compositor has not asked for (a frame
// callback). Once it answers again the frames go on and Escape ends the
// program. (What the stop costs the program is the test above.)
//
// Requests sent while the compositor was stopped reach its log only once it
// runs again, stamped from then on. Those stamped in the first 100 ms after
// it resumes can be: the frame in flight at the stop and one more, those
// the program makes in the 100 ms (one a 20 ms wait), and one more. A second
// of stop with no bound would add some 50.
TEST(SeekerOnAStoppedCompositor, ItGetsNoPileOfFrames)
{
    Weston wayland(Weston::Setup::one_output, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    Process seeker(seeker_command(), wayland.client_environment());
    const Screenshot first = wait_for_first_frame(wayland, seeker);
    ASSERT_FALSE(HasFailure());
    const long k1 = shown_frame(first, "before-stop");

    wayland.stop_compositor();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(seeker.running()) << "the program ended while the compositor did not answer";
    const auto resumed = std::chrono::system_clock::now();
    wayland.resume_compositor();

    std::this_thread::sleep_for(300ms);  // the compositor has logged what it read at once
    const Screenshot later =
        screenshot_when(wayland, seeker, [&first](const Screenshot& shot) { return shot.rgb != first.rgb; });
    EXPECT_GT(shown_frame(later, "after-stop", k1), k1) << "the frames did not go on once the compositor answered";
    ASSERT_TRUE(wayland.key("Escape"));
    expect_clean_exit(seeker.wait(kHang));

    const std::regex commit(R"(client (\S+)(?: \(PID \d+\))? rq wl_surface@\d+\.attach\(wl_buffer@)");
    std::map<std::string, int> attaches;  // per client, in the first 100 ms after the resume
    std::istringstream log(wayland.protocol_log());
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        const auto when = log_time(line);
        // The log's stamps count whole milliseconds: one is allowed either way.
        if (when && *when + 1ms >= resumed && *when <= resumed + 100ms + 1ms && std::regex_search(line, m, commit)) {
            ++attaches[m[1]];
        }
    }
    for (const auto& entry : attaches) {
        EXPECT_LE(entry.second, 2 + 100 / 20 + 1)
            << "frames attached in the 100 ms after the compositor resumed: they piled up while it was stopped";
    }
}

// Where the program's frame buffers cannot be made (a preloaded library
// makes memfd_create and shm_open refuse its shared memory): the native
// window shows its frames only in shared memory, so one line says so and the
// program exits with status 1 before any window is shown; SDL's own window
// surface shows the same frames instead, and Escape still ends it.
TEST_F(SeekerOnWayland, WithNoSharedMemoryForItsBuffersTheNativeWindowSaysSoAndSDLsSurfaceShowsTheFrames)
{
    SEEKER_SKIP_UNLESS(started_directly());
    EnvChanges env = wayland_.client_environment();
    env["LD_PRELOAD"] = SEEKER_NO_SHARED_MEMORY;
    // An AddressSanitizer build wants its runtime first among preloaded libraries; the shim comes first here.
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
    if (kNative) {
        expect_cannot_open(run(seeker_command(), env, kHang), "no shared memory for its frames");
        std::string why;
        const Screenshot after = wayland_.screenshot(why);
        ASSERT_TRUE(why.empty()) << why;
        EXPECT_TRUE(all_black(after)) << "something was shown on the compositor";
    } else {
        expect_frames_going_on(frame_at_scale_1, env);
    }
}

// With both displays named, the native pair opens its window on the
// compositor, where it gets the desktop's scaling and decorations, and none
// on X11; SDL opens on X11, whichever SDL is underneath.
TEST_F(SeekerOnWayland, WithBothDisplaysSetTheNativeWindowOpensOnWaylandAndSDLsOnX11)
{
    EnvChanges env = wayland_.client_environment();
    env["DISPLAY"] = wayland_.x().name();
    env["SDL_VIDEODRIVER"] = std::nullopt;
    start(env);
    if (kNative) {
        ASSERT_NO_FATAL_FAILURE(expect_a_frame_on_the_compositor());
        // The choice is made once, before the first frame: no X window can come later.
        EXPECT_EQ(wayland_.x().wait_for_window("Seeker", 0ms), 0u) << "an X window titled \"Seeker\" was shown too";
        ASSERT_TRUE(wayland_.key("Escape"));
    } else {
        ASSERT_NO_FATAL_FAILURE(escape_in_its_x_window(*seeker_));
    }
    expect_clean_exit(seeker_->wait(kHang));
}

// WAYLAND_DISPLAY unset, DISPLAY set, the compositor's folder still in
// XDG_RUNTIME_DIR (no wayland-0 there): the program opens on X11.
TEST_F(SeekerOnWayland, WithWaylandDisplayUnsetItOpensOnX11)
{
    Process seeker(seeker_command(), {{"DISPLAY", wayland_.x().name()},
                                      {"WAYLAND_DISPLAY", std::nullopt},
                                      {"XDG_RUNTIME_DIR", wayland_.runtime_dir()},
                                      {"SDL_VIDEODRIVER", std::nullopt}});
    ASSERT_NO_FATAL_FAILURE(escape_in_its_x_window(seeker));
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
    start(env);
    ASSERT_NO_FATAL_FAILURE(expect_a_frame_on_the_compositor());
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// The libraries a Wayland window needs, as the process's maps name them.
std::set<std::string> wayland_libraries_mapped(int pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    EXPECT_TRUE(maps.is_open()) << "cannot read the program's maps";
    const std::regex wayland(R"(/lib(wayland-[a-z]+|xkbcommon|decor-0|ffi)\.so[^/]*$)");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        std::smatch m;
        if (std::regex_search(line, m, wayland)) {
            found.insert(m.str(0));
        }
    }
    return found;
}

// An X11 session (DISPLAY set, a runtime folder with no compositor's socket
// in it): the native pair's window opens on X11, and not one of the Wayland
// window's libraries is mapped into the process, loaded or linked.
TEST_F(SeekerOnWayland, OnX11ItMapsNoneOfTheWaylandLibraries)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 loads its own Wayland libraries to try its drivers";
    }
    Process seeker(seeker_command(), {{"DISPLAY", wayland_.x().name()},
                                      {"WAYLAND_DISPLAY", std::nullopt},
                                      {"XDG_RUNTIME_DIR", wayland_.runtime_dir()},
                                      {"SDL_VIDEODRIVER", std::nullopt}});
    const unsigned long window = wayland_.x().wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no X window titled \"Seeker\" was shown: " << seeker.wait(kHang).err;
    std::string listed;
    for (const std::string& f : wayland_libraries_mapped(seeker.pid())) {
        listed += " " + f;
    }
    EXPECT_TRUE(listed.empty()) << "Wayland libraries mapped on X11:" << listed;
    wayland_.x().focus(window);
    wayland_.x().tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

// One of the Wayland window's libraries cannot be loaded: a file of its
// soname that is not a library comes first in LD_LIBRARY_PATH. A live
// compositor is then one that cannot be used.
class WithAWaylandLibraryUnloadable : public SeekerOnWayland, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        SeekerOnWayland::SetUp();
        if (!kNative) {
            GTEST_SKIP() << "SDL 2 loads its own Wayland libraries, and names none of them when it cannot";
        }
        ASSERT_TRUE(folder_.ok()) << "no temporary folder";
        std::ofstream(folder_.path() + "/" + GetParam()) << "not a library\n";
        env_ = wayland_.client_environment();
        env_["LD_LIBRARY_PATH"] = folder_.path();
        env_["SDL_VIDEODRIVER"] = std::nullopt;
    }
    seeker_test::TemporaryFolder folder_{"unloadable"};
    EnvChanges env_;
};

// With DISPLAY set too, the native pair opens its window on X11 instead.
TEST_P(WithAWaylandLibraryUnloadable, AndDisplaySetItOpensOnX11)
{
    env_["DISPLAY"] = wayland_.x().name();
    Process seeker(seeker_command(), env_);
    const unsigned long window = wayland_.x().wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no X window titled \"Seeker\" was shown: " << seeker.wait(kHang).err;
    wayland_.x().focus(window);
    wayland_.x().tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

// Without DISPLAY, its one line names the library that would not load, status 1.
TEST_P(WithAWaylandLibraryUnloadable, AndNoDisplayItSaysWhichInOneLine)
{
    env_["DISPLAY"] = std::nullopt;
    const ProcessResult r = run(seeker_command(), env_, kHang);
    expect_cannot_open(r, std::string("Wayland cannot be used: ") + folder_.path() + "/" + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Libraries, WithAWaylandLibraryUnloadable,
                         ::testing::Values("libwayland-client.so.0", "libxkbcommon.so.0", "libdecor-0.so.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != '.'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// Neither display named: the compositor's folder is there, but nothing says
// which socket, so the program says so in one line and fails.
struct NoDisplayCase {
    const char* name;
    std::optional<std::string> video_driver;
    const char* reason;  // part of the message
    bool runtime_dir;    // XDG_RUNTIME_DIR set (to the compositor's folder, with no wayland-0 in it)
    friend void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }
};

class WithNoDisplayAtAll : public SeekerOnWayland, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(WithNoDisplayAtAll, OneLineOnStderrAndStatus1)
{
    const NoDisplayCase& c = GetParam();
    EnvChanges env = wayland_.client_environment();
    env["WAYLAND_DISPLAY"] = std::nullopt;
    env["SDL_VIDEODRIVER"] = c.video_driver;
    if (!c.runtime_dir) {
        env["XDG_RUNTIME_DIR"] = std::nullopt;
    }
    const ProcessResult r = run(seeker_command(), env, kHang);
    // The native pair reads no SDL variable: both cases have no display at all.
    expect_cannot_open(r, kNative ? "no display is available" : c.reason);
}

// Without XDG_RUNTIME_DIR (an ssh session, a cron job) libwayland cannot look
// for a compositor's socket, and says so itself on stderr if asked to: the
// program asks it only where it can look, so its own line stays the only one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithNoDisplayAtAll,
    ::testing::Values(NoDisplayCase{"WaylandDriverChosen", "wayland", "SDL_VIDEODRIVER=wayland could not start", true},
                      NoDisplayCase{"NoDriverChosen", std::nullopt, "no display is available", true},
                      NoDisplayCase{"NoRuntimeDirectory", std::nullopt, "no display is available", false}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });
// What the program sends the compositor for its frames, from weston's
// protocol log; each case starts its own compositor, with the outputs it needs.
class SeekerOnWaylandItsOwnBuffers : public ::testing::Test {
protected:
    // Starts a compositor that logs its protocol and the program on it, until its first frame is shown.
    void open(Weston::Setup setup)
    {
        wayland_ = std::make_unique<Weston>(setup, true);
        ASSERT_TRUE(wayland_->ok()) << wayland_->error();
        seeker_ = std::make_unique<Process>(seeker_command(), wayland_->client_environment());
        wait_for_first_frame(*wayland_, *seeker_);
        ASSERT_FALSE(HasFailure());
    }

    // What the program's surface was given so far (surface_history): the
    // client's whose buffers are of the frames' size at scale 1 or 2.
    Steps history() const
    {
        for (auto& entry : surface_history(wayland_->protocol_log())) {
            for (const std::string& step : entry.second) {
                if (step.rfind("640x480", 0) == 0 || step.rfind("1280x960", 0) == 0) {
                    return entry.second;
                }
            }
        }
        return {};
    }

    // Waits for the request that applies a scale, once weston has read it:
    // every screenshot from then on shows the buffers made for it. A fatal
    // failure saying `what` went wrong when the program's history never
    // holds `steps` in order.
    void expect_history_to_reach(const Steps& steps, const char* what)
    {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        Steps seen = history();
        while (!holds(seen, steps) && seeker_->running() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
            seen = history();
        }
        ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
        ASSERT_TRUE(holds(seen, steps)) << what << "; its surface was given:" << shown(seen);
    }

    // Each buffer attached is of the scale last set, and the first after a
    // change is damaged whole: a new buffer holds nothing of the last frame.
    // Where the compositor sends preferred_buffer_scale, the scale last set is the one it last sent.
    void expect_each_buffer_at_the_scale_last_set() const
    {
        const Steps seen = history();
        std::string scale;
        std::string preferred;
        bool changed = false;
        for (const std::string& step : seen) {
            if (step.rfind("scale ", 0) == 0) {
                scale = step;
                changed = true;
            } else if (step.rfind("preferred ", 0) == 0) {
                preferred = step.substr(std::string("preferred ").size());
            } else if (step != "removed") {
                const std::string size = step.substr(0, step.find(' '));
                EXPECT_EQ(size, scale == "scale 2" ? "1280x960" : "640x480")
                    << "a buffer of another size at " << scale << "; its surface was given:" << shown(seen);
                if (changed) {
                    EXPECT_EQ(step, size + " whole") << "the first buffer at " << scale
                                                     << " is not damaged whole; its surface was given:" << shown(seen);
                }
                changed = false;
            }
        }
        if (!preferred.empty()) {
            EXPECT_EQ(scale, "scale " + preferred)
                << "not the scale the compositor last preferred; its surface was given:" << shown(seen);
        }
    }

    std::unique_ptr<Weston> wayland_;
    std::unique_ptr<Process> seeker_;
};

// Two buffers of their own, made once and used in turn, a buffer attached
// again only once the compositor has released it, the window's first
// configure acknowledged before the first buffer, and each push damaging the
// rectangles that changed, not the whole window: the first push shows the
// whole window, and nothing else damages all of it.
void expect_two_buffers_and_changed_rectangles(const BufferUse& seeker)
{
    EXPECT_EQ(seeker.made, 2) << "buffers of the frames' size made over the run";
    EXPECT_GE(seeker.attaches, 20) << "frames pushed in about a second";
    EXPECT_EQ(seeker.attached_while_held, 0) << "buffers attached again before the compositor released them";
    EXPECT_FALSE(seeker.attached_unacked) << "a buffer was attached before the window's configure was acknowledged";
    EXPECT_EQ(seeker.wholly_damaged, 1) << "of " << seeker.attaches << " pushes, these damaged the whole window";
    EXPECT_EQ(seeker.partly_damaged, seeker.attaches - 1)
        << "of " << seeker.attaches << " pushes, only these damaged rectangles smaller than the window";
}

// Its frames come in two wl_shm buffers of its own, made once and used in
// turn, and each push damages the rectangles that changed, not the whole
// window. A buffer is attached again only once the compositor has released
// it, and the window's first configure is acknowledged before its first
// buffer. The native window damages nothing but its own pushes, so after the
// first push (the whole black window) every commit damages less than the
// window. A push is judged by its own requests: the damage requests right
// before its attach. At scale 1 the program sets no buffer scale at all.
TEST_F(SeekerOnWaylandItsOwnBuffers, FramesComeInTwoBuffersWithOnlyTheChangedRectanglesDamaged)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandBuffers);
    Weston wayland(Weston::Setup::one_output, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    run_logged_until_first_frame(wayland, 1s);  // and some 50 frames after it
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<BufferUse> seeker = buffer_use(wayland.protocol_log(), 640, 480);
    ASSERT_TRUE(seeker.has_value());
    expect_two_buffers_and_changed_rectangles(*seeker);
    EXPECT_EQ(seeker->buffer_scales, std::vector<std::string>{}) << "buffer scales set on an output at scale 1";
}

// On an output at scale 2 the same, in buffers of 1280x960 device pixels:
// the buffer scale (2) is set before the first buffer goes, so the compositor
// never scales the frames itself, and each push damages the changed blocks.
TEST_F(SeekerOnWaylandItsOwnBuffers, AtScale2TheyAre1280x960WithTheBufferScaleSetBeforeTheFirst)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandScale);
    Weston wayland(Weston::Setup::one_output_at_scale_2, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    run_logged_until_first_frame(wayland, 1s);
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = wayland.protocol_log();
    const std::optional<BufferUse> seeker = buffer_use(log, 1280, 960);
    ASSERT_TRUE(seeker.has_value()) << "(the buffers are 640x480 when the output's scale is ignored)";
    expect_two_buffers_and_changed_rectangles(*seeker);
    EXPECT_EQ(seeker->scales_before_attach, std::vector<std::string>{"2"})
        << "not exactly one set_buffer_scale(2) before the first 1280x960 buffer";
    EXPECT_EQ(seeker->buffer_scales, std::vector<std::string>{"2"}) << "buffer scales set over the run";
}

// The scale follows the outputs the window is on. Opened where outputs at
// scales 2 and 1 are, the window starts at 2 (so it is sharp wherever it
// lands) and goes to 1 once it is shown on the output at scale 1, which then
// shows the raster core's frames pixel for pixel. When that output goes (a
// monitor unplugged), weston's kiosk shell leaves the window on no output.
// Weston 10 still asks it for frames, and it takes the scale of the outputs
// left: buffer scale 2 with new 1280x960 buffers. Weston 14 asks for none, so
// the program pushes nothing more there and the change cannot be seen. Escape
// still ends it. Each buffer attached is of the scale last set (or, where the
// compositor sends preferred_buffer_scale, of the one it last sent), and the
// first after each change is damaged whole. (Weston keeps the output's pixels
// outside the damage, so a partly drawn new buffer would not show in its
// screenshots: the damage is what tells.)
TEST_F(SeekerOnWaylandItsOwnBuffers, ItsScaleFollowsTheOutputItIsOn)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandScale);
    ASSERT_NO_FATAL_FAILURE(open(Weston::Setup::two_outputs_at_scales_2_and_1));
    ASSERT_NO_FATAL_FAILURE(expect_history_to_reach({"scale 2", "1280x960 whole", "scale 1", "640x480 whole"},
                                                    "not buffer scale 2, then 1 once it was shown on the output at "
                                                    "scale 1, the first buffer at each damaged whole"));
    // The shot holds both outputs in device pixels, X1's 1280x960 then X2's
    // 640x480 at its top right: the window there, pixel for pixel.
    std::string why;
    const Screenshot both = wayland_->screenshot(why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(both.width, 1920);
    ASSERT_EQ(both.height, 960);
    EXPECT_GE(shown_frame(crop(both, 1280, 0, 640, 480), "on-the-output-at-scale-1"), 0);

    ASSERT_TRUE(wayland_->remove_output_at_scale_1());
    if (Weston::major_version() <= 10) {
        ASSERT_NO_FATAL_FAILURE(expect_history_to_reach(
            {"scale 2", "1280x960 whole", "scale 1", "640x480 whole", "removed", "scale 2", "1280x960 whole"},
            "no buffer scale 2 and whole 1280x960 buffer after the output at scale 1 went"));
    }
    ASSERT_TRUE(wayland_->key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
    expect_each_buffer_at_the_scale_last_set();
}

// The title, the desktop entry's id as its app_id (seeker.desktop, whose icon
// the compositor shows), and one size, 640x480, as both its least and its
// greatest, so it cannot be resized or maximised: the toplevel's last
// requests in weston's log.
void expect_titled_seeker_at_one_size(const std::string& protocol_log)
{
    std::map<std::string, std::string> last = toplevel_requests(protocol_log);
    EXPECT_EQ(last["title"], "Seeker");
    EXPECT_EQ(last["app_id"], "seeker") << "not the desktop entry's id (seeker.desktop)";
    EXPECT_EQ(last["min_size"], "640, 480");
    EXPECT_EQ(last["max_size"], "640, 480");
}

// What the desktop shows of the window, from the requests in weston's log.
TEST(SeekerOnWaylandItsToplevel, IsTitledSeekerWithTheDesktopEntrysIdAndOneSize)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandToplevel);
    Weston wayland(Weston::Setup::one_output, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    run_logged_until_first_frame(wayland, 0ms);
    ASSERT_FALSE(HasFatalFailure());
    expect_titled_seeker_at_one_size(wayland.protocol_log());
}

// What the program sends before its first frames on the kiosk shell, from
// weston's log: one registry, each output bound once, two round trips (the
// globals bound in the first, what they send as they are bound, the outputs'
// scales above all, in the second), and the first frame drawn right after
// the black window, before any frame callback comes: the compositor's first
// repaint shows it. Frames after it wait for the callback of the one before
// (the stopped-compositor test).
TEST(SeekerOnWaylandItsStart, OneRegistryTwoRoundTripsAndItsFirstFrameRightAfterTheBlackWindow)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandStart);
    Weston wayland(Weston::Setup::one_output, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    run_logged_until_first_frame(wayland, 300ms);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> lines = lines_of_seeker(wayland.protocol_log());
    ASSERT_FALSE(lines.empty()) << "no client gave a toplevel the app_id \"seeker\"";
    const Start start = start_of(lines);
    EXPECT_EQ(start.registries, 1) << "wl_registry objects made";
    ASSERT_EQ(start.output_binds.size(), 1u) << "outputs bound";
    for (const auto& [name, binds] : start.output_binds) {
        EXPECT_EQ(binds, 1) << "times the output (global " << name << ") was bound";
    }
    EXPECT_LE(start.round_trips_before_first_frame, 2) << "round trips (wl_display.sync) before the first buffer";
    ASSERT_GE(start.attaches, 2) << "buffers attached";
    EXPECT_EQ(start.frame_callbacks_done_before_second, 0)
        << "the first frame drawn waited for a frame callback after the black window";
}

// On a shell that shows the window fullscreen (weston's kiosk shell, its
// first configure says so) libdecor's plugins draw nothing, so none is
// loaded: no plugin, cairo or pango in the process's maps, where a plugin is installed.
TEST(SeekerOnWaylandItsStart, OnAShellThatShowsItFullscreenNoDecorationPluginIsLoaded)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandToplevel, a_libdecor_plugin("none could be loaded"));
    Weston wayland(Weston::Setup::one_output);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    Process seeker(seeker_command(), wayland.client_environment());
    wait_for_first_frame(wayland, seeker);
    ASSERT_FALSE(HasFailure());
    std::this_thread::sleep_for(300ms);  // where it starts libdecor after its first frame, it has by now
    const std::optional<std::string> decoration = mapped_files(
        seeker.pid(), std::regex(R"(/(libdecor/plugins-1/[^/]*|libcairo[^/]*\.so[^/]*|libpango[^/]*\.so[^/]*)$)"));
    ASSERT_TRUE(decoration.has_value()) << "cannot read the program's maps";
    EXPECT_TRUE(decoration->empty()) << "decoration libraries mapped for a fullscreen window:" << *decoration;
    ASSERT_TRUE(wayland.key("Escape"));
    expect_clean_exit(seeker.wait(kHang));
}

// Where the shell shows the window windowed and leaves its decorations to it
// (weston's desktop shell, as GNOME does), libdecor's plugin draws them, and
// from the first frame on: its title bar, a subsurface of the window, has its
// buffer before the window's first, and the window geometry holds it, so
// the window is never seen without decorations, nor moved when they come.
// No toplevel is let go of once a frame is shown (a window mapped again).
TEST(SeekerOnWestonsDesktopShell, ItIsDecoratedByLibdecorFromItsFirstFrame)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandToplevel, a_libdecor_plugin("nothing draws decorations"));
    Weston wayland(Weston::Setup::desktop_shell, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    Process seeker(seeker_command(), wayland.client_environment());
    // The panel is no frame of the program's: its window is there once it has
    // the keyboard, after its first frames.
    const std::regex focused(R"(^ev wl_keyboard@\d+\.enter\()");
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    std::vector<std::string> lines;
    const auto has_focus = [&lines, &focused] {
        return std::any_of(lines.begin(), lines.end(),
                           [&focused](const std::string& line) { return std::regex_search(line, focused); });
    };
    while (!has_focus() && seeker.running() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        lines = lines_of_seeker(wayland.protocol_log());
    }
    ASSERT_TRUE(seeker.running()) << "the program ended: " << seeker.wait(kHang).err;
    ASSERT_TRUE(has_focus()) << "the program's window never had the keyboard";
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(wayland.key("Escape"));
    expect_clean_exit(seeker.wait(kHang));

    const Start start = start_of(lines_of_seeker(wayland.protocol_log()));
    ASSERT_GE(start.attaches, 2) << "buffers attached";
    EXPECT_TRUE(start.decorated_before_first)
        << "no subsurface of the window had a buffer before its first frame: no decorations, or later ones";
    EXPECT_TRUE(start.geometry_with_title_bar)
        << "no window geometry with a title bar above the 640x480 content before the first frame";
    EXPECT_EQ(start.toplevels_destroyed_after_first, 0) << "toplevels let go of after the first frame";
}
// Where no libdecor plugin is installed (LIBDECOR_PLUGIN_DIR set but empty:
// no folder to look in), weston, which offers no xdg-decoration, gets the
// program's own xdg-shell toplevel, undecorated: each configure acknowledged
// before the first buffer (weston ends a client that attaches one before),
// the title, the desktop entry's id and one size, and the frames shown as
// through libdecor. libdecor's plugin draws its title bar in subsurfaces: none is asked for.
TEST(SeekerOnWaylandWithoutALibdecorPlugin, ItsOwnToplevelIsConfiguredLimitedToOneSizeAndShown)
{
    SEEKER_SKIP_UNLESS(native_only::kWaylandToplevel);
    Weston wayland(Weston::Setup::one_output, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    EnvChanges env = wayland.client_environment();
    env["LIBDECOR_PLUGIN_DIR"] = "";
    Process seeker(seeker_command(), env);
    const Screenshot first = wait_for_first_frame(wayland, seeker);
    ASSERT_FALSE(HasFailure());
    const long k1 = shown_frame(first, "first");
    std::this_thread::sleep_for(1s);  // some 50 frames
    std::string why;
    const long k2 = shown_frame(wayland.screenshot(why), "second", std::max(k1, 0L));
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_GT(k2, k1) << "the frames did not go on";
    ASSERT_TRUE(wayland.key("Escape"));
    expect_clean_exit(seeker.wait(kHang));

    const std::string log = wayland.protocol_log();
    expect_titled_seeker_at_one_size(log);
    const std::optional<BufferUse> use = buffer_use(log, 640, 480);
    ASSERT_TRUE(use.has_value());
    EXPECT_TRUE(use->acked) << "no configure was acknowledged";
    EXPECT_FALSE(use->attached_unacked) << "a buffer was attached before the window's configure was acknowledged";
    EXPECT_GE(use->attaches, 20) << "frames pushed in about a second";
    const std::regex subsurface(R"(client \S+(?: \(PID \d+\))? rq wl_subcompositor@\d+\.get_subsurface\()");
    EXPECT_FALSE(std::regex_search(log, subsurface)) << "subsurfaces were made: libdecor decorated the window";
}

// A layout with Escape moved to another key (the xkb option caps:swapescape:
// Escape at Caps Lock's place, Caps Lock at Escape's): the key the layout
// calls Escape ends the program, and the Escape key itself, Caps Lock now,
// does not. Keys are read through the compositor's keymap, not by their
// codes. The program's own protocol log shows each key reach it: the Escape
// key's press and release handled, and frames pushed after them (so polls
// came after), before the program is judged still running.
class SeekerOnWaylandWithEscapeOnCapsLock : public SeekerOnWayland {
protected:
    SeekerOnWaylandWithEscapeOnCapsLock() : SeekerOnWayland(Weston::Setup::one_output_escape_on_caps_lock) {}
    explicit SeekerOnWaylandWithEscapeOnCapsLock(Weston::Setup setup) : SeekerOnWayland(setup) {}

    // Starts the program with its protocol log on stderr, and waits for its first frame.
    void start_logged()
    {
        EnvChanges env = wayland_.client_environment();
        env[kClientLog] = kClientLogValue;
        seeker_ = std::make_unique<Process>(seeker_command(), env);
        ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
        ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    }

    // Under the swapped layout: the Escape key, tapped and held, leaves the
    // program running and pushing frames; the key at Caps Lock's place ends
    // it with status 0, printing nothing but its protocol log.
    void expect_only_the_layouts_escape_ends_it();
};

TEST_F(SeekerOnWaylandWithEscapeOnCapsLock, TheLayoutsEscapeEndsItAndTheEscapeKeyDoesNot)
{
    SEEKER_SKIP_UNLESS(native_only::kEscapeByLayout);
    ASSERT_NO_FATAL_FAILURE(start_logged());
    expect_only_the_layouts_escape_ends_it();
}

// Started under the first layout, where the Escape key is Escape, then
// swapped while the program runs: weston sends its clients the new keymap,
// and the program reads the keys through it from then on. Its protocol log
// shows the new keymap reach it before any key is pressed.
class SeekerOnWaylandWhoseLayoutChanges : public SeekerOnWaylandWithEscapeOnCapsLock {
protected:
    SeekerOnWaylandWhoseLayoutChanges() : SeekerOnWaylandWithEscapeOnCapsLock(Weston::Setup::one_output) {}
};

TEST_F(SeekerOnWaylandWhoseLayoutChanges, TakesTheNewKeymapAndGoesByIt)
{
    SEEKER_SKIP_UNLESS(native_only::kEscapeByLayout);
    ASSERT_NO_FATAL_FAILURE(start_logged());
    const std::regex keymap(R"(wl_keyboard[@#]\d+\.keymap\()");
    ASSERT_TRUE(wait_for_lines(*seeker_, keymap, 1, 0, kHang).has_value()) << "no keymap reached the program";
    const std::size_t from = seeker_->error_so_far().size();
    ASSERT_TRUE(wayland_.swap_escape_and_caps_lock());
    ASSERT_TRUE(wait_for_lines(*seeker_, keymap, 1, from, kHang).has_value())
        << "weston sent no new keymap as the layout changed";
    expect_only_the_layouts_escape_ends_it();
}

void SeekerOnWaylandWithEscapeOnCapsLock::expect_only_the_layouts_escape_ends_it()
{
    // evdev's codes: 1 the Escape key, 58 Caps Lock's.
    const std::regex escape_key_up(R"(wl_keyboard[@#]\d+\.key\(\d+, \d+, 1, 0\))");
    const std::regex attach(R"(-> wl_surface[@#]\d+\.attach\(wl_buffer)");
    for (const char* how : {"tapped", "held"}) {
        SCOPED_TRACE(std::string("the Escape key ") + how);
        const std::size_t from = seeker_->error_so_far().size();
        if (std::string(how) == "tapped") {
            ASSERT_TRUE(wayland_.key("Escape"));
        } else {
            ASSERT_TRUE(wayland_.key_down("Escape"));
            std::this_thread::sleep_for(100ms);  // five polls with it down
            ASSERT_TRUE(wayland_.key_up("Escape"));
        }
        const std::optional<std::string> up = wait_for_lines(*seeker_, escape_key_up, 1, from, kHang);
        ASSERT_TRUE(up.has_value()) << "the Escape key's release (code 1) never reached the program, or it ended "
                                       "on the press: it took the Escape key, Caps Lock in this layout, for Escape";
        const std::size_t released = after_first(*up, escape_key_up, from);
        ASSERT_TRUE(wait_for_lines(*seeker_, attach, 3, released, kHang).has_value())
            << "the program ended after the Escape key, Caps Lock in this layout: it took it for Escape";
        ASSERT_TRUE(seeker_->running());
    }
    ASSERT_TRUE(wayland_.key("Caps_Lock"));  // the key at Caps Lock's place: Escape in this layout
    const ProcessResult r = seeker_->wait(kHang);
    ASSERT_FALSE(r.timed_out) << "the program did not end: the layout's Escape (code 58) was not taken for Escape";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    const std::regex caps_place_down(R"(wl_keyboard[@#]\d+\.key\(\d+, \d+, 58, 1\))");
    EXPECT_EQ(count_lines(r.err, caps_place_down), 1) << "not one press of the key at Caps Lock's place";
    std::istringstream log(r.err);
    for (std::string line; std::getline(log, line);) {
        ASSERT_TRUE(is_protocol_line(line)) << "the program printed: " << line;
    }
}

// A compositor that a window cannot be shown on, or ended from: one line
// names what it lacks, status 1, and never a crash (SDL 2's wayland driver
// dies with SIGSEGV on a compositor without a seat), with the wayland driver
// named or found by SDL itself.
struct LackingCase {
    const char* name;
    Weston::Setup setup;
    const char* reason;  // part of the message
    friend void PrintTo(const LackingCase& c, std::ostream* os) { *os << c.name; }
};

class OnACompositorThatLacks : public ::testing::TestWithParam<LackingCase> {};

TEST_P(OnACompositorThatLacks, ItSaysWhatInOneLineAndExitsWithStatus1)
{
    const LackingCase& c = GetParam();
    SEEKER_SKIP_UNLESS(native_only::kCompositorShortfalls);
    Weston wayland(c.setup);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    for (const std::optional<std::string>& driver :
         {std::optional<std::string>("wayland"), std::optional<std::string>()}) {
        SCOPED_TRACE(driver ? "SDL_VIDEODRIVER=wayland" : "SDL_VIDEODRIVER unset");
        EnvChanges env = wayland.client_environment();
        env["SDL_VIDEODRIVER"] = driver;
        expect_cannot_open(run(seeker_command(), env, kHang), c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnACompositorThatLacks,
                         ::testing::Values(LackingCase{"HeadlessBackendHasNoSeat", Weston::Setup::headless,
                                                       "at WAYLAND_DISPLAY=seeker-test-wayland has no seat"},
                                           LackingCase{"NoOutputAtAll", Weston::Setup::no_output,
                                                       "at WAYLAND_DISPLAY=seeker-test-wayland has no screen"}),
                         [](const ::testing::TestParamInfo<LackingCase>& info) {
                             return std::string(info.param.name);
                         });

// A compositor with surfaces, shared memory, a seat and an output but no
// xdg-shell (one made for a single full-screen client, or a kiosk's own)
// cannot show a desktop window: one line says so, status 1, never a crash
// through the shell that is not there.
TEST(OnACompositorWithoutXdgShell, ItSaysSoInOneLineAndExitsWithStatus1)
{
    SEEKER_SKIP_UNLESS(native_only::kCompositorShortfalls);
    BareCompositor compositor;
    ASSERT_TRUE(compositor.ok()) << compositor.error();
    // With libdecor's plugin, and without one: the window would be libdecor's, or the program's own toplevel.
    for (const std::optional<std::string>& plugins : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(plugins ? "LIBDECOR_PLUGIN_DIR empty" : "LIBDECOR_PLUGIN_DIR unset");
        EnvChanges env = compositor.client_environment();
        env["LIBDECOR_PLUGIN_DIR"] = plugins;
        expect_cannot_open(run(seeker_command(), env, kHang),
                           "at WAYLAND_DISPLAY=seeker-test-bare has no desktop windows (no xdg_wm_base of xdg-shell)");
    }
}

}  // namespace
}  // namespace seeker_test
