// The Windows program run under Wine on a private Xvfb (pe_test checks its headers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "png.h"
#include "process.h"
#include "raster.h"
#include "standard_palette.h"
#include "trace.h"
#include "window_icon.h"
#include "xserver.h"

namespace {

using namespace seeker_test;
using namespace std::chrono_literals;

const std::string kExe = SEEKER_WINDOWS_EXE;
const std::string kWine = SEEKER_WINE64;
const std::string kWineServer = SEEKER_WINESERVER;

// One X server and one Wine prefix for every case here: booting a prefix
// takes about 10 s, so it happens once, before the first case.
class UnderWine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "seeker-wine-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/home");
        x_ = std::make_unique<XServer>();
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
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);  // removes dosdevices' links, never what they point to
        }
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

    static std::string dir_;
    static std::unique_ptr<XServer> x_;
    static EnvChanges env_;
    static bool booted_;
    static std::string boot_log_;
};

std::string UnderWine::dir_;
std::unique_ptr<XServer> UnderWine::x_;
EnvChanges UnderWine::env_;
bool UnderWine::booted_ = false;
std::string UnderWine::boot_log_;

std::string output_path(const std::string& name) { return std::string(SEEKER_TEST_OUTPUT_DIR) + "/" + name; }

long differing_pixels(const raster::Canvas& canvas, const Screenshot& shot)
{
    long differ = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const raster::Rgb c = seeker_test::standard_colour(canvas.at(x, y));
            const std::size_t i = (static_cast<std::size_t>(y) * shot.width + x) * 3;
            if (shot.rgb[i] != c.r || shot.rgb[i + 1] != c.g || shot.rgb[i + 2] != c.b) {
                ++differ;
            }
        }
    }
    return differ;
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

    // The same generator as on Linux, so the same frames: replay them on
    // the raster core until one equals the picture. The seeker settles after
    // a few hundred frames, so later frames repeat earlier ones.
    const Trace trace = record(1500);
    ASSERT_EQ(trace.exit_status, 0);
    raster::Canvas canvas(raster::kScreenWidth, raster::kScreenHeight);
    int colour = 15;     // WHITE and BLACK: initgraph's defaults
    int background = 0;
    replay(canvas, trace.setup, colour, background);
    long matched = -1;
    long best_diff = -1;
    raster::Canvas best(raster::kScreenWidth, raster::kScreenHeight);
    for (std::size_t k = 0; k < trace.frames.size() && matched < 0; ++k) {
        replay(canvas, trace.frames[k], colour, background);
        const long diff = differing_pixels(canvas, shot);
        if (diff == 0) {
            matched = static_cast<long>(k);
        } else if (best_diff < 0 || diff < best_diff) {
            best_diff = diff;
            best = canvas;
        }
    }
    if (matched < 0) {
        write_png(output_path("wine_window.png"), shot.width, shot.height, shot.rgb);
        write_png(output_path("wine_nearest_frame.png"), best);
    }
    EXPECT_GE(matched, 0) << "the window shows no frame of the raster core; the nearest differs in " << best_diff
                          << " pixels (see " << output_path("wine_window.png") << " and wine_nearest_frame.png)";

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

        const ProcessResult r = seeker->wait(30s);
        EXPECT_FALSE(r.timed_out) << "still running 30 s later";
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
