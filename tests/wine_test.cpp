// The Windows program run under Wine on a private Xvfb (pe_test checks its headers).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "expect_exit.h"
#include "frame_match.h"
#include "openbox.h"
#include "pixel_scale.h"
#include "png_write.h"
#include "process.h"
#include "shown_frame.h"
#include "temporary_folder.h"
#include "window_icon.h"
#include "xserver.h"

namespace {

using namespace seeker_test;
using namespace std::chrono_literals;

const std::string kExe = SEEKER_WINDOWS_EXE;
const std::string kWine = SEEKER_WINE64;
const std::string kWineServer = SEEKER_WINESERVER;

// One X server and one Wine prefix for every case of a suite: booting a
// prefix takes about 10 s, so it happens once, before the suite's first case.
class UnderWine : public ::testing::Test {
public:
    static const EnvChanges& environment() { return env_; }

protected:
    static void SetUpTestSuite() { boot(1024, 768); }

    // Under openbox: whatever a user does to enlarge the window, its client
    // area stays width x height and shows a frame, in blocks of that size.
    void keeps_its_size_under_a_window_manager(int width, int height, const std::string& name);

    // An X screen of width x height and a new prefix, at the desktop's default 96 DPI.
    static void boot(int width, int height)
    {
        screen_width_ = width;
        screen_height_ = height;
        folder_ = std::make_unique<TemporaryFolder>("wine");
        if (!folder_->ok()) {
            return;
        }
        dir_ = folder_->path();
        std::filesystem::create_directories(dir_ + "/home");
        x_ = std::make_unique<XServer>(width, height);
        if (!x_->ok()) {
            return;
        }
        env_ = {
            {"WINEPREFIX", dir_ + "/prefix"},
            {"DISPLAY", x_->name()},
            // Wine's own debug channels (fixme:, err:) write to stderr; the
            // program's silence is what is under test, not Wine's.
            {"WINEDEBUG", "-all"},
            // No Mono or Gecko installer dialogs while booting, and no
            // desktop menu entries written for the prefix.
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
            // Anything else Wine keeps per user goes inside the throw-away directory.
            {"HOME", dir_ + "/home"},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
            {"XDG_CACHE_HOME", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
        };
        const ProcessResult boot = run(kWine, {"wineboot", "--init"}, env_, 120s);
        // wineboot returns while the prefix's services still settle; wait for
        // the whole Wine session to end so every case starts from the same state.
        run(kWineServer, {"-w"}, env_, 60s);
        booted_ = boot.exited && boot.exit_status == 0;
        boot_log_ = boot.err;
    }

    static void TearDownTestSuite()
    {
        if (!dir_.empty()) {
            run(kWineServer, {"-k"}, env_, 30s);
            run(kWineServer, {"-w"}, env_, 30s);
        }
        folder_.reset();  // the prefix with it: dosdevices' links go, never what they point to
        x_.reset();
        env_.clear();
        dir_.clear();
    }

    void SetUp() override
    {
        ASSERT_TRUE(x_ && x_->ok()) << "Xvfb did not start";
        ASSERT_TRUE(booted_) << "wineboot failed:\n" << boot_log_;
        ASSERT_TRUE(std::filesystem::exists(kExe)) << kExe << " is missing: build it with the mingw preset";
    }

    std::unique_ptr<Process> start() { return std::make_unique<Process>(kWine, std::vector<std::string>{kExe}, env_); }

    // The window appears once Wine has started up; a cold start takes a few seconds.
    unsigned long wait_for_window() { return x_->wait_for_window("Seeker", 60s); }

    static std::unique_ptr<TemporaryFolder> folder_;
    static std::string dir_;  // its path
    static int screen_width_;
    static int screen_height_;
    static std::unique_ptr<XServer> x_;
    static EnvChanges env_;
    static bool booted_;
    static std::string boot_log_;
};

std::unique_ptr<TemporaryFolder> UnderWine::folder_;
std::string UnderWine::dir_;
int UnderWine::screen_width_ = 0;
int UnderWine::screen_height_ = 0;
std::unique_ptr<XServer> UnderWine::x_;
EnvChanges UnderWine::env_;
bool UnderWine::booted_ = false;
std::string UnderWine::boot_log_;

// The picture of the client area, read block by block at `scale` (every
// block one colour), is a frame of the raster core: the same generator as on
// Linux, so the same frames. A test failure naming the saved pictures when not.
void expect_a_whole_frame(const Screenshot& shot, const bgi::PixelScale& scale, const std::string& what)
{
    const Screenshot picture = blocks_of(shot, scale, what);
    if (!picture.rgb.empty()) {
        EXPECT_GE(shown_frame(picture, what), 0);
    }
}

TEST_F(UnderWine, ClientAreaIs640x480NearTheTopLeftWithTheIconAndShowsAWholeRasterCoreFrame)
{
    auto seeker = start();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window titled Seeker appeared";

    // Without a window manager, Wine's X window is the client area alone, at
    // the place it has inside the Windows frame that starts at (0, 0).
    const WindowGeometry g = x_->geometry(window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_GE(g.x, 0);
    EXPECT_LE(g.x, 16) << "client area not near the left edge";
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.y, 48) << "client area not near the top edge";

    // The window class's icons, loaded from the program's resources, as Wine
    // hands them to the desktop in the window's _NET_WM_ICON.
    std::vector<std::uint32_t> icon = x_->icon_property(window);
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         icon.empty() && std::chrono::steady_clock::now() < give_up; icon = x_->icon_property(window)) {
        std::this_thread::sleep_for(10ms);
    }
    // The big icon, at the system's 32 pixels, then the small one, at 16.
    ASSERT_FALSE(icon.empty()) << "the window has no _NET_WM_ICON";
    EXPECT_EQ(icon_mismatch(icon, 0, 32), "");
    EXPECT_EQ(icon_mismatch(icon, 2 + 32 * 32, 16), "");

