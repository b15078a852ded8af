// The frames' push on X11 as a user's server sees it, with and without shared memory, at depth 24 and 16: the real seeker on its own Xvfb.
//
// A server without MIT-SHM gets the pixels in the requests, as a remote
// display does. A stopped server (SIGSTOP) stands for a display that stops
// answering for a while.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expect_exit.h"
#include "png.h"
#include "process.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ServerCase {
    const char* name;
    int depth;
    bool shared_memory;  // the server offers MIT-SHM
    friend void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }
};

class Push : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        const ServerCase& c = GetParam();
        std::vector<std::string> options;
        if (!c.shared_memory) {
            options = {"-extension", "MIT-SHM"};
        }
        x_ = std::make_unique<XServer>(1024, 768, c.depth, options);
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started";
        Display* d = XOpenDisplay(x_->name().c_str());
        ASSERT_NE(d, nullptr);
        int opcode = 0;
        int event = 0;
        int error = 0;
        const bool shm = XQueryExtension(d, "MIT-SHM", &opcode, &event, &error) != False;
        XCloseDisplay(d);
        ASSERT_EQ(shm, c.shared_memory) << "the server's MIT-SHM is not as the case needs";
    }

    void start()
    {
        seeker_ = std::make_unique<Process>(seeker_command(), x_->environment());
        window_ = x_->wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    }

    // The drawing area once the first frame is on it (the window opens black).
    Screenshot shoot() { return x_->first_frame(kHang); }

    // A later picture than `earlier`: waits a little, then until the window changes.
    Screenshot shoot_after(const Screenshot& earlier)
    {
        std::this_thread::sleep_for(200ms);
        const auto give_up = Clock::now() + kHang;
        Screenshot shot = x_->grab(0, 0, 640, 480);
        while (shot.rgb == earlier.rgb && Clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(0, 0, 640, 480);
        }
        return shot;
    }

    void stop_server() { kill(x_->server_pid(), SIGSTOP); }
    void resume_server() { kill(x_->server_pid(), SIGCONT); }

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

// Frame after frame, the window holds exactly what the raster core draws:
// every pushed image is filled where it differs from the canvas, whichever
// of the images in turn it is.
TEST_P(Push, ShowsTheRasterCoresFramesPixelForPixelAndMovesOn)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Screenshot shot = shoot();
    long shown = shown_frame(shot, "first");
    ASSERT_GE(shown, 0);
    for (int i = 0; i < 5; ++i) {
        shot = shoot_after(shot);
        const long k = shown_frame(shot, "later-" + std::to_string(i), shown);
        ASSERT_GT(k, shown) << "after frame " << shown;
        shown = k;
    }
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// The window's contents are cleared to red (which no frame draws), with
// exposures, while the program is stopped; once it runs again the whole
// frame comes back, though each frame pushes only what changed.
TEST_P(Push, AnExposedWindowIsRepaintedWhole)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    seeker_->signal(SIGSTOP);
    const long before = shown_frame(x_->grab(0, 0, 640, 480), "before");
    ASSERT_GE(before, 0);
    {
        Display* d = XOpenDisplay(x_->name().c_str());
        ASSERT_NE(d, nullptr);
        XSetWindowBackground(d, window_, DefaultVisual(d, DefaultScreen(d))->red_mask);
        XClearArea(d, window_, 0, 0, 0, 0, True);
        XSync(d, False);
        XCloseDisplay(d);
    }
    ASSERT_GT(foreign_pixels(x_->grab(0, 0, 640, 480)), 0) << "the picture was not lost: nothing here tests a repaint";
    seeker_->signal(SIGCONT);
    const auto give_up = Clock::now() + kHang;
    Screenshot shot = x_->grab(0, 0, 640, 480);
    while (foreign_pixels(shot) > 0 && Clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        shot = x_->grab(0, 0, 640, 480);
    }
    if (foreign_pixels(shot) > 0) {
        const std::string path = output_path("never-repainted");
        write_png(path, shot.width, shot.height, shot.rgb);
        FAIL() << foreign_pixels(shot) << " pixels of the lost picture never came back (see " << path << ")";
    }
    EXPECT_GE(shown_frame(shot, "repainted"), before);
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// A server that stops answering gets no pile of frames: the program sends
// the two frames whose images it fills in turn, then waits for the server
// as it always did, and carries on once the server answers again.
//
// The window's updates are counted (one drawing request a frame). From one
// look before the stop to one just after it, updates can be: the two frames
// in flight at the first look, the two sent while the server was stopped,
// and those the program can make while the server answers, one a 20 ms wait
// and one more. A second of stop with no bound would add some 50. A busy
// machine only makes the answering time longer, and with it the allowance.
TEST_P(Push, AStoppedServerGetsNoPileOfFramesAndTheProgramWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const long first = shown_frame(shoot(), "first");
    ASSERT_TRUE(x_->count_updates(window_)) << "the X server has no DAMAGE extension";
    const Clock::time_point looked = Clock::now();
    const long before = x_->check_updates();
    stop_server();
    const Clock::time_point stopped = Clock::now();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(seeker_->running()) << "the program ended while the server did not answer";
    const Clock::time_point resumed = Clock::now();
    resume_server();
    // Time for a pile, were there one, to reach the window before the look.
    std::this_thread::sleep_for(50ms);
    const long after = x_->check_updates();
    const Clock::time_point checked = Clock::now();

    const auto answering = (stopped - looked) + (checked - resumed);
    const long allowed = 2 + 2 + static_cast<long>(answering / 20ms) + 1;
    EXPECT_LE(after - before, allowed) << "the server got " << (after - before) << " frames over "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(checked - looked).count()
                                       << " ms, of which it answered during "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(answering).count()
                                       << " ms: frames piled up while it was stopped";

    const long later = shown_frame(shoot_after(x_->grab(0, 0, 640, 480)), "later", first);
    EXPECT_GT(later, first) << "the frames did not go on once the server answered";
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

// Lost servers: killed while answering, and killed while stopped (the
// program then waits on it, its frames in flight). Either way one line and
// status 1, no hang.
TEST_P(Push, LosingTheServerEndsItWithOneLineAndStatus1)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    x_->kill_server();
    expect_lost_display(seeker_->wait(kHang));
}

