// The real seeker under a Wayland compositor (weston inside a private Xvfb), driven by keys and judged by screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bare_compositor.h"
#include "client_log.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "png.h"
#include "process.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "stopped_display.h"
#include "trace.h"
#include "weston.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;

// Which backend the program under test has: the native pair (our own Wayland
// and X11 windows) or SDL2. They choose their display differently.
constexpr bool kNative = std::string_view(SEEKER_WINDOW_BACKEND) == "native";

// A compositor of its own per test, so nothing one test leaves reaches another.
class SeekerOnWayland : public ::testing::Test {
protected:
    SeekerOnWayland() : SeekerOnWayland(Weston::Setup::one_output) {}
    explicit SeekerOnWayland(Weston::Setup setup) : wayland_(setup) {}

    void SetUp() override { ASSERT_TRUE(wayland_.ok()) << wayland_.error(); }

    void start() { seeker_ = std::make_unique<Process>(seeker_command(), wayland_.client_environment()); }

    // The output once it shows something other than black: the window is open and has drawn a frame.
    Screenshot shoot()
    {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        for (;;) {
            std::string why;
            Screenshot shot = wayland_.screenshot(why);
            EXPECT_TRUE(why.empty()) << why;
            if (!why.empty() || !all_black(shot) || !seeker_->running() || std::chrono::steady_clock::now() > give_up) {
                return shot;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // Starts the program; two screenshots 200 ms apart must show frames of the
    // raster core as `read` finds them (-1 and a failure where none), the
    // second a later one; Escape then ends it cleanly.
    template <typename Read>
    void expect_frames_going_on(Read&& read)
    {
        start();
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

    Weston wayland_;
    std::unique_ptr<Process> seeker_;
};

// The program's first frame on a compositor's output: the first shot that is
// not all black, taken while the program runs. A test failure (and the last
// shot) when the shot cannot be taken, the program ends or nothing is shown.
Screenshot wait_for_first_frame(Weston& weston, Process& seeker)
{
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    std::string why;
    Screenshot shot;
    while (all_black(shot = weston.screenshot(why)) && why.empty() && seeker.running() &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(why.empty()) << why;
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

TEST_F(SeekerOnWayland, OpensItsWindowAndShowsTheRasterCoresFramesPixelForPixel)
{
    expect_frames_going_on([](const Screenshot& shot, const std::string& what) { return shown_frame(shot, what); });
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
    std::string fault;
    const Screenshot canvas = read_blocks(shot, bgi::PixelScale::whole(2), fault);
    if (!fault.empty()) {
        const std::string actual = output_path(what + "-actual");
        write_png(actual, shot.width, shot.height, shot.rgb);
        ADD_FAILURE() << what << ": " << fault << "\n  actual: " << actual;
        return -1;
    }
    return shown_frame(canvas, what, from);
}

// Each canvas pixel a block of 2x2 device pixels of one colour, the blocks
// together the raster core's frame exactly, and the frames going on. The
// buffers' own scale is the protocol-log test's (SeekerOnWaylandItsOwnBuffers).
TEST_F(SeekerOnWaylandAtScale2, ShowsTheRasterCoresFramesAsUniform2x2Blocks)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 on Wayland draws at scale 1 and lets the compositor scale its window";
    }
    expect_frames_going_on(
        [](const Screenshot& shot, const std::string& what) { return shown_frame_at_scale_2(shot, what); });
}

// Frames at scale 2 are drawn by the program into shared memory, four times
// the pixels, with no GPU: no OpenGL, EGL, GBM or Vulkan library is ever
// mapped, as none is at scale 1.
TEST_F(SeekerOnWaylandAtScale2, MapsNoOpenGLEGLGBMOrVulkanLibrary)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2's window surface on Wayland is its OpenGL ES renderer";
    }
    start();
    ASSERT_FALSE(all_black(shoot())) << "no frame was shown";
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    std::ifstream maps("/proc/" + std::to_string(seeker_->pid()) + "/maps");
    ASSERT_TRUE(maps.is_open()) << "cannot read the program's maps";
    const std::regex gpu(R"(/lib(GL|EGL|gbm|vulkan)[^/]*\.so[^/]*$)");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        std::smatch m;
        if (std::regex_search(line, m, gpu)) {
            found.insert(m.str(0));
        }
    }
    std::string listed;
    for (const std::string& f : found) {
        listed += " " + f;
    }
    EXPECT_TRUE(found.empty()) << "GPU libraries mapped at scale 2:" << listed;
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 takes no key state from the keyboard's enter event";
    }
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

// Covered by another window and shown again (the kiosk shell shows the
// newest window alone, then the program's again once that one ends), the
// window is repainted whole from the last buffer it attached: that buffer
// holds the whole frame, also what changed in the frames the other buffer
// carried. Until then weston repaints only what each push damages, and its
// screenshots cannot tell a buffer that lacks the rest.
TEST_F(SeekerOnWayland, CoveredAndShownAgainItShowsTheRasterCoresFramesPixelForPixel)
{
    if (std::string(SEEKER_WESTON_SIMPLE_SHM).empty()) {
        GTEST_SKIP() << "no weston-simple-shm to cover the window with";
    }
    start();
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    const long before = shown_frame(first, "before");
    ASSERT_GE(before, 0);
    // Covered while the output shows the other window's colours: no frame of
    // the program's has any pixel but black and white.
    const auto coloured = [](const Screenshot& shot) {
        long n = 0;
        for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
            const bool grey = shot.rgb[i] == shot.rgb[i + 1] && shot.rgb[i + 1] == shot.rgb[i + 2];
            n += grey && (shot.rgb[i] == 0 || shot.rgb[i] == 255) ? 0 : 1;
        }
        return n > 1000;
    };
    // The first screenshot for which `done` holds, or the last one when it never does.
    const auto shot_when = [this](const auto& done) {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        std::string why;
        Screenshot shot = wayland_.screenshot(why);
        while (why.empty() && !done(shot) && seeker_->running() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
            shot = wayland_.screenshot(why);
        }
        EXPECT_TRUE(why.empty()) << why;
        return shot;
    };
    {
        Process other(SEEKER_WESTON_SIMPLE_SHM, {}, wayland_.client_environment());
        ASSERT_TRUE(coloured(shot_when(coloured))) << "weston-simple-shm's window never covered the program's";
        std::this_thread::sleep_for(200ms);  // the program's frames go on meanwhile, in both buffers
        // Here the other window ends (SIGKILL), and weston shows the program's again.
    }
    const Screenshot again = shot_when([&coloured](const Screenshot& shot) { return !coloured(shot); });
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 reports a compositor gone as a quit request, which SDL's API cannot tell from a close";
    }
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
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    std::string why;
    Screenshot after = wayland_.screenshot(why);
    while (why.empty() && after.rgb == first.rgb && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        after = wayland_.screenshot(why);
    }
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_GT(shown_frame(after, "after", before), before) << "the frames did not go on once the compositor answered";
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// The wall-clock time of a line of weston's log ("[2026-01-01 10:00:00.000]..."), which it writes in local time.
std::optional<std::chrono::system_clock::time_point> log_time(const std::string& line)
{
    static const std::regex stamp(R"(^\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\])");
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
        return std::nullopt;
    }
    std::tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(std::stoi(m[7]));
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
    const auto give_up = std::chrono::steady_clock::now() + kHang;
    std::string why;
    Screenshot later;
    do {
        later = wayland.screenshot(why);
    } while (why.empty() && later.rgb == first.rgb && std::chrono::steady_clock::now() < give_up);
    ASSERT_TRUE(why.empty()) << why;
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
// makes memfd_create and shm_open refuse its shared memory), SDL's own window
// surface shows the frames instead: the same pictures, and Escape still ends it.
TEST_F(SeekerOnWayland, WithNoSharedMemoryForItsBuffersSDLsWindowSurfaceShowsTheSameFrames)
{
    if (kNative) {
        GTEST_SKIP() << "the native window has no other way to show frames; see the next test";
    }
    if (!seeker_runs_directly()) {
        GTEST_SKIP() << "the shim is built for this machine's program, started directly";
    }
    EnvChanges env = wayland_.client_environment();
    env["LD_PRELOAD"] = SEEKER_NO_SHARED_MEMORY;
    // An AddressSanitizer build wants its runtime first among preloaded libraries; the shim comes first here.
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
    seeker_ = std::make_unique<Process>(seeker_command(), env);
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_FALSE(all_black(first)) << "no frame was shown";
    std::this_thread::sleep_for(200ms);
    const long k1 = shown_frame(first, "first");
    const long k2 = shown_frame(shoot(), "second");
    EXPECT_GT(k2, k1) << "the second screenshot shows frame " << k2 << ", the first frame " << k1;
    ASSERT_TRUE(wayland_.key("Escape"));
    expect_clean_exit(seeker_->wait(kHang));
}