    // Let the animation run, then take one picture: it must be a whole frame.
    std::this_thread::sleep_for(1500ms);
    const Screenshot shot = x_->grab(g.x, g.y, 640, 480);
    ASSERT_EQ(shot.rgb.size(), 640u * 480u * 3u);
    EXPECT_GE(shown_frame(shot, "window"), 0);

    x_->request_close(window);
    const ProcessResult r = seeker->wait(30s);
    EXPECT_TRUE(r.exited && r.exit_status == 0);
}

// Every way a user ends the program: it exits with status 0 and prints nothing.
struct Ending {
    const char* what;
    void (*act)(XServer& x, unsigned long window);
};

const Ending kEndings[] = {
    {"Escape from the keyboard",
     [](XServer& x, unsigned long window) {
         // With no window manager, Wine sees keys only while one of its
         // windows holds the X input focus, as after a click on a desktop.
         x.focus(window);
         x.tap("Escape");
     }},
    {"Alt+F4, the system's close shortcut",
     [](XServer& x, unsigned long window) {
         x.focus(window);
         x.key_down("Alt_L");
         x.tap("F4");
         x.key_up("Alt_L");
     }},
    {"the window manager's close request (WM_DELETE_WINDOW)",
     [](XServer& x, unsigned long window) { x.request_close(window); }},
    // Sent, not posted, as automation tools send it: the window handles it
    // inside the call that looks at its messages, and nothing is left queued.
    {"WM_CLOSE sent by another program",
     [](XServer&, unsigned long) {
         const ProcessResult r = run(kWine, {SEEKER_SEND_CLOSE_EXE, "Seeker"}, UnderWine::environment(), 60s);
         EXPECT_TRUE(r.exited && r.exit_status == 0)
             << "send_close.exe: " << (r.exit_status == 2 ? "no window titled Seeker" : "the message was not handled")
             << " (status " << r.exit_status << ")";
     }},
};

TEST_F(UnderWine, EachWayOfEndingItExitsWithStatusZeroAndPrintsNothing)
{
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.what);
        auto seeker = start();
        const unsigned long window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window titled Seeker appeared";
        std::this_thread::sleep_for(500ms);  // some frames first, so it ends mid-run

