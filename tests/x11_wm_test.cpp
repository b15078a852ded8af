// The real seeker's X11 window under openbox, a real window manager: where it opens, its fixed size, the manager's close and ping.
//
// The other X11 tests talk to a bare Xvfb, where nobody reads the window's
// protocols, size hints or position flags; a user's desktop always has a
// window manager, and what it makes of them is judged here from outside: where
// the manager put the window and its frame, what the server shows in it, what
// the program answered, and how it ended. The manager's close and ping come
// to a server with MIT-SHM and to one without, where the program's pushes are
// acknowledged by client messages that travel beside the manager's own.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "expect_exit.h"
#include "openbox.h"
#include "png_write.h"
#include "seeker_command.h"
#include "shown_frame.h"
#include "xserver.h"

namespace seeker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How the program's pushes reach the server, and so how they are acknowledged.
struct ServerCase {
    const char* name;
    bool shared_memory;  // MIT-SHM's completion events; without it, client messages to a window of the program's own
    friend void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }
};

const ServerCase kServers[] = {{"SharedMemory", true}, {"NoSharedMemory", false}};

// A rule a user may give openbox: every window centred, wherever its program
// would put it. A position the user gave (USPosition, as `-geometry +0+0`
// sets it) is kept over such a rule unless it is forced; one the program
// chose (PPosition) is not.
constexpr char kCentreEveryWindow[] =
    R"(<application class="*"><position force="no"><x>center</x><y>center</y></position></application>)";

// A window manager's desktop: Xvfb, then openbox managing it, then the program.
class UnderOpenbox : public ::testing::Test {
protected:
    void open_desktop(bool shared_memory, const std::string& rules = "")
    {
        std::vector<std::string> options;
        if (!shared_memory) {
            options = {"-extension", "MIT-SHM"};
        }
        x_ = std::make_unique<XServer>(1024, 768, 24, options);
        ASSERT_TRUE(x_->ok()) << "Xvfb could not be started";
        wm_ = std::make_unique<Openbox>(*x_, rules);
        ASSERT_EQ(wm_->failure(), "");
        int opcode = 0, event = 0, error = 0;
        ASSERT_EQ(XQueryExtension(wm_->display(), "MIT-SHM", &opcode, &event, &error) != False, shared_memory)
            << "the server's MIT-SHM is not as the case needs";
    }

    // Starts the program and waits for the manager to have framed its window.
    void start()
    {
        seeker_ = std::make_unique<Process>(seeker_command(), x_->environment());
        window_ = x_->wait_for_window("Seeker", kHang);
        ASSERT_NE(window_, 0u) << "no window titled \"Seeker\" was shown" << how_it_ended();
        frame_ = wm_->frame_extents(window_, kHang);
        ASSERT_EQ(frame_.size(), 4u) << "openbox put no frame around the window";
        ASSERT_GT(frame_[2], 0) << "the frame has no title bar";
    }

    // The window's drawing area as the screen shows it, once it shows a frame.
    Screenshot shoot(const WindowGeometry& g)
    {
        const auto give_up = Clock::now() + kHang;
        Screenshot shot = x_->grab(g.x, g.y, 640, 480);
        while (all_black(shot) && Clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
            shot = x_->grab(g.x, g.y, 640, 480);
        }
        return shot;
    }

    // How the program ended, for a message; empty while it runs.
    std::string how_it_ended()
    {
        if (seeker_->running()) {
            return "";
        }
        const ProcessResult r = seeker_->wait(kHang);
        return "; the program had ended with status " + std::to_string(r.exit_status) + ", saying: " + r.err;
    }

    std::string window_id() const
    {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window_);
        return id;
    }

    // wmctrl, as a user or a taskbar runs it, on the program's window: its
    // action (-c closes, -a activates), or -r's with what follows.
    void wmctrl(const std::vector<std::string>& words)
    {
        std::vector<std::string> args = {"-i"};
        if (words.size() == 1) {
            args.insert(args.end(), {words[0], window_id()});
        } else {
            args.insert(args.end(), {"-r", window_id()});
            args.insert(args.end(), words.begin(), words.end());
        }
        const ProcessResult r = run(SEEKER_WMCTRL, args, x_->environment(), kHang);
        ASSERT_TRUE(r.exited && r.exit_status == 0) << "wmctrl failed (status " << r.exit_status << "): " << r.err;
    }

    std::unique_ptr<XServer> x_;
    std::unique_ptr<Openbox> wm_;
    std::unique_ptr<Process> seeker_;
    unsigned long window_ = 0;
    std::vector<long> frame_;  // left, right, top, bottom
};