// The native window shows its frames only in shared memory: where that
// cannot be had (the same shim), one line says so and the program exits with
// status 1 before any window is shown.
TEST_F(SeekerOnWayland, WithNoSharedMemoryForItsFramesItSaysSoInOneLineAndShowsNoWindow)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL's window surface serves there; see the previous test";
    }
    if (!seeker_runs_directly()) {
        GTEST_SKIP() << "the shim is built for this machine's program, started directly";
    }
    EnvChanges env = wayland_.client_environment();
    env["LD_PRELOAD"] = SEEKER_NO_SHARED_MEMORY;
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
    expect_cannot_open(run(seeker_command(), env, kHang), "no shared memory for its frames");
    std::string why;
    const Screenshot after = wayland_.screenshot(why);
    ASSERT_TRUE(why.empty()) << why;
    EXPECT_TRUE(all_black(after)) << "something was shown on the compositor";
}

// With both displays named, SDL opens on X11, whichever SDL is underneath.
TEST_F(SeekerOnWayland, WithBothDisplaysSetItOpensOnX11)
{
    if (kNative) {
        GTEST_SKIP() << "the native pair chooses the compositor; see the next test";
    }
    Process seeker(seeker_command(), {{"DISPLAY", wayland_.x().name()},
                                      {"WAYLAND_DISPLAY", wayland_.socket()},
                                      {"XDG_RUNTIME_DIR", wayland_.runtime_dir()},
                                      {"SDL_VIDEODRIVER", std::nullopt}});
    const unsigned long window = wayland_.x().wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no X window titled \"Seeker\" was shown";
    wayland_.x().focus(window);
    wayland_.x().tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

// With both displays named, the native pair opens its window on the
// compositor, where it gets the desktop's scaling and decorations, and none on X11.
TEST_F(SeekerOnWayland, WithBothDisplaysSetTheNativeWindowOpensOnWayland)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL chooses X11; see the previous test";
    }
    EnvChanges env = wayland_.client_environment();
    env["DISPLAY"] = wayland_.x().name();
    seeker_ = std::make_unique<Process>(seeker_command(), env);
    const Screenshot first = shoot();
    ASSERT_TRUE(seeker_->running()) << "the program ended: " << seeker_->wait(kHang).err;
    ASSERT_FALSE(all_black(first)) << "no frame was shown on the compositor";
    EXPECT_GE(shown_frame(first, "first"), 0);
    // The choice is made once, before the first frame: no X window can come later.
    EXPECT_EQ(wayland_.x().wait_for_window("Seeker", 0ms), 0u) << "an X window titled \"Seeker\" was shown too";
    ASSERT_TRUE(wayland_.key("Escape"));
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
    const unsigned long window = wayland_.x().wait_for_window("Seeker", kHang);
    ASSERT_NE(window, 0u) << "no X window titled \"Seeker\" was shown: " << seeker.wait(kHang).err;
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