        ending.act(*x_, window);

        expect_clean_exit(seeker->wait(kHang));
    }
}

// What a user does to make a window larger, each carried out by the window
// manager (openbox, with its stock bindings); `g` is the client area.
struct Enlarging {
    const char* what;
    void (*act)(Openbox& desktop, unsigned long window, const WindowGeometry& g, const std::vector<long>& frame);
};

const Enlarging kEnlargings[] = {
    {"maximise, as a taskbar asks (_NET_WM_STATE)",
     [](Openbox& desktop, unsigned long window, const WindowGeometry&, const std::vector<long>&) {
         // Add (1) both maximised states, from a normal application (1).
         desktop.ask(
             window, "_NET_WM_STATE",
             {1, desktop.atom("_NET_WM_STATE_MAXIMIZED_VERT"), desktop.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1});
     }},
    {"double-click on the title bar",
     [](Openbox& desktop, unsigned long, const WindowGeometry& g, const std::vector<long>& frame) {
         desktop.move_to(g.x + g.width / 2, g.y - static_cast<int>(frame[2]) / 2);
         for (int i = 0; i < 2; ++i) {
             desktop.button(1, true);
             desktop.button(1, false);
         }
     }},
    {"resize to 800x600, as a pager asks (_NET_MOVERESIZE_WINDOW)",
     [](Openbox& desktop, unsigned long window, const WindowGeometry&, const std::vector<long>&) {
         // Width and height given, from a normal application (source 1).
         desktop.ask(window, "_NET_MOVERESIZE_WINDOW", {(1 << 10) | (1 << 11) | (1 << 12), 0, 0, 800, 600});
     }},
    {"drag with Alt and the right button",
     [](Openbox& desktop, unsigned long, const WindowGeometry& g, const std::vector<long>&) {
         desktop.move_to(g.x + g.width - 20, g.y + g.height - 20);
         desktop.key("Alt_L", true);
         desktop.button(3, true);
         for (int step = 1; step <= 10; ++step) {
             desktop.move_to(g.x + g.width - 20 + 20 * step, g.y + g.height - 20 + 15 * step);
         }
         desktop.button(3, false);
         desktop.key("Alt_L", false);
     }},
};

void UnderWine::keeps_its_size_under_a_window_manager(int width, int height, const std::string& name)
{
    Openbox desktop(*x_);
    ASSERT_EQ(desktop.failure(), "");

    auto seeker = start();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window titled Seeker appeared";
    const std::vector<long> frame = desktop.frame_extents(window, 30s);
    ASSERT_EQ(frame.size(), 4u) << "the window manager put no frame around the window";
    ASSERT_GT(frame[2], 0) << "the frame has no title bar";

    for (const Enlarging& enlarging : kEnlargings) {
        SCOPED_TRACE(enlarging.what);
        const WindowGeometry before = x_->geometry(window);
        ASSERT_EQ(before.width, width);
        ASSERT_EQ(before.height, height);
        enlarging.act(desktop, window, before, frame);
        // The window manager and Wine carry a resize out at once; a window
        // that may not be resized stays as it is.
        WindowGeometry g = x_->geometry(window);
        for (const auto give_up = std::chrono::steady_clock::now() + 2s;
             g.width == width && g.height == height && std::chrono::steady_clock::now() < give_up;
             g = x_->geometry(window)) {
            std::this_thread::sleep_for(20ms);
        }
        if (g.width != width || g.height != height) {
            std::this_thread::sleep_for(500ms);  // what a user then sees
            const Screenshot shot =
                x_->grab(g.x, g.y, std::min(g.width, screen_width_ - g.x), std::min(g.height, screen_height_ - g.y));
            const std::string enlarged = output_path(name + "-enlarged");
            write_png(enlarged, shot.width, shot.height, shot.rgb);
            FAIL() << "the window became " << g.width << "x" << g.height << " (see " << enlarged << ")";
        }
    }
    std::this_thread::sleep_for(200ms);
    const WindowGeometry g = x_->geometry(window);
    expect_a_whole_frame(x_->grab(g.x, g.y, width, height), bgi::PixelScale::across(width, height), name + "-managed");

    x_->request_close(window);
    const ProcessResult r = seeker->wait(30s);
    EXPECT_TRUE(r.exited && r.exit_status == 0);
}

