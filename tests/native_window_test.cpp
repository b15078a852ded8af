// The native pair's shared part from outside, on X11: which window system it opens on, and when a frame reaches the screen.
//
// initgraph tries the Wayland compositor first and the X server after it;
// delay shows the frame drawn so far as its wait begins, then waits. Both are
// platforms/native's, whichever window system is chosen; an X server shows
// them here, judged by what it shows.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "capabilities.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "temporary_folder.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a dead Wayland display looks like to a program that tries it.
enum class DeadWayland {
    nothing_there,     // WAYLAND_DISPLAY names a socket the runtime folder does not hold
    left_behind,       // the socket file of a compositor that has ended: it refuses the connection
    absolute_nothing,  // WAYLAND_DISPLAY is an absolute path to nothing
    no_runtime_dir,    // WAYLAND_DISPLAY set, XDG_RUNTIME_DIR not (an ssh or su session)
};

struct DeadWaylandCase {
    const char* name;
    DeadWayland dead;
    friend void PrintTo(const DeadWaylandCase& c, std::ostream* os) { *os << c.name; }
};

class WithADeadWaylandDisplay : public ::testing::TestWithParam<DeadWaylandCase> {};

// A session whose WAYLAND_DISPLAY outlived its compositor (a desktop switched
// to X11, a terminal left from a Wayland session, `su` carrying the variable
// over) still has a live X server at DISPLAY: the program opens its window
// there, shows its frames and ends with Escape as on any X desktop, saying
// nothing of the Wayland display it could not reach.
TEST_P(WithADeadWaylandDisplay, ItOpensOnTheXServerAtDisplay)
{
    XServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
    TemporaryFolder runtime("native");
    ASSERT_FALSE(runtime.path().empty());
    EnvChanges env = x.environment();
    env["XDG_RUNTIME_DIR"] = runtime.path();
    switch (GetParam().dead) {
    case DeadWayland::nothing_there:
        env["WAYLAND_DISPLAY"] = "wayland-0";
        break;
    case DeadWayland::left_behind: {
        // Bound and closed without listening: the file stays, and connecting to it is refused.
        const std::string path = runtime.path() + "/wayland-1";
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        close(s);
        env["WAYLAND_DISPLAY"] = "wayland-1";
        break;
    }
    case DeadWayland::absolute_nothing:
        env["WAYLAND_DISPLAY"] = runtime.path() + "/gone/wayland-0";
        break;
    case DeadWayland::no_runtime_dir:
        env["WAYLAND_DISPLAY"] = "wayland-0";
        env["XDG_RUNTIME_DIR"] = std::nullopt;
        break;
    }
    Process seeker(seeker_command(), env);
    unsigned long window = 0;
    for (const auto give_up = Clock::now() + kHang; window == 0 && seeker.running() && Clock::now() < give_up;) {
        window = x.wait_for_window("Seeker", 100ms);
    }
    if (window == 0) {
        const ProcessResult r = seeker.wait(kHang);
        FAIL() << "no window titled \"Seeker\" was shown on the X server; the program ended with status "
               << r.exit_status << ", saying: " << r.err;
    }
    EXPECT_GE(shown_frame(x.first_frame(kHang), "on_x11"), 0);
    x.focus(window);
    x.tap("Escape");
    expect_clean_exit(seeker.wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Sessions, WithADeadWaylandDisplay,
                         ::testing::Values(DeadWaylandCase{"NoSocketThere", DeadWayland::nothing_there},
                                           DeadWaylandCase{"ASocketLeftBehind", DeadWayland::left_behind},
                                           DeadWaylandCase{"AnAbsolutePathToNothing", DeadWayland::absolute_nothing},
                                           DeadWaylandCase{"NoRuntimeFolder", DeadWayland::no_runtime_dir}),
                         [](const ::testing::TestParamInfo<DeadWaylandCase>& info) { return info.param.name; });

// The process's state letter in /proc/<pid>/stat: 'T' once it is stopped.
char state_of(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');  // the command name may hold spaces and parentheses
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

class HeldInItsWait : public ::testing::TestWithParam<int> {};

// delay shows the frame drawn so far the moment it is called, and then waits:
// a frame is on screen for the whole of its wait. Stopped at the start of
// its wait after frame k (k counting from 1; a library preloaded into the
// program, support/stop_at_wait.cpp, stops it there), the program has
// already sent frame k: the server shows it, and never the frame before.
TEST_P(HeldInItsWait, TheFrameItDrewIsOnScreen)
{
    SEEKER_SKIP_UNLESS(native_only::kOneWaitAFrame, started_directly());
    XServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
    const int k = GetParam();
    EnvChanges env = x.environment();
    env["LD_PRELOAD"] = std::string(SEEKER_STOP_AT_WAIT);
    env["SEEKER_STOP_AT_WAIT"] = std::to_string(k);
    // An AddressSanitizer build wants its runtime first among preloaded libraries; the shim comes first here.
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) {
        asan = std::string(given) + ":" + asan;
    }
    env["ASAN_OPTIONS"] = asan;
    Process seeker(seeker_command(), env);
    for (const auto give_up = Clock::now() + kHang; state_of(seeker.pid()) != 'T' && Clock::now() < give_up;) {
        ASSERT_TRUE(seeker.running()) << "the program ended before its wait number " << k;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(state_of(seeker.pid()), 'T') << "the program was not stopped at its wait number " << k;

    // What it sent before it stopped reaches the screen as the server handles
    // it; nothing more comes while it stays stopped.
    const Trace& trace = reference_trace();
    const auto frame = static_cast<std::size_t>(k - 1);  // the trace counts from 0
    Screenshot shot = x.grab(0, 0, 640, 480);
    for (const auto give_up = Clock::now() + kHang;
         match_frame(trace, shot, frame).frame != static_cast<long>(frame) && Clock::now() < give_up;) {
        std::this_thread::sleep_for(10ms);
        shot = x.grab(0, 0, 640, 480);
    }
    const FrameMatch shown = match_frame(trace, shot, 0);
    EXPECT_EQ(shown.frame, static_cast<long>(frame)) << "stopped in the wait after frame " << k << ", the window shows "
                                                     << (all_black(shot)    ? std::string("nothing yet (all black)")
                                                         : shown.frame >= 0 ? "frame " + std::to_string(shown.frame + 1)
                                                                            : std::string("no frame of the program"));
    if (shown.frame != static_cast<long>(frame)) {
        shown_frame(shot, "held", static_cast<long>(frame));  // saves the pictures
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, HeldInItsWait, ::testing::Values(1, 30), [](const ::testing::TestParamInfo<int>& info) {
    return "AfterFrame" + std::to_string(info.param);
});

}  // namespace
}  // namespace seeker_test