// What one client sent and was sent for its frames, from weston's protocol log.
struct BufferUse {
    std::set<std::string> buffers;  // of the frames' size, as made
    int made = 0;
    std::string surface;  // the one those buffers go to
    int attaches = 0;
    int partly_damaged = 0;                  // pushes whose own damage stays inside rectangles smaller than the window
    int wholly_damaged = 0;                  // pushes that damage the whole window
    std::set<std::string> held;              // its buffers attached and not released since
    int attached_while_held = 0;             // attaches of a buffer the compositor still held
    bool acked = false;                      // an xdg_surface configure acknowledged
    bool attached_unacked = false;           // a buffer attached before any acknowledgement
    std::vector<std::string> buffer_scales;  // set_buffer_scale's arguments, in order
    std::vector<std::string> scales_before_attach;     // those sent before the first buffer of the frames' size
    std::map<std::string, std::pair<bool, bool>> run;  // per surface: whole, some in the damage requests just sent
};

// The client that attached buffers of `width` x `height` to a surface, with a
// test failure when none or two did. The whole window is `width` x `height` in
// damage_buffer's coordinates, 640x480 in damage's (the surface's).
// A push is judged by its own requests: the damage requests right before its
// attach, with no other request on the surface between.
std::optional<BufferUse> buffer_use(const std::string& protocol_log, int width, int height)
{
    // "client 0x55d0 rq ...", or "client 0x55d0 (PID 4242) rq ..." from weston 11 on.
    const std::string from = R"(client (\S+)(?: \(PID \d+\))? rq )";
    const std::regex create_buffer(from + R"(wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, )" +
                                   std::to_string(width) + ", " + std::to_string(height) + ",");
    const std::regex attach(from + R"((wl_surface@\d+)\.attach\(wl_buffer@(\d+),)");
    const std::regex damage(from + R"((wl_surface@\d+)\.damage(_buffer)?\((-?\d+), (-?\d+), (-?\d+), (-?\d+)\))");
    const std::regex buffer_scale(from + R"((wl_surface@\d+)\.set_buffer_scale\((-?\d+)\))");
    const std::regex surface_request(from + R"((wl_surface@\d+)\.)");
    const std::regex release(R"(client (\S+)(?: \(PID \d+\))? ev wl_buffer@(\d+)\.release\(\))");
    const std::regex ack(from + R"(xdg_surface@\d+\.ack_configure\()");
    std::map<std::string, BufferUse> clients;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, release)) {
            clients[m[1]].held.erase(m[2]);
        } else if (std::regex_search(line, m, ack)) {
            clients[m[1]].acked = true;
        } else if (std::regex_search(line, m, create_buffer)) {
            BufferUse& c = clients[m[1]];
            c.buffers.insert(m[2]);
            ++c.made;
        } else if (std::regex_search(line, m, damage)) {
            const bool in_buffer = m[3].matched;
            const long w = std::stol(m[6]);
            const long h = std::stol(m[7]);
            const bool whole = in_buffer ? w >= width && h >= height : w >= 640 && h >= 480;
            auto& run = clients[m[1]].run[m[2]];
            (whole ? run.first : run.second) = true;
        } else if (std::regex_search(line, m, attach)) {
            BufferUse& c = clients[m[1]];
            const auto run = c.run[m[2]];
            c.run.erase(m[2]);
            if (c.buffers.count(m[3]) != 0) {
                if (c.surface.empty()) {
                    c.scales_before_attach = c.buffer_scales;
                }
                c.surface = m[2];
                ++c.attaches;
                if (run.second && !run.first) {
                    ++c.partly_damaged;
                }
                if (run.first) {
                    ++c.wholly_damaged;
                }
                if (!c.held.insert(m[3]).second) {
                    ++c.attached_while_held;
                }
                if (!c.acked) {
                    c.attached_unacked = true;
                }
            }
        } else if (std::regex_search(line, m, buffer_scale)) {
            clients[m[1]].buffer_scales.push_back(m[3]);  // a buffer scale ends no run of damage
        } else if (std::regex_search(line, m, surface_request)) {
            clients[m[1]].run.erase(m[2]);  // a frame request or a commit ends a run of damage
        }
    }
    std::optional<BufferUse> seeker;
    for (const auto& entry : clients) {
        if (!entry.second.surface.empty()) {
            EXPECT_FALSE(seeker.has_value())
                << "two clients attached " << width << "x" << height << " buffers to a surface";
            seeker = entry.second;
        }
    }
    EXPECT_TRUE(seeker.has_value()) << "no " << width << "x" << height
                                    << " buffer was attached to a surface (weston's log has " << protocol_log.size()
                                    << " bytes)";
    return seeker;
}