// A fixed 640x480 window stays so under a window manager, whatever the user
// does to enlarge it: past 640x480 there would be nothing but stale pixels.
// The window manager runs for this case alone, and goes with it.
TEST_F(UnderWine, AWindowManagerNeitherResizesNorMaximisesIt)
{
    keeps_its_size_under_a_window_manager(640, 480, "window");
}

// The desktop's DPI, as the display settings set it (Wine's winecfg writes
// the same value): the program's window at that DPI.
struct DesktopDpi {
    int log_pixels;
    int width;  // the client area: 640x480 times log_pixels/96, rounded
    int height;
};

// A prefix of its own, so the other suite's cases run at the default 96 DPI
// whatever happens here; the screen is large enough for 1280x960 and a frame.
class UnderWineAtDesktopDpi : public UnderWine, public ::testing::WithParamInterface<DesktopDpi> {
protected:
    static void SetUpTestSuite() { boot(1600, 1200); }

    // Wine reads LogPixels when a process starts. The Wine session that
    // `reg` started is waited out, so the value is on disk and no process
    // from an earlier case is left: the program starts alone, at this DPI.
    ::testing::AssertionResult set_log_pixels(int dpi)
    {
        const ProcessResult r = run(kWine,
                                    {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                                     "/d", std::to_string(dpi), "/f"},
                                    env_, 60s);
        run(kWineServer, {"-w"}, env_, 60s);
        if (!r.exited || r.exit_status != 0) {
            return ::testing::AssertionFailure() << "wine reg add failed (status " << r.exit_status << "):\n" << r.err;
        }
        return ::testing::AssertionSuccess();
    }
};

// Windows scales a program that does not declare itself DPI aware; this one
// draws at the monitor's DPI itself. The client area is the canvas times
// dpi/96, and the screen shows each canvas pixel as a block of whole device
// pixels, one colour each (2x2 at 192, 1 or 2 wide at 144): a frame of the
// raster core once read back block by block. A scale ignored leaves it at
// 640x480; a stretch with smoothing blends colours inside blocks; a block
// off by one shows in the block reading or in the frame.
TEST_P(UnderWineAtDesktopDpi, ClientAreaIsTheCanvasAtTheDpiInBlocksOfAWholeFrameAndEscapeEndsIt)
{
    const DesktopDpi dpi = GetParam();
    ASSERT_TRUE(set_log_pixels(dpi.log_pixels));

    auto seeker = start();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window titled Seeker appeared";
    const WindowGeometry g = x_->geometry(window);
    ASSERT_EQ(g.width, dpi.width) << "the client area's width at " << dpi.log_pixels << " dpi";
    ASSERT_EQ(g.height, dpi.height) << "the client area's height at " << dpi.log_pixels << " dpi";

    std::this_thread::sleep_for(1500ms);
    expect_a_whole_frame(x_->grab(g.x, g.y, g.width, g.height), bgi::PixelScale::across(dpi.width, dpi.height),
                         "at-" + std::to_string(dpi.log_pixels) + "-dpi");

    x_->focus(window);
    x_->tap("Escape");
    expect_clean_exit(seeker->wait(kHang));
}

