// The X11 window at the desktop's scale (Xft.dpi in the server's resources): its size, its picture in blocks, its push and its endings; the real seeker on its own Xvfb.
//
// The desktop's Xft.dpi lives in the root window's RESOURCE_MANAGER, which
// `xrdb -merge` writes. The test writes it there itself before the program
// starts, so the program reads it at its connection's opening, whatever the
// timing. Screenshots are read one block of device pixels a canvas pixel:
// every block must be one colour, and the picture they make must be one of
// the frames the raster core draws, exactly as at scale 1.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "capabilities.h"
#include "expect_exit.h"
#include "frame_match.h"
#include "pixel_scale.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "trace.h"
#include "x_connection.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A screen that holds the window at 3x (1920x1440), the largest scale here.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1440;

// What a desktop's `xrdb -merge` leaves in RESOURCE_MANAGER: its lines, sorted.
std::string desktop_resources(const std::string& dpi)
{
    return "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t" + dpi + "\nXft.hinting:\t1\nXft.rgba:\trgb\n";
}

class ScaledSeeker : public ::testing::Test {
protected:
    void SetUp() override { SEEKER_SKIP_UNLESS(native_only::kXftDpiScale); }

    // A private server; its resources hold `resources` (nullopt: no
    // RESOURCE_MANAGER at all, as on a server no desktop has set up).
    void start_server(const std::optional<std::string>& resources, bool shared_memory = true, int depth = 24)
    {
        std::vector<std::string> options;
        if (!shared_memory) {
            options = {"-extension", "MIT-SHM"};
        }
        x_ = std::make_unique<XServer>(kScreenWidth, kScreenHeight, depth, options);
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started";
        if (resources) {
            // As xrdb -merge writes them, and done before the program starts:
            // it reads them when its connection opens.
            const XConnection c(x_->name());
            ASSERT_NE(c.get(), nullptr);
            XChangeProperty(c.get(), DefaultRootWindow(c.get()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources->data()),
                            static_cast<int>(resources->size()));
            XSync(c.get(), False);
        }
    }

    void start()
    {
        seeker_ = std::make_unique<Process>(seeker_command(), x_->environment());
        window_ = x_->wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown";
    }

    // The window's area at `scale` once something is drawn on it (it opens black).
    Screenshot first_picture(int scale)
    {
        const auto give_up = Clock::now() + kHang;
        Screenshot shot = x_->grab(0, 0, 640 * scale, 480 * scale);
        while (all_black(shot) && Clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(0, 0, 640 * scale, 480 * scale);
        }
        EXPECT_FALSE(all_black(shot)) << "no frame was shown";
        return shot;
    }

    // A later picture than `earlier`: waits a little, then until the window changes.
    Screenshot picture_after(const Screenshot& earlier, int scale)
    {
        std::this_thread::sleep_for(200ms);
        const auto give_up = Clock::now() + kHang;
        Screenshot shot = x_->grab(0, 0, 640 * scale, 480 * scale);
        while (shot.rgb == earlier.rgb && Clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(0, 0, 640 * scale, 480 * scale);
        }
        return shot;
    }

    // The frame a picture of the window at `scale` shows, read in blocks;
    // -1 and a failure naming the saved picture when a block is not one
    // colour or no frame matches.
    long frame_in_blocks(const Screenshot& shot, int scale, const std::string& what, long from = 0)
    {
        const Screenshot canvas = blocks_of(shot, bgi::PixelScale::whole(scale), what);
        return canvas.rgb.empty() ? -1 : shown_frame(canvas, what, from);
    }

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

struct DpiCase {
    const char* name;
    std::optional<std::string> resources;  // RESOURCE_MANAGER; nullopt for none at all
    int scale;                             // the window's: the nearest whole number to dpi / 96, halves up
    friend void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.name; }
};

class AtTheDesktopsDpi : public ScaledSeeker, public ::testing::WithParamInterface<DpiCase> {};