// Two buffers of their own, made once and used in turn, a buffer attached
// again only once the compositor has released it, the window's first
// configure acknowledged before the first buffer, and each push damaging the
// rectangles that changed, not the whole window.
void expect_two_buffers_and_changed_rectangles(const BufferUse& seeker)
{
    EXPECT_EQ(seeker.made, 2) << "buffers of the frames' size made over the run";
    EXPECT_GE(seeker.attaches, 20) << "frames pushed in about a second";
    EXPECT_EQ(seeker.attached_while_held, 0) << "buffers attached again before the compositor released them";
    EXPECT_FALSE(seeker.attached_unacked) << "a buffer was attached before the window's configure was acknowledged";
    if (kNative) {
        // The first push shows the whole window; nothing else damages all of it.
        EXPECT_EQ(seeker.wholly_damaged, 1) << "of " << seeker.attaches << " pushes, these damaged the whole window";
        EXPECT_EQ(seeker.partly_damaged, seeker.attaches - 1)
            << "of " << seeker.attaches << " pushes, only these damaged rectangles smaller than the window";
    } else {
        // The first push shows the whole window, and so may one after an expose.
        EXPECT_GE(seeker.partly_damaged, seeker.attaches - 3)
            << "of " << seeker.attaches << " pushes, so few damaged only rectangles smaller than the window";
    }
}