TEST_P(Push, LosingTheServerWhileItIsStoppedEndsItWithOneLineAndStatus1)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    x_->close_connection();  // closing waits for the server: before it stops
    stop_server();
    std::this_thread::sleep_for(300ms);  // the program has sent what it may, and waits
    ASSERT_TRUE(seeker_->running()) << "the program ended while the server did not answer";
    x_->kill_server();
    expect_lost_display(seeker_->wait(kHang));
}

// The program's System V shared-memory segments, from the kernel's list:
// each one's id, permissions (with SHM_DEST, 01000, once it is marked to be
// freed when the last process lets go) and attach count.
struct Segment {
    long id = 0;
    unsigned permissions = 0;
    long attached = 0;
};

std::vector<Segment> segments_made_by(int pid)
{
    std::vector<Segment> found;
    std::istringstream lines(read_file("/proc/sysvipc/shm"));
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        long key = 0;
        Segment s;
        std::string permissions;
        unsigned long size = 0;
        long creator = 0;
        long last = 0;
        if (columns >> key >> s.id >> permissions >> size >> creator >> last >> s.attached && creator == pid) {
            s.permissions = static_cast<unsigned>(std::stoul(permissions, nullptr, 8));
            found.push_back(s);
        }
    }
    return found;
}

// With shared memory, the images' segments are marked to be freed as soon
// as the server has attached them, so however the program ends (here
// killed, where no code of its own runs) nothing is left in the system once
// the server lets go of its connection.
class SharedMemory : public Push {};

