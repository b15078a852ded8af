// The frames' push on X11 as a user's server sees it, with and without shared memory, at depth 24 and 16: the real seeker on its own Xvfb.
//
// A server without MIT-SHM gets the pixels in the requests, as a remote
// display does. A stopped server (SIGSTOP) stands for a display that stops
// answering for a while.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "expect_exit.h"
#include "png.h"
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

INSTANTIATE_TEST_SUITE_P(Servers, Push,
                         ::testing::Values(ServerCase{"SharedMemoryDepth24", 24, true},
                                           ServerCase{"SharedMemoryDepth16", 16, true},
                                           ServerCase{"NoSharedMemoryDepth24", 24, false},
                                           ServerCase{"NoSharedMemoryDepth16", 16, false}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