// What the program sends the compositor, from weston's protocol log: its
// frames come in two wl_shm buffers of its own, made once and used in turn,
// and each push damages the rectangles that changed, not the whole window.
// A buffer is attached again only once the compositor has released it, and
// the window's first configure is acknowledged before its first buffer.
// The native window damages nothing but its own pushes, so after the first
// push (the whole black window) every commit damages less than the window.
// SDL's own window surface on Wayland goes through OpenGL ES, whose buffers
// (three or more) are each damaged whole. SDL itself adds a whole-window
// damage, then a frame request, whenever a frame callback of its own comes;
// on a busy machine that lands before nearly every push, so a push is judged
// by its own requests. At scale 1 the program sets no buffer scale at all.
TEST(SeekerOnWaylandItsOwnBuffers, FramesComeInTwoBuffersWithOnlyTheChangedRectanglesDamaged)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL's window surface on Wayland is its OpenGL ES renderer, which damages the whole window";
    }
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
TEST(SeekerOnWaylandItsOwnBuffers, AtScale2TheyAre1280x960WithTheBufferScaleSetBeforeTheFirst)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 on Wayland draws at scale 1 and lets the compositor scale its window";
    }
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

// What one client's surface was given, in order, from weston's protocol log:
// "scale N" for set_buffer_scale(N), "WxH" for a buffer attached ("WxH
// whole" when the damage sent with it covers all of it), "removed" for an
// output's global removed, "preferred N" for the compositor's
// preferred_buffer_scale(N) (weston 13 on).
std::map<std::string, std::vector<std::string>> surface_history(const std::string& protocol_log)
{
    const std::string from = R"(client (\S+)(?: \(PID \d+\))? )";
    const std::regex damage(from + R"(rq wl_surface@\d+\.damage_buffer\(0, 0, (\d+), (\d+)\))");
    std::map<std::string, std::string> whole;  // per client: the size a damage request just covered from (0,0)
    const std::regex create_buffer(from +
                                   R"(rq wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
    const std::regex attach(from + R"(rq wl_surface@\d+\.attach\(wl_buffer@(\d+),)");
    const std::regex buffer_scale(from + R"(rq wl_surface@\d+\.set_buffer_scale\((-?\d+)\))");
    const std::regex removed(from + R"(ev wl_registry@\d+\.global_remove\()");
    const std::regex preferred(from + R"(ev wl_surface@\d+\.preferred_buffer_scale\((-?\d+)\))");
    std::map<std::string, std::map<std::string, std::string>> sizes;  // per client, per buffer
    std::map<std::string, std::vector<std::string>> history;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, create_buffer)) {
            sizes[m[1]][m[2]] = std::string(m[3]) + "x" + std::string(m[4]);
        } else if (std::regex_search(line, m, damage)) {
            whole[m[1]] = std::string(m[2]) + "x" + std::string(m[3]);
        } else if (std::regex_search(line, m, attach)) {
            const std::string size = sizes[m[1]][m[2]];
            history[m[1]].push_back(whole[m[1]] == size ? size + " whole" : size);
            whole.erase(m[1]);
        } else if (std::regex_search(line, m, buffer_scale)) {
            history[m[1]].push_back("scale " + std::string(m[2]));
        } else if (std::regex_search(line, m, removed)) {
            history[m[1]].push_back("removed");
        } else if (std::regex_search(line, m, preferred)) {
            history[m[1]].push_back("preferred " + std::string(m[2]));
        }
    }
    return history;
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
TEST(SeekerOnWaylandItsOwnBuffers, ItsScaleFollowsTheOutputItIsOn)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 on Wayland draws at scale 1 and lets the compositor scale its window";
    }
    Weston wayland(Weston::Setup::two_outputs_at_scales_2_and_1, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    Process seeker(seeker_command(), wayland.client_environment());
    wait_for_first_frame(wayland, seeker);
    ASSERT_FALSE(HasFailure());

    // The program's history in weston's log, and whether it holds `steps` in this order.
    const auto seekers_history = [&wayland] {
        for (auto& entry : surface_history(wayland.protocol_log())) {
            for (const std::string& step : entry.second) {
                if (step.rfind("640x480", 0) == 0 || step.rfind("1280x960", 0) == 0) {
                    return entry.second;
                }
            }
        }
        return std::vector<std::string>{};
    };
    const auto holds = [](const std::vector<std::string>& history, std::vector<std::string> steps) {
        auto at = history.begin();
        for (const std::string& step : steps) {
            at = std::find(at, history.end(), step);
            if (at == history.end()) {
                return false;
            }
        }
        return true;
    };
    // As the messages show it: a run of one step as "[1280x960] x37".
    const auto shown = [](const std::vector<std::string>& history) {
        std::ostringstream seen;
        for (auto it = history.begin(); it != history.end();) {
            const auto next = std::find_if(it, history.end(), [it](const std::string& s) { return s != *it; });
            seen << " [" << *it << "]";
            if (next - it > 1) {
                seen << " x" << (next - it);
            }
            it = next;
        }
        return seen.str();
    };
    // Waits for the request that applies a scale, once weston has read it:
    // every screenshot from then on shows the buffers made for it.
    const auto wait_for = [&](const std::vector<std::string>& steps) {
        const auto give_up = std::chrono::steady_clock::now() + kHang;
        std::vector<std::string> history = seekers_history();
        while (!holds(history, steps) && seeker.running() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
            history = seekers_history();
        }
        return history;
    };

    const std::vector<std::string> shown_at_1{"scale 2", "1280x960 whole", "scale 1", "640x480 whole"};
    std::vector<std::string> history = wait_for(shown_at_1);
    ASSERT_TRUE(seeker.running()) << "the program ended: " << seeker.wait(kHang).err;
    ASSERT_TRUE(holds(history, shown_at_1))
        << "not buffer scale 2, then 1 once it was shown on the output at scale 1, the first buffer at each damaged "
           "whole; its surface was given:"
        << shown(history);
    // The shot holds both outputs in device pixels, X1's 1280x960 then X2's
    // 640x480 at its top right: the window there, pixel for pixel.
    std::string why;
    const Screenshot both = wayland.screenshot(why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_EQ(both.width, 1920);
    ASSERT_EQ(both.height, 960);
    Screenshot on_x2 = both;
    on_x2.width = 640;
    on_x2.height = 480;
    on_x2.rgb.clear();
    for (int y = 0; y < 480; ++y) {
        const auto row = both.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * both.width + 1280) * 3;
        on_x2.rgb.insert(on_x2.rgb.end(), row, row + 640 * 3);
    }
    EXPECT_GE(shown_frame(on_x2, "on-the-output-at-scale-1"), 0);

    ASSERT_TRUE(wayland.remove_output_at_scale_1());
    if (Weston::major_version() <= 10) {
        const std::vector<std::string> moved{"scale 2", "1280x960 whole", "scale 1",       "640x480 whole",
                                             "removed", "scale 2",        "1280x960 whole"};
        history = wait_for(moved);
        ASSERT_TRUE(seeker.running()) << "the program ended: " << seeker.wait(kHang).err;
        ASSERT_TRUE(holds(history, moved))
            << "no buffer scale 2 and whole 1280x960 buffer after the output at scale 1 went; its surface was given:"
            << shown(history);
    }
    ASSERT_TRUE(wayland.key("Escape"));
    expect_clean_exit(seeker.wait(kHang));

    // Each buffer attached is of the scale last set, and the first after a
    // change is damaged whole: a new buffer holds nothing of the last frame.
    history = seekers_history();
    std::string scale;
    std::string preferred;
    bool changed = false;
    for (const std::string& step : history) {
        if (step.rfind("scale ", 0) == 0) {
            scale = step;
            changed = true;
        } else if (step.rfind("preferred ", 0) == 0) {
            preferred = step.substr(std::string("preferred ").size());
        } else if (step != "removed") {
            const std::string size = step.substr(0, step.find(' '));
            EXPECT_EQ(size, scale == "scale 2" ? "1280x960" : "640x480")
                << "a buffer of another size at " << scale << "; its surface was given:" << shown(history);
            if (changed) {
                EXPECT_EQ(step, size + " whole") << "the first buffer at " << scale
                                                 << " is not damaged whole; its surface was given:" << shown(history);
            }
            changed = false;
        }
    }
    if (!preferred.empty()) {
        EXPECT_EQ(scale, "scale " + preferred)
            << "not the scale the compositor last preferred; its surface was given:" << shown(history);
    }
}