struct PlacementCase {
    const char* name;
    const char* rules;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class PlacedByOpenbox : public UnderOpenbox, public ::testing::WithParamInterface<PlacementCase> {};

// The window opens at the top-left of the screen: its frame's corner at
// (0, 0), its drawing area just inside, showing the program's frames. A
// manager's own placement (openbox centres a window in the free space) and
// a user's rule for every window go only for positions the user did not give.
TEST_P(PlacedByOpenbox, ItOpensAtTheTopLeftOfTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(open_desktop(true, GetParam().rules));
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = x_->geometry(window_);
    EXPECT_EQ(g.x - frame_[0], 0) << "the frame's left edge is not at the screen's";
    EXPECT_EQ(g.y - frame_[2], 0) << "the frame's top edge is not at the screen's";
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_GE(shown_frame(shoot(g), "placed"), 0);
    wmctrl({"-c"});
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Configurations, PlacedByOpenbox,
                         ::testing::Values(PlacementCase{"Stock", ""},
                                           PlacementCase{"ARuleCentringEveryWindow", kCentreEveryWindow}),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

class SizedByOpenbox : public UnderOpenbox {
public:
    Openbox& wm() { return *wm_; }
    const std::vector<long>& frame() const { return frame_; }
    void ask_with_wmctrl(const std::vector<std::string>& words) { wmctrl(words); }
};

// What a user does to make a window larger, each carried out by openbox
// (with its stock bindings); `g` is the drawing area.
struct Enlarging {
    const char* what;
    void (*act)(SizedByOpenbox& desktop, const WindowGeometry& g);
};

const Enlarging kEnlargings[] = {
    {"maximise, as a taskbar asks (wmctrl -b add,maximized_vert,maximized_horz)",
     [](SizedByOpenbox& desktop, const WindowGeometry&) {
         desktop.ask_with_wmctrl({"-b", "add,maximized_vert,maximized_horz"});
     }},
    {"double-click on the title bar",
     [](SizedByOpenbox& desktop, const WindowGeometry& g) {
         desktop.wm().move_to(g.x + g.width / 2, g.y - static_cast<int>(desktop.frame()[2]) / 2);
         for (int i = 0; i < 2; ++i) {
             desktop.wm().button(1, true);
             desktop.wm().button(1, false);
         }
     }},
    {"resize to 800x600, as a pager asks (wmctrl -e 0,-1,-1,800,600)",
     [](SizedByOpenbox& desktop, const WindowGeometry&) {
         desktop.ask_with_wmctrl({"-e", "0,-1,-1,800,600"});
     }},
    {"drag with Alt and the right button",
     [](SizedByOpenbox& desktop, const WindowGeometry& g) {
         Openbox& wm = desktop.wm();
         wm.move_to(g.x + g.width - 20, g.y + g.height - 20);
         wm.key("Alt_L", true);
         wm.button(3, true);
         for (int step = 1; step <= 10; ++step) {
             wm.move_to(g.x + g.width - 20 + 20 * step, g.y + g.height - 20 + 15 * step);
         }
         wm.button(3, false);
         wm.key("Alt_L", false);
     }},
};

// Whatever a user asks of the manager to enlarge it, the window stays
// 640x480: past that there is nothing the program draws, only stale pixels.
// Its drawing area still shows the program's frames afterwards.
TEST_F(SizedByOpenbox, ItStays640x480WhenTheManagerIsAskedToMaximiseOrResizeIt)
{
    ASSERT_NO_FATAL_FAILURE(open_desktop(true));
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Enlarging& enlarging : kEnlargings) {
        SCOPED_TRACE(enlarging.what);
        const WindowGeometry before = x_->geometry(window_);
        ASSERT_EQ(before.width, 640);
        ASSERT_EQ(before.height, 480);
        enlarging.act(*this, before);
        // openbox carries a resize out at once; a window that may not be
        // resized stays as it is.
        WindowGeometry g = x_->geometry(window_);
        for (const auto give_up = Clock::now() + 2s; g.width == 640 && g.height == 480 && Clock::now() < give_up;
             g = x_->geometry(window_)) {
            std::this_thread::sleep_for(20ms);
        }
        if (g.width != 640 || g.height != 480) {
            const Screenshot shot = x_->grab(0, 0, 1024, 768);
            write_png(output_path("enlarged"), shot.width, shot.height, shot.rgb);
            FAIL() << "the window became " << g.width << "x" << g.height << " (see " << output_path("enlarged") << ")";
        }
    }
    const WindowGeometry g = x_->geometry(window_);
    const long shown = shown_frame(shoot(g), "managed");
    EXPECT_GE(shown, 0);
    EXPECT_GE(shown_frame(x_->grab(g.x, g.y, 640, 480), "later", shown + 1), 0) << "the frames did not go on";
    wmctrl({"-c"});
    expect_clean_exit(seeker_->wait(kHang));
}

// The ways a user closes a window through the manager.
enum class Closing {
    taskbar,       // _NET_CLOSE_WINDOW, as a taskbar's or wmctrl's close sends it
    binding,       // Alt+F4, openbox's stock key binding for Close
    close_button,  // a click on the title bar's close button
};

struct ClosingCase {
    const char* name;
    Closing closing;
    friend void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }
};