TEST_P(SharedMemory, NoSegmentOutlivesTheProgramEvenWhenItIsKilled)
{
    ASSERT_NO_FATAL_FAILURE(start());
    shoot();
    const int pid = seeker_->pid();
    const std::vector<Segment> made = segments_made_by(pid);
    ASSERT_FALSE(made.empty()) << "the program made no shared-memory segment: nothing here tests their release";
    for (const Segment& s : made) {
        EXPECT_NE(s.permissions & 01000u, 0u)
            << "segment " << s.id << " (attached " << s.attached << " times) is not marked to be freed: "
            << "it would outlive the program";
    }
    seeker_->signal(SIGKILL);
    seeker_->wait(kHang);
    // Hang-only timeout: the server lets go once it sees the connection closed.
    const auto give_up = Clock::now() + kHang;
    std::vector<Segment> left = segments_made_by(pid);
    while (!left.empty() && Clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
        left = segments_made_by(pid);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " segments of the killed program are left in the system";
}

// A local server that cannot attach the program's segments, as when the
// program runs in a container of its own (here a private IPC namespace,
// where the segments' numbers mean nothing to the server): the attach is
// refused with a protocol error, which must print nothing, and the frames
// go out in the requests instead, pixel for pixel.
TEST_P(SharedMemory, AServerThatCannotAttachTheSegmentsGetsTheFramesInTheRequests)
{
    if (!seeker_runs_directly()) {
        GTEST_SKIP() << "unshare must start the program itself, and this build starts it through a launcher";
    }
    std::string unshare;
    std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; unshare.empty() && std::getline(path, dir, ':');) {
        if (access((dir + "/unshare").c_str(), X_OK) == 0) {
            unshare = dir + "/unshare";
        }
    }
    ASSERT_FALSE(unshare.empty()) << "unshare (util-linux) is not installed";
    Command command{unshare, "--ipc"};
    for (const std::string& word : seeker_command()) {
        command.push_back(word);
    }
    seeker_ = std::make_unique<Process>(command, x_->environment());
    window_ = x_->wait_for_window("Seeker", kHang);
    if (window_ == 0) {
        const ProcessResult r = seeker_->wait(kHang);
        FAIL() << "no window titled \"Seeker\" was shown; the program "
               << (r.exited ? "ended with status " + std::to_string(r.exit_status) : std::string("did not end"))
               << ", saying:\n"
               << r.err;
    }
    ASSERT_TRUE(segments_made_by(seeker_->pid()).empty()) << "the program's segments are in the server's namespace";
    Screenshot shot = shoot();
    long shown = shown_frame(shot, "first");
    ASSERT_GE(shown, 0);
    for (int i = 0; i < 3; ++i) {
        shot = shoot_after(shot);
        const long k = shown_frame(shot, "later-" + std::to_string(i), shown);
        ASSERT_GT(k, shown) << "after frame " << shown;
        shown = k;
    }
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedMemory, ::testing::Values(ServerCase{"SharedMemoryDepth24", 24, true}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// A distant display: the server reached through TCP with every byte held
// back 100 ms each way (the benchmark's delaying proxy), so a round trip
// takes 200 ms and the program pushes without shared memory. A program
// that waited for the server after each push would show one frame a round
// trip at most: two frames would never land on the window less than 200 ms
// apart. One that never waits sends two frames, one wait apart, before the
// first is answered, and the window is updated twice within a few looks.
// Looking late only widens what a look spans, so the bound of half a round
// trip for two updates is met by frames 20 ms apart on any machine that
// runs the test.
constexpr auto kOneWay = 100ms;
// Opening a window takes the program some round trips (SDL's, many dozens):
// a hang is caught only past this.
constexpr auto kDistantHang = 90s;

TEST(DistantDisplay, TwoFramesLandWithinOneRoundTrip)
{
    XServer x(1024, 768, 24);
    ASSERT_TRUE(x.ok()) << "Xvfb could not be started";
    const std::string number = x.name().substr(x.name().find(':') + 1);
    // Xvfb listens on no TCP port: 6000 plus its display number is free for the proxy.
    Process proxy(SEEKER_DELAY_PROXY, {std::to_string(6000 + std::stoi(number)), "@/tmp/.X11-unix/X" + number,
                                       std::to_string(std::chrono::microseconds(kOneWay).count())});
    const std::string distant = "127.0.0.1:" + number;
    Display* probe = nullptr;
    for (const auto give_up = Clock::now() + kHang;
         (probe = XOpenDisplay(distant.c_str())) == nullptr && Clock::now() < give_up && proxy.running();) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(probe, nullptr) << "the delaying proxy could not be reached at " << distant;
    XCloseDisplay(probe);

    EnvChanges env = x.environment();
    env["DISPLAY"] = distant;
    Process seeker(seeker_command(), env);
    const unsigned long window = x.wait_for_window("Seeker", kDistantHang);
    ASSERT_NE(window, 0u) << "no window titled \"Seeker\" was shown";
    x.first_frame(kDistantHang);

    // The window's updates (one drawing request a push), counted by a look
    // of one round trip to the server, as often as it answers. The first
    // ones hold the repaint after the window was mapped, a whole frame sent
    // in several requests at once: pairs count from the tenth on.
    ASSERT_TRUE(x.count_updates(window)) << "the X server has no DAMAGE extension";
    const auto give_up = Clock::now() + kHang;
    while (x.check_updates() < 10 && Clock::now() < give_up && seeker.running()) {
        std::this_thread::sleep_for(1ms);
    }
    long updates = x.check_updates();
    Clock::time_point previous_asked = Clock::now();
    Clock::time_point last_not_yet{};  // the last update counted was not there yet when this look was asked for
    Clock::duration closest = Clock::duration::max();
    while (closest >= kOneWay && Clock::now() < give_up && seeker.running()) {
        const Clock::time_point asked = Clock::now();
        const long now = x.check_updates();
        const Clock::time_point answered = Clock::now();
        if (now > updates) {
            // The update before these (or the first of them) came after last_not_yet (or previous_asked).
            const Clock::time_point from = now - updates >= 2 ? previous_asked : last_not_yet;
            if (from != Clock::time_point{}) {
                closest = std::min(closest, answered - from);
            }
            last_not_yet = previous_asked;
            updates = now;
        }
        previous_asked = asked;
    }
    ASSERT_TRUE(seeker.running()) << "the program ended through the distant display";
    EXPECT_LT(closest, kOneWay) << "no two frames landed within half a round trip of each other; the closest two were "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(closest).count()
                              << " ms apart: each push waited for the server's answer";
    seeker.signal(SIGTERM);
    seeker.wait(kHang);
}

INSTANTIATE_TEST_SUITE_P(Servers, Push,
                         ::testing::Values(ServerCase{"SharedMemoryDepth24", 24, true},
                                           ServerCase{"SharedMemoryDepth16", 16, true},
                                           ServerCase{"NoSharedMemoryDepth24", 24, false},
                                           ServerCase{"NoSharedMemoryDepth16", 16, false}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