// The last title, app_id, min_size and max_size a client asked for its
// toplevel in weston's log ("640, 480" for a size): what the window keeps.
std::map<std::string, std::string> toplevel_requests(const std::string& protocol_log)
{
    const std::string from = R"(client \S+(?: \(PID \d+\))? rq xdg_toplevel@\d+\.)";
    const std::regex title(from + R"re(set_title\("(.*)"\))re");
    const std::regex app_id(from + R"re(set_app_id\("(.*)"\))re");
    const std::regex min_size(from + R"(set_min_size\((\d+, \d+)\))");
    const std::regex max_size(from + R"(set_max_size\((\d+, \d+)\))");
    std::map<std::string, std::string> last;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        for (const auto& [name, request] : {std::pair<const char*, const std::regex*>{"title", &title},
                                            {"app_id", &app_id},
                                            {"min_size", &min_size},
                                            {"max_size", &max_size}}) {
            if (std::regex_search(line, m, *request)) {
                last[name] = m[1];
            }
        }
    }
    return last;
}

// What the desktop shows of the window, from the requests in weston's log:
// its title, the desktop entry's id as its app_id (seeker.desktop, whose icon
// the compositor shows), and one size, 640x480, as both its least and its
// greatest, so it cannot be resized or maximised.
TEST(SeekerOnWaylandItsToplevel, IsTitledSeekerWithTheDesktopEntrysIdAndOneSize)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 names its own app_id and size limits";
    }
    Weston wayland(Weston::Setup::one_output, true);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    run_logged_until_first_frame(wayland, 0ms);
    ASSERT_FALSE(HasFatalFailure());
    std::map<std::string, std::string> last = toplevel_requests(wayland.protocol_log());
    EXPECT_EQ(last["title"], "Seeker");
    EXPECT_EQ(last["app_id"], "seeker") << "not the desktop entry's id (seeker.desktop)";
    EXPECT_EQ(last["min_size"], "640, 480");
    EXPECT_EQ(last["max_size"], "640, 480");
}

