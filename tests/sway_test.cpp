// The real seeker under sway, which closes windows and decorates them itself: its close request, xdg-decoration.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client_log.h"
#include "expect_exit.h"
#include "process.h"
#include "seeker_command.h"
#include "sway.h"

namespace seeker_test {
namespace {

// Which backend the program under test has: the native pair or SDL2.
constexpr bool kNative = std::string_view(SEEKER_WINDOW_BACKEND) == "native";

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

// Where the compositor offers xdg-decoration, the window asks it for
// server-side decorations (set_mode(2), before its first buffer, as the
// protocol wants) and sway draws its title bar and border; where the client
// draws them or asks for none, sway's tree says "csd". And what sway shows:
// the title, the desktop entry's id as app_id, and one size, 640x480, which
// sway floats, as it floats every window that cannot be resized.
TEST(SeekerOnSwayItsToplevel, AsksForServerSideDecorationsAndIsFloatedAtOneSize)
{
    if (!kNative) {
        GTEST_SKIP() << "SDL 2 chooses its own decorations and app_id";
    }
    Sway sway;
    ASSERT_TRUE(sway.ok()) << sway.error();
    EnvChanges env = sway.client_environment();
    env["WAYLAND_DEBUG"] = "client";  // libwayland logs every request and event to stderr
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

    ASSERT_TRUE(sway.swaymsg({"[app_id=\"seeker\"] kill"}, why).has_value()) << why;
    const ProcessResult r = seeker.wait(kHang);
    ASSERT_FALSE(r.timed_out) << "the program did not end";
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");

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
    std::istringstream log(r.err);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        ASSERT_TRUE(is_protocol_line(line)) << "the program printed: " << line;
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

}  // namespace
}  // namespace seeker_test