// At any DPI the window is as fixed in size as at 96: a window manager's
// maximise or resize would leave the blocks across a client area they do not fit.
TEST_P(UnderWineAtDesktopDpi, AWindowManagerNeitherResizesNorMaximisesIt)
{
    const DesktopDpi dpi = GetParam();
    ASSERT_TRUE(set_log_pixels(dpi.log_pixels));
    keeps_its_size_under_a_window_manager(dpi.width, dpi.height, "at-" + std::to_string(dpi.log_pixels) + "-dpi");
}

INSTANTIATE_TEST_SUITE_P(LogPixels, UnderWineAtDesktopDpi,
                         ::testing::Values(DesktopDpi{192, 1280, 960}, DesktopDpi{144, 960, 720},
                                           DesktopDpi{96, 640, 480}),
                         [](const ::testing::TestParamInfo<DesktopDpi>& info) {
                             return "Dpi" + std::to_string(info.param.log_pixels);
                         });

// A window moved to a monitor of another density, as Windows tells it:
// WM_DPICHANGED with the new DPI and a suggested rectangle, sent here by
// another program (tests/support/send_dpi_changed.cpp). The program takes
// the rectangle, and the client area, now the canvas at that DPI, shows each
// canvas pixel as a block of whole device pixels. Back at 96, one device
// pixel a canvas pixel again.
struct DpiChange {
    int dpi;
    int width;  // the client area the suggested rectangle gives: 640x480 times dpi/96
    int height;
};

const DpiChange kDpiChanges[] = {{144, 960, 720}, {192, 1280, 960}, {96, 640, 480}};

// A prefix of its own at the default 96 DPI, on a screen large enough for 1280x960 and a frame.
class UnderWineMovedBetweenMonitors : public UnderWine {
protected:
    static void SetUpTestSuite() { boot(1600, 1200); }
};

TEST_F(UnderWineMovedBetweenMonitors, ItTakesTheSuggestedSizeAndShowsAWholeFrameInBlocksAtEachDpi)
{
    auto seeker = start();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window titled Seeker appeared";
    ASSERT_EQ(x_->geometry(window).width, 640) << "not 640x480 before any move";
    std::this_thread::sleep_for(500ms);  // some frames first, so it moves mid-run

    for (const DpiChange& change : kDpiChanges) {
        const std::string name = "moved-to-" + std::to_string(change.dpi) + "-dpi";
        SCOPED_TRACE(name);
        const ProcessResult sent =
            run(kWine, {SEEKER_SEND_DPI_CHANGED_EXE, "Seeker", std::to_string(change.dpi)}, env_, 60s);
        ASSERT_TRUE(sent.exited && sent.exit_status == 0)
            << "send_dpi_changed.exe: status " << sent.exit_status
            << " (2: no window titled Seeker, 3: the message was not handled, 4: no rectangle in its process)";
        // The window procedure has returned, its SetWindowPos done; Wine's X
        // window follows at once.
        WindowGeometry g = x_->geometry(window);
        for (const auto give_up = std::chrono::steady_clock::now() + 5s;
             (g.width != change.width || g.height != change.height) && std::chrono::steady_clock::now() < give_up;
             g = x_->geometry(window)) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(g.width, change.width) << "the client area's width after WM_DPICHANGED for " << change.dpi << " dpi";
        ASSERT_EQ(g.height, change.height)
            << "the client area's height after WM_DPICHANGED for " << change.dpi << " dpi";
        ASSERT_LE(g.x + g.width, screen_width_) << "the window runs off the screen";
        ASSERT_LE(g.y + g.height, screen_height_) << "the window runs off the screen";

        std::this_thread::sleep_for(500ms);  // frames drawn at the new size
        expect_a_whole_frame(x_->grab(g.x, g.y, g.width, g.height),
                             bgi::PixelScale::across(change.width, change.height), name);
    }

    x_->focus(window);
    x_->tap("Escape");
    expect_clean_exit(seeker->wait(kHang));
}
}  // namespace