// The program's requests and events in weston's protocol log, in order, each
// line from "rq " or "ev " on: the client's that gave a toplevel the app_id
// "seeker" (weston-screenshooter makes buffers of the output's size, and the
// desktop shell's background is a 640x480 surface too). Empty when none did.
std::vector<std::string> lines_of_seeker(const std::string& protocol_log)
{
    const std::regex line_of(R"(client (\S+)(?: \(PID \d+\))? ((?:rq|ev) .*)$)");
    const std::regex app_id(R"re(^rq xdg_toplevel@\d+\.set_app_id\("seeker"\))re");
    std::map<std::string, std::vector<std::string>> clients;
    std::string seeker;
    std::istringstream log(protocol_log);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, line_of)) {
            const std::string said = m[2];
            clients[m[1]].push_back(said);
            if (seeker.empty() && std::regex_search(said, app_id)) {
                seeker = m[1];
            }
        }
    }
    return seeker.empty() ? std::vector<std::string>{} : clients[seeker];
}

// What the program asked and was told before its frames, from its lines of weston's log.
struct Start {
    int registries = 0;                       // wl_display.get_registry, over the whole run
    std::map<std::string, int> output_binds;  // per wl_output global (its name), over the whole run
    int round_trips_before_first_frame = 0;   // wl_display.sync before the first buffer attached
    int attaches = 0;                         // buffers attached to the window's surface
    // Frame callbacks (of any surface) done before the second buffer was attached.
    int frame_callbacks_done_before_second = 0;
    std::string surface;                   // the window's: the first given a buffer that is no subsurface
    bool decorated_before_first = false;   // a subsurface of it given a buffer before that
    bool geometry_with_title_bar = false;  // a window geometry above the content, before that
    int toplevels_destroyed_after_first = 0;
};