// The window is the canvas at the scale, not resizable at any other size,
// and each canvas pixel shows as a square block of one colour: read in
// blocks, each picture is one of the raster core's frames, the frames move
// on, and Escape (a real key) still ends the program cleanly.
TEST_P(AtTheDesktopsDpi, TheWindowShowsEachCanvasPixelAsAWholeBlockAtTheNearestWholeScale)
{
    const DpiCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_server(c.resources));
    ASSERT_NO_FATAL_FAILURE(start());
    const int width = 640 * c.scale;
    const int height = 480 * c.scale;

    const WindowGeometry g = x_->geometry(window_);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, width) << "the window is " << g.width << "x" << g.height << ", not the canvas at scale "
                              << c.scale;
    EXPECT_EQ(g.height, height) << "the window is " << g.width << "x" << g.height << ", not the canvas at scale "
                                << c.scale;
    {
        const XConnection conn(x_->name());
        ASSERT_NE(conn.get(), nullptr);
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_NE(XGetWMNormalHints(conn.get(), window_, &hints, &supplied), 0) << "no WM_NORMAL_HINTS";
        EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "flags " << hints.flags;
        EXPECT_EQ(hints.min_width, width);
        EXPECT_EQ(hints.min_height, height);
        EXPECT_EQ(hints.max_width, width);
        EXPECT_EQ(hints.max_height, height);
    }

    const Screenshot first = first_picture(c.scale);
    const long k1 = frame_in_blocks(first, c.scale, "first");
    ASSERT_GE(k1, 0);
    const long k2 = frame_in_blocks(picture_after(first, c.scale), c.scale, "second", k1);
    EXPECT_GT(k2, k1) << "the second picture shows frame " << k2 << ", the first frame " << k1;

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Dpis, AtTheDesktopsDpi,
                         ::testing::Values(DpiCase{"Dpi192IsScale2", desktop_resources("192"), 2},
                                           // Halves go up: 144 dpi is 1.5, shown at 2.
                                           DpiCase{"Dpi144IsScale2", desktop_resources("144"), 2},
                                           DpiCase{"Dpi143IsScale1", desktop_resources("143"), 1},
                                           DpiCase{"Dpi288IsScale3", std::string("Xft.dpi:\t288\n"), 3},
                                           // Today's 640x480 window, pixel for pixel.
                                           DpiCase{"Dpi96IsScale1", desktop_resources("96"), 1},
                                           DpiCase{"NoResourcesIsScale1", std::nullopt, 1},
                                           DpiCase{"ResourcesWithoutXftDpiIsScale1", std::string("Xft.antialias:\t1\n"),
                                                   1},
                                           DpiCase{"AnXftDpiThatIsNoNumberIsScale1", desktop_resources("high"), 1}),
                         [](const ::testing::TestParamInfo<DpiCase>& info) { return std::string(info.param.name); });

// A mistyped Xft.dpi (9600 for 96) would ask for a 64000x48000 window and
// two images of 12 GB each: the scale stops at 16, beyond any desktop. The
// window is larger than the screen, so only its size and hints are judged.
TEST_F(ScaledSeeker, AnXftDpiBeyondAnyDesktopIsTakenAsScale16)
{
    ASSERT_NO_FATAL_FAILURE(start_server(desktop_resources("9600")));
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = x_->geometry(window_);
    EXPECT_EQ(g.width, 640 * 16);
    EXPECT_EQ(g.height, 480 * 16);
    const XConnection conn(x_->name());
    ASSERT_NE(conn.get(), nullptr);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(conn.get(), window_, &hints, &supplied), 0) << "no WM_NORMAL_HINTS";
    EXPECT_EQ(hints.max_width, 640 * 16);
    EXPECT_EQ(hints.max_height, 480 * 16);
    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

TEST_F(ScaledSeeker, TheWindowManagersCloseRequestEndsItWithStatus0AtScale2)
{
    ASSERT_NO_FATAL_FAILURE(start_server(desktop_resources("192")));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_GE(frame_in_blocks(first_picture(2), 2, "shown"), 0);
    ASSERT_TRUE(seeker_->running());
    x_->request_close(window_);
    expect_clean_exit(seeker_->wait(kHang));
}

// The device rectangle of the canvas pixels that differ between two frames:
// what the push sends for the second when the window shows the first.
raster::Rect changed_blocks(const raster::Canvas& before, const raster::Canvas& after, const bgi::PixelScale& scale)
{
    raster::Rect r{raster::kScreenWidth, raster::kScreenHeight, 0, 0};
    for (int y = 0; y < raster::kScreenHeight; ++y) {
        for (int x = 0; x < raster::kScreenWidth; ++x) {
            if (before.at(x, y) != after.at(x, y)) {
                r = raster::Rect{std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + 1), std::max(r.y1, y + 1)};
            }
        }
    }
    // Canvas pixel x covers device pixels [s x, s (x + 1)) at the whole scale
    // s: worked out here, not by the scale code under test.
    const int s = scale.device_width() / raster::kScreenWidth;
    return r.empty() ? raster::Rect{} : raster::Rect{r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
}

using Area = std::tuple<int, int, int, int>;  // x, y, width, height

std::string text(const Area& a)
{
    std::ostringstream s;
    s << std::get<2>(a) << "x" << std::get<3>(a) << " at (" << std::get<0>(a) << "," << std::get<1>(a) << ")";
    return s.str();
}