const ClosingCase kClosings[] = {
    {"Wmctrl", Closing::taskbar}, {"AltF4", Closing::binding}, {"TheCloseButton", Closing::close_button}};

class ClosedByOpenbox : public UnderOpenbox,
                        public ::testing::WithParamInterface<std::tuple<ClosingCase, ServerCase>> {};

// The manager's close asks the program, through the WM_DELETE_WINDOW
// protocol it announced, to close: it ends with status 0 and prints nothing.
// A window that announces no such protocol is taken off the server by the
// manager instead (XKillClient): the program's connection breaks under it.
TEST_P(ClosedByOpenbox, TheManagersCloseEndsItWithStatus0AndNothingPrinted)
{
    const auto& [closing, server] = GetParam();
    ASSERT_NO_FATAL_FAILURE(open_desktop(server.shared_memory));
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = x_->geometry(window_);
    ASSERT_GE(shown_frame(shoot(g), "running"), 0);  // mid-run, its frames going to the server
    switch (closing.closing) {
    case Closing::taskbar:
        wmctrl({"-c"});
        break;
    case Closing::binding:
        wmctrl({"-a"});  // the window activated, as a click on it does: the binding closes the focused window
        wm_->key("Alt_L", true);
        wm_->key("F4", true);
        wm_->key("F4", false);
        wm_->key("Alt_L", false);
        break;
    case Closing::close_button: {
        // The stock theme lays the title bar out as NLIMC: the close button
        // is its last, a square as tall as the bar less its padding, at the
        // frame's right end.
        const int bar = static_cast<int>(frame_[2]);
        const int right = g.x + g.width + static_cast<int>(frame_[1]);
        wm_->move_to(right - bar / 2 - 2, g.y - bar / 2);
        wm_->button(1, true);
        wm_->button(1, false);
        break;
    }
    }
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedByOpenbox,
                         ::testing::Combine(::testing::ValuesIn(kClosings), ::testing::ValuesIn(kServers)),
                         [](const ::testing::TestParamInfo<std::tuple<ClosingCase, ServerCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "On" + std::get<1>(info.param).name;
                         });

class PingedByOpenbox : public UnderOpenbox, public ::testing::WithParamInterface<ServerCase> {};

// A manager pings a window it is about to close or that seems hung
// (_NET_WM_PING, sent to the window as a WM_PROTOCOLS message) and waits for
// the answer on the root window, where it listens: a window that does not
// answer there is greyed out as not responding and offered to be killed.
// The ping here is sent as openbox sends it, and watched for on the root
// window as any client that selects its structure events sees it.
TEST_P(PingedByOpenbox, ItAnswersTheManagersPingOnTheRootWindow)
{
    ASSERT_NO_FATAL_FAILURE(open_desktop(GetParam().shared_memory));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_GE(shown_frame(shoot(x_->geometry(window_)), "running"), 0);

    Display* d = XOpenDisplay(x_->name().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const auto ping = static_cast<long>(XInternAtom(d, "_NET_WM_PING", False));
    for (long stamp = 1000; stamp < 1003; ++stamp) {
        SCOPED_TRACE("ping " + std::to_string(stamp - 999));
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = ping;
        e.xclient.data.l[1] = stamp;  // the time the manager sent it at, which comes back with the answer
        e.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(d, window_, False, NoEventMask, &e);
        XFlush(d);
        // Far past any manager's patience (openbox waits 3 s a ping): only a
        // ping never answered there gets this far.
        const auto give_up = Clock::now() + 10s;
        bool answered = false;
        while (!answered && Clock::now() < give_up) {
            while (!answered && XPending(d) > 0) {
                XEvent got;
                XNextEvent(d, &got);
                answered = got.type == ClientMessage && got.xclient.window == root &&
                           got.xclient.message_type == protocols && got.xclient.data.l[0] == ping &&
                           got.xclient.data.l[1] == stamp && got.xclient.data.l[2] == static_cast<long>(window_);
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 10);
        }
        EXPECT_TRUE(answered) << "no answer to the ping came to the root window" << how_it_ended();
        if (!answered) {
            break;
        }
        std::this_thread::sleep_for(100ms);  // the next one some frames later
    }
    XCloseDisplay(d);
    wmctrl({"-c"});
    expect_clean_exit(seeker_->wait(kHang));
}

INSTANTIATE_TEST_SUITE_P(Servers, PingedByOpenbox, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace seeker_test