Start start_of(const std::vector<std::string>& lines)
{
    const std::regex registry(R"(^rq wl_display@\d+\.get_registry\()");
    const std::regex output_bind(R"re(^rq wl_registry@\d+\.bind\((\d+), "wl_output",)re");
    const std::regex sync(R"(^rq wl_display@\d+\.sync\()");
    const std::regex frame(R"(^rq wl_surface@\d+\.frame\(new id wl_callback@(\d+)\))");
    const std::regex done(R"(^ev wl_callback@(\d+)\.done\()");
    const std::regex attach(R"(^rq (wl_surface@\d+)\.attach\(wl_buffer@\d+,)");
    const std::regex subsurface(R"(^rq wl_subcompositor@\d+\.get_subsurface\(new id wl_subsurface@\d+, )"
                                R"((wl_surface@\d+), (wl_surface@\d+)\))");
    const std::regex geometry(R"(^rq xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\))");
    const std::regex toplevel_destroyed(R"(^rq xdg_toplevel@\d+\.destroy\(\))");
    Start start;
    std::set<std::string> frame_callbacks;  // asked for and not yet done
    std::map<std::string, std::string> parent_of;
    std::set<std::string> with_buffers;  // surfaces given a buffer so far
    bool title_bar = false;
    std::smatch m;
    for (const std::string& line : lines) {
        if (std::regex_search(line, registry)) {
            ++start.registries;
        } else if (std::regex_search(line, m, output_bind)) {
            ++start.output_binds[m[1]];
        } else if (std::regex_search(line, sync)) {
            start.round_trips_before_first_frame += start.attaches == 0 ? 1 : 0;
        } else if (std::regex_search(line, m, frame)) {
            frame_callbacks.insert(m[1]);
        } else if (std::regex_search(line, m, done)) {
            if (frame_callbacks.erase(m[1]) != 0 && start.attaches < 2) {
                ++start.frame_callbacks_done_before_second;
            }
        } else if (std::regex_search(line, m, subsurface)) {
            parent_of[m[1]] = m[2];
        } else if (std::regex_search(line, m, geometry)) {
            if (start.surface.empty() && std::stoi(m[2]) < 0 && std::stoi(m[4]) > 480) {
                title_bar = true;
            }
        } else if (std::regex_search(line, toplevel_destroyed)) {
            start.toplevels_destroyed_after_first += start.surface.empty() ? 0 : 1;
        } else if (std::regex_search(line, m, attach)) {
            const std::string surface = m[1];
            if (parent_of.count(surface) != 0) {
                with_buffers.insert(surface);
                continue;
            }
            if (start.surface.empty()) {
                start.surface = surface;
                start.geometry_with_title_bar = title_bar;
                for (const std::string& decoration : with_buffers) {
                    start.decorated_before_first = start.decorated_before_first || parent_of[decoration] == surface;
                }
            }
            start.attaches += surface == start.surface ? 1 : 0;
        }
    }
    return start;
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 makes its own registries and round trips";
    }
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 loads libdecor's plugin itself";
    }
    if (Weston::libdecor_plugin().empty()) {
        GTEST_SKIP() << "no libdecor plugin installed (Debian: libdecor-0-plugin-1-cairo): none could be loaded";
    }
    Weston wayland(Weston::Setup::one_output);
    ASSERT_TRUE(wayland.ok()) << wayland.error();
    Process seeker(seeker_command(), wayland.client_environment());
    wait_for_first_frame(wayland, seeker);
    ASSERT_FALSE(HasFailure());
    std::this_thread::sleep_for(300ms);  // where it starts libdecor after its first frame, it has by now
    std::ifstream maps("/proc/" + std::to_string(seeker.pid()) + "/maps");
    ASSERT_TRUE(maps.is_open()) << "cannot read the program's maps";
    const std::regex decoration(R"(/(libdecor/plugins-1/[^/]*|libcairo[^/]*\.so[^/]*|libpango[^/]*\.so[^/]*)$)");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        std::smatch m;
        if (std::regex_search(line, m, decoration)) {
            found.insert(m.str(1));
        }
    }
    std::string listed;
    for (const std::string& f : found) {
        listed += " " + f;
    }
    EXPECT_TRUE(found.empty()) << "decoration libraries mapped for a fullscreen window:" << listed;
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 decorates its window itself";
    }
    if (Weston::libdecor_plugin().empty()) {
        GTEST_SKIP() << "no libdecor plugin installed (Debian: libdecor-0-plugin-1-cairo): nothing draws decorations";
    }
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 names its own app_id and size limits";
    }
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
    std::map<std::string, std::string> last = toplevel_requests(log);
    EXPECT_EQ(last["title"], "Seeker");
    EXPECT_EQ(last["app_id"], "seeker") << "not the desktop entry's id (seeker.desktop)";
    EXPECT_EQ(last["min_size"], "640, 480");
    EXPECT_EQ(last["max_size"], "640, 480");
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 reads Escape's state by its scancode, the key's place, whatever the layout";
    }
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 reads Escape's state by its scancode, the key's place, whatever the layout";
    }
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2's wayland driver itself crashes without a seat and fails in several lines without "
                        "an output; asking the compositor first takes Wayland calls, which SDL's API lacks";
    }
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
    if (!kNative) {
        GTEST_SKIP() << "SDL 2's wayland driver reports a compositor's shortfalls in lines of its own; asking the "
                        "compositor first takes Wayland calls, which SDL's API lacks";
    }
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