// Every rectangle a frame's push may draw at `scale`: each frame's changed
// canvas pixels against the frame before, as blocks, from the reference frames.
std::set<Area> frames_changes(const bgi::PixelScale& scale)
{
    const Trace& trace = reference_trace();
    std::set<Area> changes;
    raster::Canvas canvas;
    int colour = 15;
    int background = 0;
    replay(canvas, trace.setup, colour, background);
    raster::Canvas before = canvas;
    for (const auto& frame : trace.frames) {
        replay(canvas, frame, colour, background);
        const raster::Rect r = changed_blocks(before, canvas, scale);
        if (!r.empty()) {
            changes.insert(Area{r.x0, r.y0, r.width(), r.height()});
        }
        before = canvas;
    }
    return changes;
}

// The window's updates (DAMAGE's raw rectangles, one a drawing request) from
// the moment `watcher` starts watching `window` on: over at least a second
// of frames (some 50), and until at least `enough` however slowly the machine
// runs them (an emulated program, a loaded machine), or kHang. The program is
// held (SIGSTOP) while the watch starts, so that every update seen comes from
// a frame, not from the first frame's whole window. A fatal failure where the
// server has no DAMAGE extension.
void watch_updates(Display* d, unsigned long window, Process& seeker, std::size_t enough, std::vector<Area>& updates)
{
    seeker.signal(SIGSTOP);
    int damage_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(d, &damage_base, &error_base)) {
        seeker.signal(SIGCONT);
        FAIL() << "the X server has no DAMAGE extension";
    }
    int major = 1;
    int minor = 1;
    XDamageQueryVersion(d, &major, &minor);
    // A new damage object first reports the whole window as it stands,
    // stamped with its own request's number: not a push.
    const unsigned long created = NextRequest(d);
    XDamageCreate(d, window, XDamageReportRawRectangles);
    XSync(d, False);
    seeker.signal(SIGCONT);

    const auto watched = Clock::now();
    while (Clock::now() - watched < 1s || (updates.size() < enough && Clock::now() - watched < kHang)) {
        std::this_thread::sleep_for(20ms);
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_base + XDamageNotify) {
                const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
                if (n.serial <= created) {
                    continue;
                }
                updates.emplace_back(n.area.x, n.area.y, n.area.width, n.area.height);
            }
        }
    }
}

struct PushCase {
    const char* name;
    int scale;
    bool shared_memory;
    int depth;  // the screen's: 24 (4 bytes a pixel) or 16 (2 bytes)
    friend void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }
};

class PushAtAScale : public ScaledSeeker, public ::testing::WithParamInterface<PushCase> {};

// Each frame's push draws exactly the blocks of the canvas pixels that
// changed since the frame before: the window's updates (DAMAGE's raw
// rectangles, one a drawing request) are each some frame's changed
// rectangle, scaled. A push of the whole window, of the canvas rectangle
// unscaled, or of blocks shifted by a pixel is none of them. The program is
// held (SIGSTOP) while the test starts watching, so that every update seen
// comes from a frame, not from the first frame's whole window.
TEST_P(PushAtAScale, EachUpdateIsExactlyTheBlocksOfWhatChanged)
{
    const PushCase& c = GetParam();
    const bgi::PixelScale scale = bgi::PixelScale::whole(c.scale);
    ASSERT_NO_FATAL_FAILURE(start_server(desktop_resources(std::to_string(96 * c.scale)), c.shared_memory, c.depth));

    const std::set<Area> changes = frames_changes(scale);

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_GE(frame_in_blocks(first_picture(c.scale), c.scale, "first"), 0);
    const XConnection watcher(x_->name());
    ASSERT_NE(watcher.get(), nullptr);
    constexpr std::size_t kEnough = 20;
    std::vector<Area> updates;
    ASSERT_NO_FATAL_FAILURE(watch_updates(watcher.get(), window_, *seeker_, kEnough, updates));
    ASSERT_GE(updates.size(), kEnough) << "too few frames were pushed for the test to tell anything";
    for (std::size_t i = 0; i < updates.size(); ++i) {
        ASSERT_EQ(changes.count(updates[i]), 1u)
            << "update " << i << " of " << updates.size() << " drew " << text(updates[i]) << " of the "
            << scale.device_width() << "x" << scale.device_height()
            << " window: that is no frame's changed canvas pixels, as blocks at scale " << c.scale;
    }

    tap_escape();
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Pushes, PushAtAScale,
                         ::testing::Values(PushCase{"Scale1SharedMemory", 1, true, 24},
                                           PushCase{"Scale2SharedMemory", 2, true, 24},
                                           PushCase{"Scale2NoSharedMemory", 2, false, 24},
                                           PushCase{"Scale3NoSharedMemory", 3, false, 24},
                                           PushCase{"Scale2SharedMemoryDepth16", 2, true, 16}),
                         [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seeker_test
